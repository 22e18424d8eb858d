#pragma once

#include "models/customers/customer.h"
#include "models/imports/import_table.h"
#include "models/systems/security_system.h"
#include "models/vault/vault_import_preview.h"
#include "models/vault/vault_import_result.h"
#include "models/vault/vault_import_row.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <QJsonObject>

#include <array>
#include <optional>

class BackendClient;
class SecureStorage;

// Technical codes from a CSV or XLSX table: each row matched automatically to one customer and
// one system of the company, and only the certain, new ones written as encrypted codes.
class VaultImportService final
{
public:
    static constexpr int kPageSize = 1000;

    // The fields a column may feed, in the order detection gives them columns.
    enum Field
    {
        customerId,
        taxCode,
        vatNumber,
        email,
        customerName,
        systemId,
        systemName,
        username,
        notes,
        title,
        value,
        fieldCount
    };
    // Field → zero-based column, -1 without one.
    using Columns = std::array<int, fieldCount>;

    // The trimmed cells a row offers for each field.
    using Cells = std::array<QString, fieldCount>;

    // The outcome of one matching step: the match, or nothing with ambiguous set when several fit.
    template <typename T> struct Match
    {
        std::optional<T> found;
        bool ambiguous = false;
        QString message;
    };

    // The company's customers and systems, looked up by the keys the matching compares, and the
    // stored codes the duplicate test compares.
    struct Candidates
    {
        QList<Customer> customers;
        QList<SecuritySystem> systems;
        QHash<QString, int> customerById;
        QHash<QString, QList<int>> customersByVat;   // _alnum, not empty
        QHash<QString, QList<int>> customersByTax;   // _alnum, not empty
        QHash<QString, QList<int>> customersByEmail; // trimmed lower case, not empty
        QHash<QString, QList<int>> customersByName;  // normalised display name
        QHash<QString, QList<int>> systemsByCustomer;
        QList<QString> systemNames;  // normalised, by system
        QSet<QString> existingCodes; // duplicateKey of each stored active code

        Candidates(QList<Customer> customers, QList<SecuritySystem> systems, const QList<QJsonObject> &codes);
    };

    // `storage` defaults to Platform::secureStorage(), asked when codes are written.
    explicit VaultImportService(BackendClient &client, SecureStorage *storage = nullptr);

    // Reads the company's active customers, systems and codes (every read paged) and builds one
    // row per table row.
    QCoro::Task<VaultImportPreview> prepare(QString companyId, std::optional<Customer> currentCustomer,
                                            std::optional<SecuritySystem> currentSystem, ImportTable table);
    // Creates the rows that pass canImport; a failing row becomes an error line and the rest go
    // on. One "vault.import" entry with the counts at the end. ("import" is a keyword.)
    QCoro::Task<VaultImportResult> importRows(QString companyId, QList<VaultImportRow> rows);

    // The rows of `table`, matched against `candidates`: the preparation without its reads.
    static QList<VaultImportRow> buildRows(const ImportTable &table, const Candidates &candidates,
                                           const std::optional<Customer> &currentCustomer,
                                           const std::optional<SecuritySystem> &currentSystem);

    // Lower case; runs of anything but a-z, 0-9 and the Italian accented vowels one blank; trimmed.
    static QString normalize(const QString &text);
    // Upper case letters A-Z and digits only.
    static QString alnum(const QString &text);
    // "—" when empty, "••" for one or two characters, else up to eight "•" and the last two.
    static QString mask(const QString &value);
    // Exact header matches first, then headers containing a field's word; a column feeds one field.
    static Columns detectColumns(const QStringList &headers);
    static Match<Customer> matchCustomer(const Cells &cells, const Candidates &candidates,
                                         const std::optional<Customer> &currentCustomer);
    static Match<SecuritySystem> matchSystem(const Cells &cells, const Customer &customer, const Candidates &candidates,
                                             const std::optional<SecuritySystem> &currentSystem);
    // The key two codes share when the duplicate test calls them equal.
    static QString duplicateKey(const QString &systemId, const QString &title, const QString &credentialType,
                                const QString &username);

private:
    BackendClient &m_client;
    SecureStorage *m_storage;
};
