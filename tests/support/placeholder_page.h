#pragma once

#include "models/company/company.h"
#include "screen/section_request.h"

#include <QString>
#include <QWidget>

#include <optional>

class SessionContext;

// A stand-in section page for tests of the section frame and its openers: it shows its title,
// says the section is not available, and keeps what it was opened with, so a test can check
// every way of reaching a section without building the real page.
class PlaceholderPage final : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(QString sectionKey, QString title, const SessionContext &context, SectionRequest request,
                    QWidget *parent = nullptr);

    const QString &sectionKey() const { return m_sectionKey; }
    const QString &title() const { return m_title; }
    const std::optional<Company> &company() const { return m_company; }
    // The opener's member manages the company (owner or administrator).
    bool administrator() const { return m_administrator; }
    const SectionRequest &request() const { return m_request; }

private:
    QString m_sectionKey;
    QString m_title;
    std::optional<Company> m_company;
    bool m_administrator;
    SectionRequest m_request;
};
