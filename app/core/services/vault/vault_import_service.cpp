/*
 * Turns a table of technical codes into vault entries in two steps. prepare() loads the company's
 * customers, systems and active entries, indexes them in Candidates and lets buildRows() give each
 * row a status; it writes nothing. importRows() then creates an entry for each row that
 * canImport() accepts and logs one audit event with the totals. Within a row the customer is
 * settled first, because a system is looked for only among that customer's own. A match that stays
 * ambiguous leaves the row out.
 */
#include "services/vault/vault_import_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/audit/audit_event_type.h"
#include "models/common/model_fields.h"
#include "platform/platform.h"
#include "services/company/audit_service.h"
#include "services/customers/customer_service.h"
#include "services/systems/system_service.h"
#include "services/vault/vault_service.h"
#include "utils/app_exception.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace {

// The words each field's header may equal or contain, in detection order.
const std::array<QStringList, VaultImportService::fieldCount> &fieldWords()
{
    // Entries are reached as words[field], so their order must be that of the Field values. It
    // also ranks fields when a header contains words of several: "Codice cliente" holds both
    // "cliente" and "codice" and goes to the entry listed first, the one with "cliente". Headers
    // are normalized before the comparison, which is why "p iva" is the form that matches "P. IVA"
    // and "e mail" the one for "E-mail".
    static const std::array<QStringList, VaultImportService::fieldCount> words{
        QStringList{QStringLiteral("id cliente"), QStringLiteral("customer id"), QStringLiteral("customer_id")},
        QStringList{QStringLiteral("codice fiscale"), QStringLiteral("fiscal code"), QStringLiteral("tax code")},
        QStringList{QStringLiteral("partita iva"), QStringLiteral("p iva"), QStringLiteral("vat number"),
                    QStringLiteral("vat")},
        QStringList{QStringLiteral("email"), QStringLiteral("e mail")},
        QStringList{QStringLiteral("cliente"), QStringLiteral("customer"), QStringLiteral("ragione sociale"),
                    QStringLiteral("nominativo")},
        QStringList{QStringLiteral("id impianto"), QStringLiteral("system id"), QStringLiteral("system_id")},
        QStringList{QStringLiteral("impianto"), QStringLiteral("sistema"), QStringLiteral("system"),
                    QStringLiteral("centrale"), QStringLiteral("sito")},
        QStringList{QStringLiteral("username"), QStringLiteral("utente"), QStringLiteral("login")},
        QStringList{QStringLiteral("note"), QStringLiteral("notes")},
        QStringList{QStringLiteral("titolo"), QStringLiteral("descrizione"), QStringLiteral("nome codice"),
                    QStringLiteral("title")},
        QStringList{QStringLiteral("codice tecnico"), QStringLiteral("codice"), QStringLiteral("valore"),
                    QStringLiteral("password"), QStringLiteral("pin"), QStringLiteral("secret"),
                    QStringLiteral("value")},
    };
    return words;
}

// Expects lower-case text. The listed accented vowels count as letters, so "città" stays one word;
// any other character acts as a separator in normalize().
bool isKept(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'à' || u == u'è' || u == u'é' || u == u'ì'
           || u == u'ò' || u == u'ù';
}

// Must treat an address as the email rule in matchCustomer() treats a cell, or the index would
// miss. A customer without an address gives an empty text, which is not indexed.
QString lowerEmail(const std::optional<QString> &email)
{
    return email ? email->trimmed().toLower() : QString();
}

template <typename T> VaultImportService::Match<T> found(T value, const char16_t *message)
{
    return {std::move(value), false, QString::fromUtf16(message)};
}

// An ambiguous result means several candidates fitted; without the flag, none did. Both leave the
// row unmatched, with different messages.
template <typename T> VaultImportService::Match<T> none(const char16_t *message, bool ambiguous = false)
{
    return {std::nullopt, ambiguous, QString::fromUtf16(message)};
}

} // namespace

