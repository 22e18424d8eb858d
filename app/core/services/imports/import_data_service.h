#pragma once

#include "models/customers/customer.h"
#include "models/imports/import_result.h"
#include "models/imports/import_table.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class BackendClient;

// Reads customer and system tables from CSV or XLSX files and writes their rows as new customers
// or systems of a company, one insert a row, skipping rows that match one stored or inserted
// before. The backend's policies refuse each insert of a member without the edit right.
class ImportDataService final
{
public:
    // Field key → zero-based column of the table.
    using FieldMapping = QHash<QString, int>;

    explicit ImportDataService(BackendClient &client);

    // The file dialog for one CSV or XLSX file, then the read off the UI thread. Nothing when
    // the user cancels; a file that is no table fails with the text the user reads.
    QCoro::Task<std::optional<ImportTable>> pickFile();
    // Reads and parses the file at `path` off the UI thread.
    static QCoro::Task<ImportTable> readFile(QString path);

    QCoro::Task<ImportResult> importCustomers(QString companyId, QString defaultCustomerType, FieldMapping mapping,
                                              ImportTable table);
    QCoro::Task<ImportResult> importSystems(QString companyId, QString defaultSystemType, FieldMapping mapping,
                                            ImportTable table);

    static constexpr int kPageSize = 1000;

    // Trimmed, lower case, runs of "_", "-" and "/" a blank, Italian accented vowels plain,
    // runs of white space one blank.
    static QString normalizeHeader(const QString &header);
    // The same, folding slashes only when asked (the import page keeps them).
    static QString normalizeHeader(const QString &header, bool foldSlashes);
    // Trimmed, lower case.
    static QString normalize(const QString &text);
    static QString detectCustomerType(const QString &company, const QString &typeCell, const QString &defaultType,
                                      const QString &first, const QString &full, const QString &last,
                                      const QString &taxCode, const QString &vatNumber);
    static bool looksLikeCompanyName(const QString &fullName);
    static bool looksLikePersonalFiscalCode(const QString &taxCode);
    // (first name, last name).
    static std::pair<QString, QString> splitFullName(const QString &fullName, bool nameFirst, bool surnameFirst,
                                                     const QString &taxCode);
    static bool isAllUpperWord(const QString &word);
    enum class NameRule { firstName, surname };
    static QString nameCode(const QString &part, NameRule rule);
    static QString normalizeSystemType(const QString &typeCell, const QString &defaultType);
    // The customer a system row names: by id, else e-mail, else a display name held by exactly one.
    static std::optional<Customer> resolveCustomer(const QList<Customer> &customers, const QString &customerId,
                                                   const QString &customerEmail, const QString &customerName);
    // The trimmed cell of a mapped field, or empty.
    static QString mapped(const FieldMapping &mapping, const QStringList &row, const QString &key);

private:
    BackendClient &m_client;
};
