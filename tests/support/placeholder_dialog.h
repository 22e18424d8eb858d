#pragma once

#include "models/company/company.h"

#include <QDialog>
#include <QString>

#include <optional>

class SessionContext;

// A stand-in dialog for tests: it shows its title, says the function is not available, keeps the
// company it was opened for and closes with nothing (rejected), as a cancelled dialog would.
class PlaceholderDialog final : public QDialog
{
    Q_OBJECT

public:
    PlaceholderDialog(QString sectionKey, QString title, const SessionContext &context, QWidget *parent = nullptr);

    const QString &sectionKey() const { return m_sectionKey; }
    const QString &title() const { return m_title; }
    const std::optional<Company> &company() const { return m_company; }

private:
    QString m_sectionKey;
    QString m_title;
    std::optional<Company> m_company;
};