// The indexes hold positions in customers and systems, not copies, so neither list may be
// reordered or shortened once this has run.
VaultImportService::Candidates::Candidates(QList<Customer> allCustomers, QList<SecuritySystem> allSystems,
                                           const QList<QJsonObject> &codes)
    : customers(std::move(allCustomers))
    , systems(std::move(allSystems))
{
    customerById.reserve(customers.size());
    for (int i = 0; i < customers.size(); ++i) {
        const Customer &customer = customers.at(i);
        customerById.insert(customer.id(), i);
        // Each key is built with the same function that matchCustomer() applies to the cell. Empty
        // keys are skipped here, otherwise all customers without a VAT number would share one
        // entry and look like an ambiguous match.
        if (const QString vat = alnum(customer.vatNumber().value_or(QString())); !vat.isEmpty())
            customersByVat[vat].append(i);
        if (const QString tax = alnum(customer.taxCode().value_or(QString())); !tax.isEmpty())
            customersByTax[tax].append(i);
        if (const QString mail = lowerEmail(customer.email()); !mail.isEmpty())
            customersByEmail[mail].append(i);
        // A blank name is indexed too, but does no harm: matchCustomer() passes over empty keys
        // before it looks.
        customersByName[normalize(customer.displayName())].append(i);
    }
    systemNames.reserve(systems.size());
    for (int i = 0; i < systems.size(); ++i) {
        systemsByCustomer[systems.at(i).customerId()].append(i);
        // systemNames runs parallel to systems: the name at position i belongs to the system at i,
        // and matchSystem() relies on that.
        systemNames.append(normalize(systems.at(i).name()));
    }
    // Built by the same duplicateKey() that buildRows() uses for a new row, so both sides are
    // cleaned alike.
    for (const QJsonObject &code : codes)
        existingCodes.insert(duplicateKey(model_fields::stringOrEmpty(code, QStringLiteral("system_id")),
                                          model_fields::stringOrEmpty(code, QStringLiteral("title")),
                                          model_fields::stringOrEmpty(code, QStringLiteral("credential_type")),
                                          model_fields::stringOrEmpty(code, QStringLiteral("username"))));
}

// A null storage pointer is kept as it is; importRows() replaces it with the platform's storage
// when it needs one.
VaultImportService::VaultImportService(BackendClient &client, SecureStorage *storage)
    : m_client(client)
    , m_storage(storage)
{}

// Lower-cases the text and turns each run of other characters into a single space, with none at
// either end: "  P. IVA:" becomes "p iva". Text without any kept character gives an empty result.
QString VaultImportService::normalize(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool blank = false;
    for (const QChar c : lower) {
        if (isKept(c)) {
            // The space is written only when another kept character follows, and never first, so
            // no trimming is needed afterwards.
            if (blank && !out.isEmpty())
                out.append(QLatin1Char(' '));
            blank = false;
            out.append(c);
        } else {
            blank = true;
        }
    }
    return out;
}

// Reduces codes to capitals and digits, so that spacing and punctuation do not matter: "it
// 012-345" becomes "IT012345". A cell holding just "-" becomes empty, and its rule is then
// skipped.
QString VaultImportService::alnum(const QString &text)
{
    const QString upper = text.toUpper();
    QString out;
    out.reserve(upper.size());
    for (const QChar c : upper) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            out.append(c);
    }
    return out;
}

QString VaultImportService::mask(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("—");
    if (value.size() <= 2)
        return QStringLiteral("••");
    // Values of 3 to 8 characters keep their length: "1234" shows two dots and "34". Longer ones
    // all show eight dots and the last two characters, so 9 and 30 characters look the same.
    const int dots = value.size() > 8 ? 8 : value.size() - 2;
    return QString(dots, QChar(u'•')) + value.right(2);
}

// Gives each field at most one column and each column at most one field, in two passes. A field
// left at -1 has no column, and buildRows() reads its cells as empty.
VaultImportService::Columns VaultImportService::detectColumns(const QStringList &headers)
{
    Columns columns;
    columns.fill(-1);
    QList<QString> normalized;
    for (const QString &header : headers)
        normalized.append(normalize(header));
    QList<bool> taken(headers.size(), false);
    const auto &words = fieldWords();
    // An exact header wins over one that merely contains a field's word, so "Codice fiscale"
    // beside "Codice" gives each its own field.
    for (int field = 0; field < fieldCount; ++field) {
        // The loop stops at the first free column that fits, so of two identical headers the left
        // one is used.
        for (int column = 0; column < normalized.size() && columns[field] < 0; ++column) {
            if (!taken[column] && words[field].contains(normalized.at(column))) {
                columns[field] = column;
                taken[column] = true;
            }
        }
    }
    // This pass goes column by column, so the leftmost remaining header chooses first among the
    // fields still open, in field order. "Note interne" lands on the notes field because it
    // contains "note"; if a plain "Note" column already took that field, it stays unused.
    for (int column = 0; column < normalized.size(); ++column) {
        if (taken[column])
            continue;
        for (int field = 0; field < fieldCount && !taken[column]; ++field) {
            if (columns[field] >= 0)
                continue;
            for (const QString &word : words[field]) {
                if (normalized.at(column).contains(word)) {
                    columns[field] = column;
                    taken[column] = true;
                    break;
                }
            }
        }
    }
    return columns;
}

