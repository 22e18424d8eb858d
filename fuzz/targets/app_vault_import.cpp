// The credential vault's import of technical codes: a CSV table as the import page reads it,
// matched against the company's customers, systems and stored codes. The input is the table's
// bytes, optionally followed by a line "@@candidates" and a JSON object with "customers",
// "systems", "codes" (rows as the backend answers them) and "current" (indices of the customer
// and system the page was opened on); without it a fixed company with shared keys is used.
// What must hold: one row per table row; a row is ready only when every key that decided its
// customer names exactly that one, the system is that customer's, and no stored code is the same;
// only ready rows can be imported.
#include "app_support.h"
#include "fuzz_input.h"

#include "services/imports/import_table_reader.h"
#include "services/vault/vault_import_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <optional>

namespace {

using Vault = VaultImportService;

struct VaultFixture
{
    QList<Customer> customers;
    QList<SecuritySystem> systems;
    QList<QJsonObject> codes;
    std::optional<Customer> currentCustomer;
    std::optional<SecuritySystem> currentSystem;
};

QJsonObject customerRow(const char *id, const char *type, const char *first, const char *last, const char *company,
                        const char *vat, const char *tax, const char *email)
{
    const auto text = [](const char *value) { return value ? QJsonValue(QString::fromUtf8(value)) : QJsonValue(); };
    return {{QStringLiteral("id"), text(id)},
            {QStringLiteral("company_id"), QStringLiteral("c0")},
            {QStringLiteral("customer_type"), text(type)},
            {QStringLiteral("first_name"), text(first)},
            {QStringLiteral("last_name"), text(last)},
            {QStringLiteral("company_name"), text(company)},
            {QStringLiteral("vat_number"), text(vat)},
            {QStringLiteral("tax_code"), text(tax)},
            {QStringLiteral("email"), text(email)}};
}

QJsonObject systemRow(const char *id, const char *customer, const char *name)
{
    return {{QStringLiteral("id"), QString::fromUtf8(id)},           {QStringLiteral("company_id"), QStringLiteral("c0")},
            {QStringLiteral("customer_id"), QString::fromUtf8(customer)}, {QStringLiteral("system_type"), QStringLiteral("intrusion")},
            {QStringLiteral("name"), QString::fromUtf8(name)}};
}

// Keys two customers share (a VAT number, a name, an e-mail in other letter case), a nameless
// private customer, systems of the same name under one customer, and one stored code.
QJsonObject defaultCandidates()
{
    return {
        {QStringLiteral("customers"),
         QJsonArray{customerRow("k1", "company", nullptr, nullptr, "Alfa Srl", "IT01234567890", nullptr, "info@alfa.it"),
                    customerRow("k2", "company", nullptr, nullptr, "Alfa S.r.l.", "01234567890", nullptr, nullptr),
                    customerRow("k3", "private", "Mario", "Rossi", nullptr, nullptr, "RSSMRA80A01H501U", "Mario@Rossi.it"),
                    customerRow("k4", "private", "Mario", "Rossi", nullptr, nullptr, nullptr, " mario@rossi.it "),
                    customerRow("k5", "private", nullptr, " ", nullptr, nullptr, nullptr, nullptr),
                    customerRow("k6", "company", nullptr, nullptr, "Beta àèéìòù", "IT-999", "99 9", nullptr)}},
        {QStringLiteral("systems"),
         QJsonArray{systemRow("s1", "k1", "Sede"), systemRow("s2", "k1", "Magazzino"), systemRow("s3", "k3", "Casa"),
                    systemRow("s4", "k6", "Centrale"), systemRow("s5", "k6", "centrale"), systemRow("s6", "k5", "Box")}},
        {QStringLiteral("codes"),
         QJsonArray{QJsonObject{{QStringLiteral("system_id"), QStringLiteral("s3")},
                                {QStringLiteral("title"), QStringLiteral("Installatore")},
                                {QStringLiteral("credential_type"), QStringLiteral("Codice tecnico")},
                                {QStringLiteral("username"), QJsonValue()}}}},
        {QStringLiteral("current"), QJsonArray{2, 2}},
    };
}

// The rows of the candidates' JSON; a row of the wrong shape is refused as the models refuse it.
std::optional<VaultFixture> fixtureOf(const QJsonObject &object)
{
    VaultFixture fixture;
    try {
        for (const QJsonValue &row : object.value(QStringLiteral("customers")).toArray())
            fixture.customers.append(Customer::fromMap(row.toObject()));
        for (const QJsonValue &row : object.value(QStringLiteral("systems")).toArray())
            fixture.systems.append(SecuritySystem::fromMap(row.toObject()));
    } catch (const AppException &) {
        return std::nullopt;
    }
    for (const QJsonValue &row : object.value(QStringLiteral("codes")).toArray())
        fixture.codes.append(row.toObject());
    const QJsonArray current = object.value(QStringLiteral("current")).toArray();
    const qsizetype customer = current.at(0).toInteger(-1);
    const qsizetype system = current.at(1).toInteger(-1);
    if (customer >= 0 && customer < fixture.customers.size())
        fixture.currentCustomer = fixture.customers.at(customer);
    if (system >= 0 && system < fixture.systems.size())
        fixture.currentSystem = fixture.systems.at(system);
    return fixture;
}

bool sameCustomer(const std::optional<Customer> &a, const Customer &b)
{
    return a && a->id() == b.id() && a->fields() == b.fields();
}

// The customers whose key for `field` equals the row's, found by going through all of them.
QList<int> customersWithKey(const VaultFixture &fixture, Vault::Field field, const QString &cell)
{
    const auto emailKey = [](const QString &text) { return text.trimmed().toLower(); };
    QString key;
    switch (field) {
    case Vault::vatNumber:
    case Vault::taxCode: key = Vault::alnum(cell); break;
    case Vault::email: key = emailKey(cell); break;
    default: key = Vault::normalize(cell); break;
    }
    QList<int> found;
    if (key.isEmpty())
        return found;
    for (int i = 0; i < fixture.customers.size(); ++i) {
        const Customer &customer = fixture.customers.at(i);
        QString theirs;
        switch (field) {
        case Vault::vatNumber: theirs = Vault::alnum(customer.vatNumber().value_or(QString())); break;
        case Vault::taxCode: theirs = Vault::alnum(customer.taxCode().value_or(QString())); break;
        case Vault::email: theirs = emailKey(customer.email().value_or(QString())); break;
        default: theirs = Vault::normalize(customer.displayName()); break;
        }
        if (theirs == key)
            found.append(i);
    }
    return found;
}

void checkColumns(const QStringList &headers, const Vault::Columns &columns)
{
    QList<int> used;
    for (int field = 0; field < Vault::fieldCount; ++field) {
        const int column = columns[field];
        fuzz::check(column >= -1 && column < headers.size(), "a field's column is one of the table's");
        if (column < 0)
            continue;
        fuzz::check(!used.contains(column), "a column feeds one field");
        used.append(column);
    }
}

// The row's customer, when ready, was decided by the first key that names any customer, and that
// key names it alone; without such a key it is the page's current customer.
void checkCertainCustomer(const VaultFixture &fixture, const Vault::Cells &cells, const VaultImportRow &row)
{
    if (!cells[Vault::customerId].isEmpty()) {
        fuzz::check(row.customer->id() == cells[Vault::customerId], "the customer's ID decides");
        return;
    }
    for (const Vault::Field field : {Vault::vatNumber, Vault::taxCode, Vault::email, Vault::customerName}) {
        const QList<int> named = customersWithKey(fixture, field, cells[field]);
        if (named.isEmpty())
            continue;
        fuzz::check(named.size() == 1, "a key several customers share matches none");
        fuzz::check(sameCustomer(row.customer, fixture.customers.at(named.first())), "the key's customer is the row's");
        return;
    }
    fuzz::check(fixture.currentCustomer && sameCustomer(row.customer, *fixture.currentCustomer),
                "without a key the current customer is the row's");
}

void checkRows(const ImportTable &table, const VaultFixture &fixture, const Vault::Candidates &candidates)
{
    const Vault::Columns columns = Vault::detectColumns(table.headers);
    checkColumns(table.headers, columns);
    const QList<VaultImportRow> rows =
        Vault::buildRows(table, candidates, fixture.currentCustomer, fixture.currentSystem);
    fuzz::check(rows.size() == table.rows.size(), "one row per table row");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const VaultImportRow &row = rows.at(i);
        Vault::Cells cells;
        for (int field = 0; field < Vault::fieldCount; ++field)
            cells[field] = columns[field] >= 0 ? table.rows.at(i).value(columns[field]).trimmed() : QString();
        fuzz::check(row.rowNumber == i + 2, "a row keeps its number in the file");
        fuzz::check((row.status == VaultImportStatus::invalid) == cells[Vault::value].isEmpty(),
                    "a row without a code, and only such a row, is invalid");
        const bool ready = row.status == VaultImportStatus::ready;
        fuzz::check(row.automatic == ready && row.canImport() == ready, "only a ready row is imported");
        if (!ready)
            continue;
        fuzz::check(row.value == cells[Vault::value], "the code imported is the row's");
        checkCertainCustomer(fixture, cells, row);
        fuzz::check(row.system->customerId() == row.customer->id(), "the system is the customer's");
        const bool known = std::any_of(fixture.systems.begin(), fixture.systems.end(),
                                       [&](const SecuritySystem &system) { return system == *row.system; });
        fuzz::check(known || (fixture.currentSystem && *fixture.currentSystem == *row.system),
                    "the system is one of the company's");
        fuzz::check(!cells[Vault::systemId].isEmpty() ? row.system->id() == cells[Vault::systemId] : true,
                    "the system's ID decides");
        const QString key =
            Vault::duplicateKey(row.system->id(), row.title, row.credentialType, row.username.value_or(QString()));
        fuzz::check(!candidates.existingCodes.contains(key), "a stored code is not imported again");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    const std::size_t marker = input.find("\n@@candidates\n");
    QJsonObject candidatesJson = defaultCandidates();
    if (marker != std::string_view::npos) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(fuzz::bytes(input.substr(marker + 14)), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return 0;
        candidatesJson = document.object();
    }
    const std::optional<VaultFixture> fixture = fixtureOf(candidatesJson);
    if (!fixture)
        return 0;
    ImportTable table;
    try {
        table = ImportTableReader::read(QStringLiteral("codici.csv"), fuzz::bytes(input.substr(0, marker)));
    } catch (const AppException &) {
        return 0; // refused with the text the import page shows
    }
    const Vault::Candidates candidates(fixture->customers, fixture->systems, fixture->codes);
    checkRows(table, *fixture, candidates);
    return 0;
}
