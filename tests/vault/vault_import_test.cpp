/*
 * Checks the import of technical codes from a sheet, from guessing what each column holds to
 * finding the same codes encrypted in the database. Column detection, customer and system
 * matching, masking and row building are called directly on a small fixture. The last two tests go
 * through prepare and importRows against a backend shared by the whole class, each in a company of
 * its own. Matching is deliberately cautious: a row whose customer or system is ambiguous is
 * reported and not imported. The Italian messages are compared word for word, because they tell
 * which rule made the decision.
 */
#include "backend_client/backend_client.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "runner/test_entry.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_import_service.h"
#include "services/vault/vault_service.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/parse_json.h"
#include "support/test_backend.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>

using Service = VaultImportService;

namespace {

// The optional fields default to absent and not to an empty text, so a customer without a VAT
// number has nothing that an empty cell could be compared with.
Customer knownCustomer(const QString &id, const QString &name, std::optional<QString> vat = std::nullopt,
                       std::optional<QString> tax = std::nullopt, std::optional<QString> email = std::nullopt)
{
    Customer::Fields fields;
    fields.id = id;
    fields.companyId = QStringLiteral("c");
    fields.customerType = QStringLiteral("company");
    fields.companyName = name;
    fields.vatNumber = std::move(vat);
    fields.taxCode = std::move(tax);
    fields.email = std::move(email);
    return Customer(fields);
}

SecuritySystem system(const QString &id, const QString &customerId, const QString &name)
{
    SecuritySystem::Fields fields;
    fields.id = id;
    fields.customerId = customerId;
    fields.systemType = QStringLiteral("intrusion");
    fields.name = name;
    return SecuritySystem(fields);
}

// Five customers that the matching must tell apart: two share a name, one stores its VAT number
// with punctuation, one with a country prefix. Rossi has two systems, Verdi one, Neri none.
Service::Candidates candidatesFixture()
{
    // The order matters: customerMatching takes the current customer by position, and index 4 is
    // "neri". Rossi and Neri also share an e-mail address that differs only in case. The last
    // argument, the stored codes, is empty here; rowBuilding supplies its own.
    return Service::Candidates(
        {knownCustomer(QStringLiteral("rossi"), QStringLiteral("Rossi Srl"), QStringLiteral("01.234 567-89"),
                       std::nullopt, QStringLiteral("Info@Rossi.it")),
         knownCustomer(QStringLiteral("verdi"), QStringLiteral("Verdi Spa"), QStringLiteral("IT98765432109"),
                       QStringLiteral("VRDLGU70A01H501Z")),
         knownCustomer(QStringLiteral("bianchi1"), QStringLiteral("Bianchi Snc")),
         knownCustomer(QStringLiteral("bianchi2"), QStringLiteral("Bianchi  snc")),
         knownCustomer(QStringLiteral("neri"), QStringLiteral("Neri"), std::nullopt, std::nullopt,
                       QStringLiteral("info@rossi.it"))},
        {system(QStringLiteral("r1"), QStringLiteral("rossi"), QStringLiteral("Centrale Casa")),
         system(QStringLiteral("r2"), QStringLiteral("rossi"), QStringLiteral("Negozio")),
         system(QStringLiteral("v1"), QStringLiteral("verdi"), QStringLiteral("Sede")),
         system(QStringLiteral("b1"), QStringLiteral("bianchi1"), QStringLiteral("Sede"))},
        {});
}

// The position in this list is the numeric value of Service::Field, since describe looks names up
// by field number. A field added or moved there has to be added or moved here as well.
const QStringList kFieldNames{
    QStringLiteral("customer_id"), QStringLiteral("tax_code"),      QStringLiteral("vat_number"),
    QStringLiteral("email"),       QStringLiteral("customer_name"), QStringLiteral("system_id"),
    QStringLiteral("system_name"), QStringLiteral("username"),      QStringLiteral("notes"),
    QStringLiteral("title"),       QStringLiteral("value")};

// "field=column" for every field with a column, in field order.
QString describe(const Service::Columns &columns)
{
    QStringList parts;
    // A negative column means that the field was not found. Columns count from zero and the output
    // follows the fields, not the sheet: "Codice", "Codice fiscale" gives "tax_code=1 value=0".
    for (int field = 0; field < Service::fieldCount; ++field)
        if (columns[field] >= 0)
            parts.append(kFieldNames.at(field) + QLatin1Char('=') + QString::number(columns[field]));
    return parts.join(QLatin1Char(' '));
}

Service::Cells cells(std::initializer_list<std::pair<Service::Field, QString>> values)
{
    Service::Cells out;
    for (const auto &[field, text] : values)
        out[field] = text;
    return out;
}

QString scalarOf(TestBackend &backend, const QString &query, const QStringList &params = {})
{
    // The query has to name its column v and cast it to text: toString gives an empty string for a
    // JSON number, the same as for no row at all.
    const QList<QJsonObject> rows = backend.sql(query, params);
    return rows.isEmpty() ? QString() : rows.first().value(QLatin1String("v")).toString();
}

} // namespace