// Tries the evidence in a fixed order: the id, then VAT number, tax code, email and name, and last
// the customer the caller has open. The first step that gives a hit or an ambiguity ends the
// search.
VaultImportService::Match<Customer> VaultImportService::matchCustomer(const Cells &cells, const Candidates &candidates,
                                                                      const std::optional<Customer> &currentCustomer)
{
    if (!cells[customerId].isEmpty()) {
        // The identifier always decides, even when another cell would match.
        const auto it = candidates.customerById.constFind(cells[customerId]);
        if (it == candidates.customerById.cend())
            return none<Customer>(u"ID cliente non trovato.");
        return found(candidates.customers.at(*it), u"Cliente riconosciuto da ID.");
    }
    // One step of the search: the cell to read, the index to look in, the function that turns the
    // cell into a key, and the messages for one hit and for several. The key function must be the
    // one the Candidates constructor used for that index.
    struct Rule
    {
        Field field;
        const QHash<QString, QList<int>> *index;
        QString (*key)(const QString &);
        const char16_t *one;
        const char16_t *several;
    };
    const Rule rules[] = {
        {vatNumber, &candidates.customersByVat, &alnum, u"Cliente riconosciuto da Partita IVA.",
         u"Partita IVA associata a più clienti."},
        {taxCode, &candidates.customersByTax, &alnum, u"Cliente riconosciuto da codice fiscale.",
         u"Codice fiscale associato a più clienti."},
        {email, &candidates.customersByEmail, [](const QString &cell) { return cell.trimmed().toLower(); },
         u"Cliente riconosciuto da email.", u"Email associata a più clienti."},
        {customerName, &candidates.customersByName, &normalize, u"Cliente riconosciuto dal nominativo.",
         u"Nominativo ambiguo."},
    };
    for (const Rule &rule : rules) {
        if (cells[rule.field].isEmpty())
            continue;
        const QString key = rule.key(cells[rule.field]);
        if (key.isEmpty())
            continue;
        const auto it = rule.index->constFind(key);
        // A key nobody has does not end the search; the next rule gets its turn.
        if (it == rule.index->cend() || it->isEmpty())
            continue;
        // Several customers under one key end the search, even if a later cell would fit just one.
        // With a VAT number shared by two customers, a unique email in the same row is not
        // consulted.
        if (it->size() > 1)
            return none<Customer>(rule.several, true);
        return found(candidates.customers.at(it->first()), rule.one);
    }
    // Reached when no id was given and none of the rules found anybody, which includes a row with
    // no customer cells at all.
    if (currentCustomer)
        return found(*currentCustomer, u"Cliente corrente associato automaticamente.");
    return none<Customer>(u"Cliente non riconosciuto.");
}

// Looks only at systems owned by the matched customer, by id, then by name, then through the
// caller's current system, and last by there being just one.
VaultImportService::Match<SecuritySystem>
VaultImportService::matchSystem(const Cells &cells, const Customer &customer, const Candidates &candidates,
                                const std::optional<SecuritySystem> &currentSystem)
{
    const QList<int> owned = candidates.systemsByCustomer.value(customer.id());
    // A given id decides alone. An id that exists under another customer counts as not found, so a
    // code cannot land on someone else's system.
    if (!cells[systemId].isEmpty()) {
        for (int index : owned)
            if (candidates.systems.at(index).id() == cells[systemId])
                return found(candidates.systems.at(index), u"Impianto riconosciuto da ID.");
        return none<SecuritySystem>(u"ID impianto non trovato per il cliente.");
    }
    if (!cells[systemName].isEmpty()) {
        const QString name = normalize(cells[systemName]);
        QList<int> named;
        for (int index : owned)
            if (candidates.systemNames.at(index) == name)
                named.append(index);
        // Two systems of one customer can have the same normalized name, for example "Sede 1" and
        // "sede-1"; then neither is chosen. A name that fits none falls through to the steps
        // below.
        if (named.size() > 1)
            return none<SecuritySystem>(u"Nome impianto ambiguo.", true);
        if (named.size() == 1)
            return found(candidates.systems.at(named.first()), u"Impianto riconosciuto dal nome.");
    }
    // The open system is used only if it belongs to the customer found for this row, which may
    // differ from the customer the caller has open.
    if (currentSystem && currentSystem->customerId() == customer.id())
        return found(*currentSystem, u"Impianto corrente associato automaticamente.");
    if (owned.size() == 1)
        return found(candidates.systems.at(owned.first()), u"Unico impianto del cliente associato automaticamente.");
    return none<SecuritySystem>(u"Impianto non riconosciuto.");
}

