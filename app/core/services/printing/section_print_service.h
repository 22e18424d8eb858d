#pragma once

#include "pdf/section_print_table.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class BackendClient;

// Prints what a section lists: the company letterhead, the list as a paginated A4 table,
// then the system print dialog. Keeps nothing between calls.
class SectionPrintService final
{
public:
    // The process-wide backend client, when one exists at print time.
    SectionPrintService() = default;
    explicit SectionPrintService(BackendClient *client) : m_client(client) {}

    // `companyId` names the company whose letterhead prints; pass the current company's id.
    // Without it the signed-in user's current company is used. A profile or logo that cannot
    // be read leaves the letterhead with `companyName` alone. `tables`, when given, wins over
    // `table`, which wins over `lines`. Layout errors throw InvalidArgumentException before
    // the dialog opens. Completes when the print dialog closes.
    QCoro::Task<> printList(QString companyName, QString documentTitle, std::optional<QString> companyId = std::nullopt,
                            QStringList lines = {}, std::optional<SectionPrintTable> table = std::nullopt,
                            std::optional<QList<SectionPrintTable>> tables = std::nullopt);

    // The same document as bytes, without printing it.
    QCoro::Task<QByteArray> buildList(QString companyName, QString documentTitle, std::optional<QString> companyId,
                                      QStringList lines, std::optional<SectionPrintTable> table,
                                      std::optional<QList<SectionPrintTable>> tables);

    // The print job's name, which the print dialog also proposes as the PDF's file name: the
    // document title and the date ("Clienti 2026-05-13.pdf"), without characters a file name
    // cannot hold.
    static QString jobName(const QString &documentTitle, QDate date);

private:
    BackendClient *client() const;

    BackendClient *m_client = nullptr;
};