// Matching, masking and detection on small in-memory fixtures; the reads, the paging and the
// import itself against the local backend.
class VaultImportTest : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase, which QtTest runs before the other slots, and shared by them.
    // Tests that write to it create their own company first, so their counts don't see each
    // other's rows.
    std::unique_ptr<TestBackend> m_backend;

private slots:
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    void detection_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("expected");
        // Both headers contain "Codice". The longer one has to be claimed as the tax code first,
        // so that the plain one is left for the value; taking a tax code for the secret would
        // import the wrong column.
        QTest::newRow("tax code beside the code") << QStringList{"Codice fiscale", "Codice"} << "tax_code=0 value=1";
        // The same two headers swapped: the result must depend on the words and not on which
        // column comes first.
        QTest::newRow("code left of the tax code") << QStringList{"Codice", "Codice fiscale"} << "tax_code=1 value=0";
        QTest::newRow("tax code alone keeps it") << QStringList{"Codice fiscale", "PIN"} << "tax_code=0 value=1";
        // The identifier must not take the place of the name, nor the other way round, although
        // both headers contain "impianto".
        QTest::newRow("system id beside the system")
            << QStringList{"ID impianto", "Impianto", "Valore"} << "system_id=0 system_name=1 value=2";
        QTest::newRow("system id alone") << QStringList{"ID impianto", "Password"} << "system_id=0 value=1";
        QTest::newRow("code name is the title") << QStringList{"Nome codice", "Valore"} << "title=0 value=1";
        // "Nome codice" contains the word for code but is the title, while "Codice tecnico" is the
        // value. Customer comes first in the expected text because it comes first among the
        // fields, though it is the last column.
        QTest::newRow("code name beside the technical code")
            << QStringList{"Codice tecnico", "Nome codice", "Cliente"} << "customer_name=2 title=1 value=0";
        // None of the fields may steal a header from another here: "Ragione sociale cliente" and
        // "PIN centrale" are recognised by a word inside them, and each of the eight columns ends
        // up with one field.
        QTest::newRow("containing words, full sheet")
            << QStringList{"Ragione sociale cliente",
                           "P. IVA",
                           "E-mail",
                           "Nome impianto",
                           "Login",
                           "Note interne",
                           "Titolo",
                           "PIN centrale"}
            << "vat_number=1 email=2 customer_name=0 system_name=3 username=4 notes=5 title=6 value=7";
        QTest::newRow("id cliente is not the name")
            << QStringList{"Cliente", "ID cliente", "Secret"} << "customer_id=1 customer_name=0 value=2";
        // Headers without a known word leave each field unset; there is no fallback by position.
        QTest::newRow("unknown headers") << QStringList{"Colore", "Peso"} << "";
    }
    void detection()
    {
        QFETCH(QStringList, headers);
        QFETCH(QString, expected);
        QCOMPARE(describe(Service::detectColumns(headers)), expected);
    }

    void customerMatching_data()
    {
        QTest::addColumn<Service::Cells>("cells");
        QTest::addColumn<bool>("withCurrent");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<bool>("ambiguous");
        QTest::addColumn<QString>("message");
        using F = Service::Field;
        // The VAT number would lead to Rossi, but a filled ID cell is final: if it is unknown the
        // search ends, because a wrong ID suggests that the row belongs to somebody else.
        QTest::newRow("id decides over a matching VAT")
            << cells({{F::customerId, "nobody"}, {F::vatNumber, "01234567 89"}}) << false << "" << false
            << "ID cliente non trovato.";
        QTest::newRow("id") << cells({{F::customerId, "verdi"}}) << false << "verdi" << false
                            << "Cliente riconosciuto da ID.";
        // Blanks, dots and dashes are dropped on both sides: the cell and the stored "01.234
        // 567-89" both become 0123456789.
        QTest::newRow("VAT with blanks, dots, dashes") << cells({{F::vatNumber, "0123-4567.89"}}) << false << "rossi"
                                                       << false << "Cliente riconosciuto da Partita IVA.";
        // The letters are kept when the number is compared, so IT0123456789 is not 0123456789. A
        // prefix has to be on both sides or on neither.
        QTest::newRow("country prefix only in the cell")
            << cells({{F::vatNumber, "IT 01234567 89"}}) << false << "" << false << "Cliente non riconosciuto.";
        QTest::newRow("country prefix only stored")
            << cells({{F::vatNumber, "98765432109"}}) << false << "" << false << "Cliente non riconosciuto.";
        // Unlike an unknown ID, an unknown VAT number lets the search go on with the next field.
        // The tax code is compared without regard to case.
        QTest::newRow("unknown VAT falls to the tax code")
            << cells({{F::vatNumber, "000"}, {F::taxCode, "vrdlgu70a01h501z"}}) << false << "verdi" << false
            << "Cliente riconosciuto da codice fiscale.";
        // Trimmed and lower-cased, the cell equals the addresses of both Rossi and Neri. Two hits
        // count as ambiguous, and the first one is not taken.
        QTest::newRow("e-mail case, shared address")
            << cells({{F::email, " INFO@rossi.IT "}}) << false << "" << true << "Email associata a più clienti.";
        // A current customer is given and still not used: an ambiguous name must not fall back on
        // whichever customer happens to be open. The stored names differ in case and in a doubled
        // blank, which the comparison ignores.
        QTest::newRow("ambiguous name") << cells({{F::customerName, "bianchi snc"}}) << true << "" << true
                                        << "Nominativo ambiguo.";
        // The dots don't simply vanish from a name as they do from a VAT number: "s.p.a." is not
        // "spa", whereas the comma in the next row does no harm.
        QTest::newRow("name") << cells({{F::customerName, "VERDI s.p.a."}}) << false << "" << false
                              << "Cliente non riconosciuto.";
        QTest::newRow("name with punctuation") << cells({{F::customerName, "Verdi, SPA"}}) << false << "verdi" << false
                                               << "Cliente riconosciuto dal nominativo.";
        // The current customer is the last resort, used when the cells lead to nobody at all.
        QTest::newRow("current customer") << cells({{F::customerName, "Sconosciuto"}}) << true << "neri" << false
                                          << "Cliente corrente associato automaticamente.";
        QTest::newRow("nothing") << cells({}) << false << "" << false << "Cliente non riconosciuto.";
    }
    void customerMatching()
    {
        QFETCH(Service::Cells, cells);
        QFETCH(bool, withCurrent);
        QFETCH(QString, customer);
        QFETCH(bool, ambiguous);
        QFETCH(QString, message);
        const Service::Candidates candidates = candidatesFixture();
        // Neri has no name or number in common with the other cells of the table, so an "neri"
        // result can come only from the fallback.
        const std::optional<Customer> current = withCurrent ? std::optional(candidates.customers.at(4)) : std::nullopt;
        const auto match = Service::matchCustomer(cells, candidates, current);
        // An empty text stands for no match. Ambiguous rows expect it too, so an ambiguous match
        // never comes with a customer in this table.
        QCOMPARE(match.found ? match.found->id() : QString(), customer);
        QCOMPARE(match.ambiguous, ambiguous);
        QCOMPARE(match.message, message);
    }

    void systemMatching_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<Service::Cells>("cells");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("message");
        using F = Service::Field;
        QTest::newRow("id") << "rossi" << cells({{F::systemId, "r2"}}) << ""
                            << "r2"
                            << "Impianto riconosciuto da ID.";
        // System v1 exists but belongs to Verdi, so for Rossi the ID counts as unknown. As with
        // customers, a filled ID is final: the name "Negozio" would have found r2 and is not
        // tried.
        QTest::newRow("id of another customer's system")
            << "rossi" << cells({{F::systemId, "v1"}, {F::systemName, "Negozio"}}) << ""
            << ""
            << "ID impianto non trovato per il cliente.";
        // The hyphen counts as a blank and the outer blanks are dropped, so the cell equals
        // "Centrale Casa".
        QTest::newRow("name") << "rossi" << cells({{F::systemName, " centrale-casa "}}) << ""
                              << "r1"
                              << "Impianto riconosciuto dal nome.";
        // An unknown name is no obstacle to the current system, provided that it belongs to the
        // matched customer.
        QTest::newRow("unknown name, current system") << "rossi" << cells({{F::systemName, "Garage"}}) << "r2"
                                                      << "r2"
                                                      << "Impianto corrente associato automaticamente.";
        // The open system is Verdi's, so it is not used for Rossi. Rossi has two systems, which
        // rules out the single-system rule as well, and nothing is left.
        QTest::newRow("current system of another customer") << "rossi" << cells({}) << "v1"
                                                            << ""
                                                            << "Impianto non riconosciuto.";
        QTest::newRow("the only system") << "verdi" << cells({}) << ""
                                         << "v1"
                                         << "Unico impianto del cliente associato automaticamente.";
        // Names are looked up among the customer's own systems, so Rossi's "Negozio" is unknown
        // here. The row then goes to Verdi's one system, although the sheet named another.
        QTest::newRow("name of another customer's system") << "verdi" << cells({{F::systemName, "Negozio"}}) << ""
                                                           << "v1"
                                                           << "Unico impianto del cliente associato automaticamente.";
        QTest::newRow("no system") << "neri" << cells({}) << ""
                                   << ""
                                   << "Impianto non riconosciuto.";
    }
    void systemMatching()
    {
        QFETCH(QString, customer);
        QFETCH(Service::Cells, cells);
        QFETCH(QString, current);
        QFETCH(QString, system);
        QFETCH(QString, message);
        const Service::Candidates candidates = candidatesFixture();
        std::optional<SecuritySystem> currentSystem;
        // An empty id matches no system and leaves the current one unset, which is how the table
        // says that no system is open.
        for (const SecuritySystem &s : candidates.systems)
            if (s.id() == current)
                currentSystem = s;
        // customerById gives the position in customers and not the customer itself, so the two
        // belong to the same Candidates object.
        const Customer owner = candidates.customers.at(candidates.customerById.value(customer));
        const auto match = Service::matchSystem(cells, owner, candidates, currentSystem);
        QCOMPARE(match.found ? match.found->id() : QString(), system);
        QCOMPARE(match.message, message);
    }

    void systemNamesTwiceAreAmbiguous()
    {
        Service::Candidates candidates({knownCustomer(QStringLiteral("a"), QStringLiteral("A"))},
                                       {system(QStringLiteral("s1"), QStringLiteral("a"), QStringLiteral("Sede")),
                                        system(QStringLiteral("s2"), QStringLiteral("a"), QStringLiteral("SEDE"))},
                                       {});
        // The first system is also passed as the current one. Two names that are equal except for
        // case must stop the search before that fallback, or codes would go to whichever system is
        // open.
        const auto match = Service::matchSystem(cells({{Service::systemName, "sede"}}), candidates.customers.first(),
                                                candidates, candidates.systems.first());
        QVERIFY(!match.found);
        QVERIFY(match.ambiguous);
        QCOMPARE(match.message, QStringLiteral("Nome impianto ambiguo."));
    }

    void masking_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("masked");
        // An empty value gets a dash, so a missing code can be told from a hidden one in the
        // preview.
        QTest::newRow("0") << ""
                           << "—";
        // One and two characters give the same two dots. Showing the last two, as for longer
        // codes, would reveal the whole code.
        QTest::newRow("1") << "7"
                           << "••";
        QTest::newRow("2") << "12"
                           << "••";
        // From three characters on the last two stay visible: "123" keeps "23" behind one dot.
        QTest::newRow("3") << "123"
                           << "•23";
        QTest::newRow("8") << "12345678"
                           << "••••••78";
        QTest::newRow("9") << "123456789"
                           << "••••••••89";
        // Nine and twenty characters get the same run of dots, so the mask of a long code does not
        // give its length away.
        QTest::newRow("20") << "abcdefghijklmnopqrst"
                            << "••••••••st";
    }
    void masking()
    {
        QFETCH(QString, value);
        QFETCH(QString, masked);
        QCOMPARE(Service::mask(value), masked);
    }

    // The statuses a table gets: no value, no certain customer or system, a stored code, and two
    // equal rows of one file, both ready.
    void rowBuilding()
    {
        // The stored title has extra blanks and the type is in lower case, while the sheet has
        // neither; the comparison has to see past both. The null username has to equal an empty
        // cell.
        const QList<QJsonObject> stored{parseObject(
            R"({"system_id":"v1","title":" Codice   installatore","credential_type":"codice tecnico","username":null})")};
        const Service::Candidates base = candidatesFixture();
        // Built anew from the fixture's customers and systems, because the stored codes are given
        // to the constructor.
        const Service::Candidates candidates(base.customers, base.systems, stored);
        ImportTable table;
        table.headers = {QStringLiteral("Cliente"), QStringLiteral("Titolo"), QStringLiteral("Codice"),
                         QStringLiteral("Utente"), QStringLiteral("Note")};
        // There is no column for the system, so just a customer with one system can get a ready
        // row: Verdi can, Rossi with two can't.
        table.rows = {
            {"Verdi Spa", "", "1234", "", ""},
            {"Verdi Spa", "Codice installatore", "9999", "", ""},
            {"Verdi Spa", "Codice installatore", "9999", "tecnico", "  porta retro "},
            {"Rossi Srl", "Master", "5555", "", ""},
            {"Bianchi Snc", "Master", "5555", "", ""},
            {"Verdi Spa", "Utente", "", "", ""},
            {"Verdi Spa", "Utente 2", "77", "", ""},
            {"Verdi Spa", "Utente 2", "77", "", ""},
        };
        const QList<VaultImportRow> rows = Service::buildRows(table, candidates, std::nullopt, std::nullopt);
        QCOMPARE(rows.size(), 8);
        // Numbered as in a spreadsheet: the headers are row 1, so the first data row is 2. Import
        // errors quote the same number, which lets the user find the row.
        QCOMPARE(rows.at(0).rowNumber, 2);
        // The title cell is empty, and the type of the code stands in for it.
        QCOMPARE(rows.at(0).title, QStringLiteral("Codice tecnico"));
        QCOMPARE(rows.at(0).status, VaultImportStatus::ready);
        // The message joins the customer's result, the system's result and the verdict on the row,
        // in that order.
        QCOMPARE(rows.at(0).message, QStringLiteral("Cliente riconosciuto dal nominativo. Unico impianto del cliente "
                                                    "associato automaticamente. Codice tecnico pronto per "
                                                    "l’importazione."));
        QVERIFY(rows.at(0).canImport());
        // The stored code carries no value to compare, so system, title, type and username are
        // enough to make a duplicate; a changed code under the same title is not imported over the
        // old one.
        QCOMPARE(rows.at(1).status, VaultImportStatus::duplicate);
        QCOMPARE(rows.at(1).system->id(), QStringLiteral("v1"));
        QVERIFY(!rows.at(1).canImport());
        // Another username is another code.
        QCOMPARE(rows.at(2).status, VaultImportStatus::ready);
        QCOMPARE(rows.at(2).notes, std::optional<QString>(QStringLiteral("porta retro")));
        QCOMPARE(rows.at(3).status, VaultImportStatus::unmatched);
        // The customer is kept even though the row fails, so the preview can show how far the
        // matching got.
        QCOMPARE(rows.at(3).customer->id(), QStringLiteral("rossi"));
        QCOMPARE(rows.at(3).message, QStringLiteral("Impianto non riconosciuto. Nessun impianto associato con "
                                                    "certezza: riga non importata."));
        QCOMPARE(rows.at(4).status, VaultImportStatus::unmatched);
        QVERIFY(!rows.at(4).customer);
        QCOMPARE(rows.at(4).message,
                 QStringLiteral("Nominativo ambiguo. Associazione automatica non certa: riga non importata."));
        // Without a code the row is invalid, although its customer and system are clear, and the
        // message speaks of the code alone.
        QCOMPARE(rows.at(5).status, VaultImportStatus::invalid);
        QCOMPARE(rows.at(5).message, QStringLiteral("Codice mancante: riga non importata."));
        // Rows are compared with the stored codes and not with each other, so two equal rows of
        // one sheet both stay ready.
        QCOMPARE(rows.at(6).status, VaultImportStatus::ready);
        QCOMPARE(rows.at(7).status, VaultImportStatus::ready);
        QCOMPARE(vaultImportStatusText(VaultImportStatus::unmatched), QStringLiteral("VaultImportStatus.unmatched"));
    }

    // Past the backend's 1000 rows a page: a second customer with the same VAT number and a stored
    // code past the first page are both seen.
    void readsEveryPage()
    {
        const TestCompany company = m_backend->createCompany();
        // Customers 3 and 1050 share a VAT number, and each customer is one second older than the
        // one before. Sorted by creation time, newest or oldest first, one of the two falls after
        // the first 1000, so a single page would show just one of them.
        m_backend->sql(
            QStringLiteral(
                "insert into public.customers (company_id, customer_type, company_name, vat_number, created_at)"
                " select $1::uuid, 'company', 'Cliente ' || n,"
                " case when n in (3, 1050) then 'IT11122233344' else lpad(n::text, 11, '0') end,"
                " now() - n * interval '1 second' from generate_series(1, 1100) n"),
            {company.id});
        const QString customerId = scalarOf(
            *m_backend,
            QStringLiteral("select id::text as v from public.customers where company_id = $1::uuid and company_name = "
                           "'Cliente 7'"),
            {company.id});
        // The one system of this customer, so the rows below get it without naming it.
        const QString systemId = scalarOf(*m_backend,
                                          QStringLiteral("insert into public.systems (company_id, customer_id, "
                                                         "system_type, name) values ($1::uuid, $2::uuid, 'intrusion', "
                                                         "'Centrale') returning id::text as v"),
                                          {company.id, customerId});
        // 1000 other codes, then the one the file repeats, last in the read's order.
        m_backend->sql(QStringLiteral("insert into public.vault_entries (id, company_id, customer_id, system_id, title,"
                                      " credential_type, encrypted_value, nonce, mac)"
                                      " select ('00000000-0000-4000-8000-' || lpad(n::text, 12, '0'))::uuid, $1::uuid,"
                                      " $2::uuid, $3::uuid, 'Altro ' || n, 'Codice tecnico', 'x', 'x', 'x'"
                                      " from generate_series(1, 1000) n"),
                       {company.id, customerId, systemId});
        // This identifier sorts after all those above, which makes the entry number 1001 in
        // identifier order.
        m_backend->sql(QStringLiteral("insert into public.vault_entries (id, company_id, customer_id, system_id, title,"
                                      " credential_type, encrypted_value, nonce, mac) values"
                                      " ('ffffffff-ffff-4fff-bfff-ffffffffffff', $1::uuid, $2::uuid, $3::uuid,"
                                      " 'Installatore', 'Codice tecnico', 'x', 'x', 'x')"),
                       {company.id, customerId, systemId});
        ImportTable table;
        table.fileName = QStringLiteral("codici.csv");
        table.headers = {QStringLiteral("Partita IVA"), QStringLiteral("Cliente"), QStringLiteral("Titolo"),
                         QStringLiteral("Codice")};
        table.rows = {{"IT11122233344", "", "Master", "1"},
                      {"", "Cliente 7", "Installatore", "2"},
                      {"", "Cliente 7", "Nuovo", "3"}};
        // Stays empty of any vault key: preparing a preview compares titles and names and does not
        // need to decrypt anything.
        FakeSecureStorage storage;
        Service service(*company.owner.client, &storage);
        const VaultImportPreview preview = awaitTask(service.prepare(company.id, std::nullopt, std::nullopt, table));
        QCOMPARE(preview.table.fileName, QStringLiteral("codici.csv"));
        QCOMPARE(preview.rows.at(0).status, VaultImportStatus::unmatched);
        // The message is the real proof. With the first page alone the VAT number would lead to
        // one customer, who has no system, and the status would be unmatched all the same.
        QCOMPARE(preview.rows.at(0).message, QStringLiteral("Partita IVA associata a più clienti. Associazione "
                                                            "automatica non certa: riga non importata."));
        // Comes out as ready if the stored codes are read for one page only, and the import would
        // then store the code twice.
        QCOMPARE(preview.rows.at(1).status, VaultImportStatus::duplicate);
        QCOMPARE(preview.rows.at(2).status, VaultImportStatus::ready);
        QCOMPARE(preview.rows.at(2).system->id(), systemId);
    }

    // Codes are stored encrypted and revealable, each with its own entry, and the run with one
    // entry of its counts; on a device without the company key every ready row fails alone.
    void importsOnTheBackend()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = scalarOf(*m_backend,
                                            QStringLiteral("insert into public.customers (company_id, customer_type,"
                                                           " company_name, email) values ($1::uuid, 'company',"
                                                           " 'Rossi Srl', 'info@rossi.it') returning id::text as v"),
                                            {company.id});
        const QString systemId = scalarOf(*m_backend,
                                          QStringLiteral("insert into public.systems (company_id, customer_id, "
                                                         "system_type, name) values ($1::uuid, $2::uuid, 'intrusion', "
                                                         "'Centrale') returning id::text as v"),
                                          {company.id, customerId});
        // Plays the part of the owner's computer: the identity and keys made here are found again
        // by each service given the same storage.
        FakeSecureStorage ownerStorage;
        const QString deviceName = awaitTask(VaultDeviceIdentityService(&ownerStorage).getDeviceName());
        // Has to come before the import, since it sets up the company key for this device. The
        // second half of the test shows what happens on a device that lacks it.
        awaitTask(
            VaultCompanyKeyService(*company.owner.client, &ownerStorage).initializeOwnerVault(company.id, deviceName));
        ImportTable table;
        table.headers = {QStringLiteral("Email"), QStringLiteral("Titolo"), QStringLiteral("Codice"),
                         QStringLiteral("Username"), QStringLiteral("Note")};
        // In order: ready, an address that no customer has, ready again with another spelling of
        // the address, and a row without a code.
        table.rows = {{"info@rossi.it", "Installatore", "4321", "", "retro"},
                      {"nessuno@example.com", "Utente", "1111", "", ""},
                      {"INFO@rossi.it", "Master", "98765", "admin", ""},
                      {"info@rossi.it", "Vuoto", "", "", ""}};

        Service service(*company.owner.client, &ownerStorage);
        const VaultImportPreview preview = awaitTask(service.prepare(company.id, std::nullopt, std::nullopt, table));
        const VaultImportResult result = awaitTask(service.importRows(company.id, preview.rows));
        QCOMPARE(result.imported, 2);
        // The unmatched row and the one without a code. Skipped rows are counted apart from
        // errors, which are rows that were ready and then failed.
        QCOMPARE(result.skipped, 2);
        QVERIFY(result.errors.isEmpty());

        VaultService vault(*company.owner.client, &ownerStorage);
        const QList<VaultEntry> entries = awaitTask(vault.getEntries(company.id, systemId));
        QCOMPARE(entries.size(), 2);
        QStringList revealed;
        for (const VaultEntry &entry : entries) {
            QCOMPARE(entry.credentialType(), std::optional<QString>(QStringLiteral("Codice tecnico")));
            // Goes the whole way back, from the stored row to the clear text, so it also proves
            // that the nonce and tag were saved with the right entry.
            revealed.append(entry.title() + QLatin1Char('=') + awaitTask(vault.revealValue(company.id, entry)));
        }
        // Sorted so that the comparison does not depend on the order in which the entries are
        // returned.
        revealed.sort();
        QCOMPARE(revealed, (QStringList{QStringLiteral("Installatore=4321"), QStringLiteral("Master=98765")}));
        // Reads the table directly, past the vault service, to see that neither code was stored as
        // it stands in the sheet.
        QCOMPARE(scalarOf(*m_backend,
                          QStringLiteral("select count(*)::text as v from public.vault_entries where company_id = "
                                         "$1::uuid and encrypted_value in ('4321', '98765')"),
                          {company.id}),
                 QStringLiteral("0"));

        // The metadata is read as text and parsed by the test itself, since scalar columns and
        // JSON come back in different shapes.
        const auto events = [&](const QString &type) {
            return m_backend->sql(QStringLiteral("select entity_label, metadata::text as metadata from "
                                                 "public.audit_events where company_id = $1::uuid and event_type = $2"),
                                  {company.id, type});
        };
        // One event for each stored code, beside the single event for the whole run below.
        QCOMPARE(events(QStringLiteral("vault.create")).size(), 2);
        QList<QJsonObject> imports = events(QStringLiteral("vault.import"));
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.first().value(QLatin1String("entity_label")).toString(),
                 QStringLiteral("Importazione codici tecnici"));
        const QJsonObject metadata = parseObject(imports.first().value(QLatin1String("metadata")).toString());
        QCOMPARE(metadata.value(QLatin1String("imported")).toInt(), 2);
        QCOMPARE(metadata.value(QLatin1String("skipped")).toInt(), 2);
        QCOMPARE(metadata.value(QLatin1String("errors")).toInt(), 0);
        QCOMPARE(metadata.value(QLatin1String("credential_type")).toString(), QStringLiteral("Codice tecnico"));
        QCOMPARE(metadata.value(QLatin1String("automatic_matching_only")).toBool(), true);

        // The administrator may write codes but this computer never received the key.
        m_backend->sql(
            QStringLiteral("insert into public.company_member_permissions (company_id, user_id, vault_access)"
                           " values ($1::uuid, $2::uuid, 'edit') on conflict (company_id, user_id)"
                           " do update set vault_access = excluded.vault_access"),
            {company.id, company.admin.user.id});
        // A separate, empty storage makes this another computer, with an identity and a key pair
        // that the vault does not know.
        FakeSecureStorage adminStorage;
        Service adminService(*company.admin.client, &adminStorage);
        // The headers of the first sheet still apply. The middle row has an unknown address, so it
        // is skipped between two ready ones.
        table.rows = {{"info@rossi.it", "Nuovo A", "1", "", ""},
                      {"x@y.z", "Nessuno", "2", "", ""},
                      {"info@rossi.it", "Nuovo B", "3", "", ""}};
        const VaultImportPreview second =
            awaitTask(adminService.prepare(company.id, std::nullopt, std::nullopt, table));
        const VaultImportResult failed = awaitTask(adminService.importRows(company.id, second.rows));
        QCOMPARE(failed.imported, 0);
        QCOMPARE(failed.skipped, 1);
        // Both ready rows are reported: the first failure does not end the run.
        QCOMPARE(failed.errors.size(), 2);
        QVERIFY2(failed.errors.at(0).startsWith(QStringLiteral("Riga 2: ")), qPrintable(failed.errors.at(0)));
        // Row 3 was skipped and gives no error, so the numbers are those of the sheet and not
        // positions in the error list.
        QVERIFY2(failed.errors.at(1).startsWith(QStringLiteral("Riga 4: ")), qPrintable(failed.errors.at(1)));
        QVERIFY2(failed.errors.at(0).endsWith(QStringLiteral("Vault non autorizzato su questo dispositivo.")),
                 qPrintable(failed.errors.at(0)));
        imports = events(QStringLiteral("vault.import"));
        // A run in which nothing was imported is recorded too, beside the owner's earlier one.
        QCOMPARE(imports.size(), 2);
    }
};

// The test class lives in this .cpp file, so its generated moc code is included after it.
MORVANE_TEST_MAIN(VaultImportTest)
#include "vault_import_test.moc"