// Joins the four parts with the control character 0x1F. normalize() never lets that character
// through, so text cannot shift from one part to the next: title "a b" with an empty username
// differs from title "a" with username "b". The system id is taken unchanged.
QString VaultImportService::duplicateKey(const QString &systemId, const QString &title, const QString &credentialType,
                                         const QString &username)
{
    return systemId + QChar(0x1F) + normalize(title) + QChar(0x1F) + normalize(credentialType) + QChar(0x1F)
           + normalize(username);
}

// Returns one result for each table row, in the same order, with rejected rows kept and explained
// in their message. The checks run from missing code to customer, system and duplicate, and the
// first that fails sets the status.
QList<VaultImportRow> VaultImportService::buildRows(const ImportTable &table, const Candidates &candidates,
                                                    const std::optional<Customer> &currentCustomer,
                                                    const std::optional<SecuritySystem> &currentSystem)
{
    const Columns columns = detectColumns(table.headers);
    QList<VaultImportRow> rows;
    rows.reserve(table.rows.size());
    for (int i = 0; i < table.rows.size(); ++i) {
        const QStringList &cellsOfRow = table.rows.at(i);
        Cells cells;
        for (int field = 0; field < fieldCount; ++field) {
            const int column = columns[field];
            // A row may have fewer cells than there are headers; a cell beyond its end reads as
            // empty, the same as a field without a column.
            cells[field] = column >= 0 && column < cellsOfRow.size() ? cellsOfRow.at(column).trimmed() : QString();
        }
        VaultImportRow row;
        // Counts from 1 with the headers as row 1, so the first data row, index 0, is row 2.
        // importRows() quotes this number in its error texts.
        row.rowNumber = i + 2;
        // The default title is filled in before the duplicate check, so a row without a title is
        // compared with existing entries under that default.
        row.title = cells[title].isEmpty() ? VaultImportRow::kCredentialType : cells[title];
        row.value = cells[value];
        if (!cells[username].isEmpty())
            row.username = cells[username];
        if (!cells[notes].isEmpty())
            row.notes = cells[notes];
        if (row.value.isEmpty()) {
            row.status = VaultImportStatus::invalid;
            row.message = QStringLiteral("Codice mancante: riga non importata.");
            rows.append(std::move(row));
            continue;
        }
        Match<Customer> customer = matchCustomer(cells, candidates, currentCustomer);
        if (!customer.found || customer.ambiguous) {
            row.status = VaultImportStatus::unmatched;
            row.message = customer.message + QStringLiteral(" Associazione automatica non certa: riga non importata.");
            rows.append(std::move(row));
            continue;
        }
        // Set before the system is looked up, so a row left unmatched for want of a system still
        // carries its customer.
        row.customer = customer.found;
        Match<SecuritySystem> system = matchSystem(cells, *customer.found, candidates, currentSystem);
        if (!system.found || system.ambiguous) {
            row.status = VaultImportStatus::unmatched;
            row.message =
                system.message + QStringLiteral(" Nessun impianto associato con certezza: riga non importata.");
            rows.append(std::move(row));
            continue;
        }
        row.system = system.found;
        const QString key =
            duplicateKey(system.found->id(), row.title, row.credentialType, row.username.value_or(QString()));
        // Compares system, title, type and username but not the code itself: a row with a new
        // value for an existing title and username on the same system is still marked as a
        // duplicate.
        if (candidates.existingCodes.contains(key)) {
            row.status = VaultImportStatus::duplicate;
            row.message = QStringLiteral("Possibile duplicato già presente nello stesso impianto: riga non importata.");
        } else {
            row.status = VaultImportStatus::ready;
            row.automatic = true;
            row.message = (customer.message + QLatin1Char(' ') + system.message
                           + QStringLiteral(" Codice tecnico pronto per l’importazione."))
                              .trimmed();
        }
        rows.append(std::move(row));
    }
    return rows;
}

