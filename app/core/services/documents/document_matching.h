#pragma once

#include "models/documents/app_document.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules that decide, for one incoming file, its customer, category, MIME type and whether it
// looks like a copy of a stored document. Pure: they read the lists they are given only.

// One customer of the bulk page's reference list; `name` is never empty.
struct CustomerMatch
{
    QString id;
    QString name;
};

// How a bulk-page file got its customer.
enum class MatchConfidence { high, manual, none };

// One file waiting in the bulk page's list; changed in place by the page.
struct ImportCandidate
{
    PendingDocumentFile file;
    QString sourceLabel;
    std::optional<QString> customerId;
    std::optional<QString> customerName;
    QString category;
    MatchConfidence confidence = MatchConfidence::none;
    bool selected = true;
    bool duplicate = false;
    bool uploaded = false;
    std::optional<QString> error;
};

// The result of the file-name matcher for one file.
struct BulkDocumentMatch
{
    PendingDocumentFile file;
    std::optional<QString> customerId;
};

namespace document_matching {

// Lower case, runs of anything but a-z, 0-9 and à..ÿ made one blank, trimmed.
QString normalizeKey(const QString &text);
// The file name with its extension made a blank, then normalised as above.
QString fileKey(const QString &fileName);
// Lower case, six Italian accents plain, "&" as " e ", runs of anything but a-z and 0-9 one blank.
QString normalizeFolderName(const QString &text);
// normalizeFolderName split at blanks, pieces of at least 2 characters, in order, repeats kept.
QStringList folderTokens(const QString &text);
// The folder tokens without the legal-form words, joined by one blank.
QString normalizeCompanyName(const QString &text);

// The file-name matcher over customer rows (id, first_name, last_name, company_name, tax_code,
// vat_number) in the order read: one match per file, in the files' order.
QList<BulkDocumentMatch> matchFileNames(const QList<PendingDocumentFile> &files, const QList<QJsonObject> &customers);

// The reference list from customer rows: company name, else first and last names; blanks
// dropped; sorted by lower-cased name.
QList<CustomerMatch> customerMatchesFromRows(const QList<QJsonObject> &rows);
// A customer row's name: company_name when it holds text, else the non-blank first and last names.
QString customerLabel(const QJsonObject &row);
// The folder-name matcher: exact, then company form, then shared tokens.
std::optional<CustomerMatch> matchCustomer(const QString &key, const QList<CustomerMatch> &customers);

QString detectCategory(const QString &text);
QString mimeType(const QString &fileName);
// Same customer and the same stored name: the candidate's name as the store would keep it.
bool isDuplicate(const ImportCandidate &candidate, const QList<AppDocument> &storedDocuments);
ImportCandidate candidateFrom(const QByteArray &bytes, const QString &fileName, const QString &sourceLabel,
                              const QList<CustomerMatch> &customers, const QList<AppDocument> &storedDocuments,
                              const QString &customerMatchKey = {});

// The title of the quick path: without extension, "_" and "-" runs as blanks; the whole name when empty.
QString quickImportTitle(const QString &fileName);
// The title of the page's run: before the last "." at position 1 or later; may come out empty.
QString runImportTitle(const QString &fileName);

// The customers that fit a search text: the first 60 without text, else the first 80 whose
// normalised name holds it.
QList<CustomerMatch> searchCustomers(const QList<CustomerMatch> &customers, const QString &query);

} // namespace document_matching
