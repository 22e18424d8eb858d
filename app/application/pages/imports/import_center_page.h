#pragma once

#include "models/company/company.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class MemberFeatureGate;
class QPushButton;
class Text;

// "Importa": the one entry point for bringing existing data in. Three tiles open the system
// import, the code import and the bulk document import above it. Behind the "import"
// capability. Its texts come from its own table in four languages, not from the literal table.
class ImportCenterPage final : public QWidget
{
    Q_OBJECT

public:
    explicit ImportCenterPage(Company company, QWidget *parent = nullptr);
    ~ImportCenterPage() override;

    // The text for the current language: Italian, French or German for "it", "fr" and "de",
    // English for any other code.
    QString l(const QString &de, const QString &en, const QString &fr, const QString &it) const;
    static QString l(const QString &languageCode, const QString &de, const QString &en, const QString &fr,
                     const QString &it);

    QCoro::Task<> openSystemsImport();
    QCoro::Task<> openCodesImport();
    QCoro::Task<> openDocumentsImport();

    const Company &company() const { return m_company; }
    MemberFeatureGate *gate() const { return m_gate; }
    // The tiles in order: systems, codes, documents.
    QList<QPushButton *> tiles() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Texts;
    QWidget *buildAuthorized(QWidget *parent);
    void retranslate();
    QCoro::Task<> open(QWidget *page);

    Company m_company;
    MemberFeatureGate *m_gate = nullptr;
    QPointer<Text> m_title;
    QPointer<Text> m_headline;
    QPointer<Text> m_introduction;
    QList<QPointer<QPushButton>> m_tiles;
    QList<QPointer<Text>> m_tileTitles;
    QList<QPointer<Text>> m_tileTexts;
};