// Reads everything the matching needs before it starts, so buildRows() works on lists in memory
// and makes no request per row.
QCoro::Task<VaultImportPreview> VaultImportService::prepare(QString companyId, std::optional<Customer> currentCustomer,
                                                            std::optional<SecuritySystem> currentSystem,
                                                            ImportTable table)
{
    BackendClient *client = &m_client;
    const QString company = companyId;
    CustomerService customerService(*client);
    auto readingCustomers = customerService.getCustomers(company);
    QList<Customer> customers = co_await std::move(readingCustomers);
    SystemService systemService(*client);
    auto readingSystems = systemService.getCompanySystemRows(company);
    const QList<QJsonObject> systemRows = co_await std::move(readingSystems);
    QList<SecuritySystem> systems;
    systems.reserve(systemRows.size());
    for (const QJsonObject &row : systemRows)
        systems.append(SecuritySystem::fromMap(row));
    // Only the columns that form a duplicate key are fetched, so no stored value is read for a
    // preview. Inactive entries are left out and do not block a row from being imported again.
    // Ordering by id keeps the pages from overlapping or skipping entries.
    PostgrestBuilder codesQuery = client->from(QStringLiteral("vault_entries"))
                                      .select(QStringLiteral("system_id,title,credential_type,username"))
                                      .eq(QStringLiteral("company_id"), company)
                                      .eq(QStringLiteral("active"), true)
                                      .order(QStringLiteral("id"));
    auto readingCodes = readPaged(std::move(codesQuery), kPageSize);
    const QList<QJsonObject> codes = co_await std::move(readingCodes);
    const Candidates candidates(std::move(customers), std::move(systems), codes);
    VaultImportPreview preview;
    // buildRows() reads the table by reference, so the table may be moved into the preview only
    // after this.
    preview.rows = buildRows(table, candidates, currentCustomer, currentSystem);
    preview.table = std::move(table);
    co_return preview;
}

// Creates the entries one at a time, in row order. Rows are not matched again; customer, system
// and title are used as buildRows() left them.
QCoro::Task<VaultImportResult> VaultImportService::importRows(QString companyId, QList<VaultImportRow> rows)
{
    BackendClient *client = &m_client;
    const QString company = companyId;
    // Asked only here: a preview needs no key, so a page can show one without secure storage.
    VaultService vault(*client, m_storage ? m_storage : &Platform::secureStorage());
    VaultImportResult result;
    for (const VaultImportRow &row : std::as_const(rows)) {
        // Customer and system are dereferenced below without a check, so canImport() must hold
        // only for rows that have both. buildRows() sets both before it marks a row ready.
        if (!row.canImport()) {
            ++result.skipped;
            continue;
        }
        VaultService::CreateArgs args;
        args.companyId = company;
        args.credentialType = VaultImportRow::kCredentialType;
        args.customerId = row.customer->id();
        args.notes = row.notes;
        args.systemId = row.system->id();
        args.title = row.title;
        args.username = row.username;
        args.value = row.value;
        // The try covers a single row, so a failure is noted with its row number and the loop goes
        // on; entries created earlier stay. The count goes up only after the await has finished
        // without throwing.
        try {
            auto creating = vault.createEntry(std::move(args));
            co_await std::move(creating);
            ++result.imported;
        } catch (const std::exception &error) {
            result.errors.append(QStringLiteral("Riga ") + QString::number(row.rowNumber) + QStringLiteral(": ")
                                 + errorMessage(error));
        }
    }
    AuditService audit(*client);
    // Built after the loop, when the totals are final. Of the errors only their number is logged;
    // the texts go back to the caller in the result.
    const QJsonObject metadata{
        {QStringLiteral("imported"), result.imported},
        {QStringLiteral("skipped"), result.skipped},
        {QStringLiteral("errors"), static_cast<int>(result.errors.size())},
        {QStringLiteral("credential_type"), VaultImportRow::kCredentialType},
        {QStringLiteral("automatic_matching_only"), true},
    };
    auto logging = audit.log(company, QString(audit_entity_type::vaultImport), QString(audit_event_type::vaultImport),
                             std::nullopt, QStringLiteral("Importazione codici tecnici"), metadata);
    co_await std::move(logging);
    co_return result;
}
