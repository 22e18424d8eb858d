/*
 * Runs customer and system imports through ImportDataService against a real database and checks
 * both the returned counts and the stored rows. The usual path is to create a company, store some
 * rows by SQL, build a table with its column mapping, await the import through a user's client,
 * and read the result back by SQL. The tests share one TestBackend, created before the first of
 * them. Those that store rows work in a company of their own and filter by its id, so they do not
 * see each other's data.
 */
#include "backend_client/backend_client.h"
#include "runner/test_entry.h"
#include "services/imports/import_data_service.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// Builds the parsed file as the service receives it, headers apart from rows. Reported row numbers
// count the header as row 1, so the first entry of rows is row 2.
ImportTable table(QStringList headers, QList<QStringList> rows)
{
    return ImportTable{QStringLiteral("dati.csv"), std::move(headers), std::move(rows)};
}

// Maps each field key to its position in the list. An empty key leaves that column unmapped:
// {"name", "", "city"} gives name 0 and city 2.
ImportDataService::FieldMapping columns(const QStringList &keys)
{
    ImportDataService::FieldMapping mapping;
    for (int i = 0; i < keys.size(); ++i)
        if (!keys.at(i).isEmpty())
            mapping.insert(keys.at(i), i);
    return mapping;
}

} // namespace

// The customer and system imports against the local backend.
class ImportBackendTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests and set in initTestCase, which Qt Test runs before the others, so they
    // can use it without a null check.
    std::unique_ptr<TestBackend> m_backend;

    // Inserts one customer directly by SQL, not through the service, and returns its id. The
    // column list and the values must agree in number and order. The column names are pasted into
    // the statement, while the values are bound as parameters.
    QString addCustomer(const QString &companyId, const QString &columns, const QStringList &values)
    {
        QStringList placeholders;
        // Placeholders start at $2 because $1 is the company id: three values give $2,$3,$4.
        for (int i = 0; i < values.size(); ++i)
            placeholders.append(QStringLiteral("$%1").arg(i + 2));
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, %1) values ($1::uuid, %2) returning id::text as id")
                      .arg(columns, placeholders.join(u',')),
                  QStringList{companyId} + values)
            .first()
            .value("id")
            .toString();
    }

    // The where text is pasted into the statement as an extra condition, and the default "true"
    // selects all customers of the company. The company filter applies in both cases.
    QList<QJsonObject> customers(const QString &companyId, const QString &where = QStringLiteral("true"))
    {
        return m_backend->sql(QStringLiteral("select customer_type, first_name, last_name, company_name, tax_code, vat_number,"
                                             " email, city, created_by::text as created_by from public.customers"
                                             " where company_id = $1::uuid and %1 order by created_at, id").arg(where),
                              {companyId});
    }

private slots:
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    // Duplicates against stored rows and inside the file, each rule deciding alone; failed rows
    // by their number; every row counted once.
    void customersSkipDuplicatesAndReportRows()
    {
        // Three stored customers set up one rule each: Alfa is found by VAT number, Mario Bianchi
        // by name and city, and Gamma Srl agrees with a file row in name and city but not in VAT
        // number.
        const TestCompany company = m_backend->createCompany();
        addCustomer(company.id, QStringLiteral("customer_type, company_name, vat_number"),
                    {QStringLiteral("company"), QStringLiteral("Alfa"), QStringLiteral("IT012345")});
        addCustomer(company.id, QStringLiteral("customer_type, first_name, last_name, city"),
                    {QStringLiteral("private"), QStringLiteral("Mario"), QStringLiteral("Bianchi"), QStringLiteral("Roma")});
        addCustomer(company.id, QStringLiteral("customer_type, company_name, city, vat_number"),
                    {QStringLiteral("company"), QStringLiteral("Gamma Srl"), QStringLiteral("Roma"), QStringLiteral("IT777")});
        ImportDataService service(*company.owner.client);
        // The same list serves as the headers and as the field keys, so each column maps to the
        // field it is named after.
        const QStringList keys{"company_name", "vat_number", "first_name", "last_name", "city", "email"};
        // VAT numbers must match whatever their spaces, hyphens and case: "IT 012-345" equals the
        // stored IT012345, and "it 999" equals the IT999 of row 3.
        const ImportTable file = table(keys, {
            {"Alfa Nuova", "IT 012-345", "", "", "", ""},     // 2: stored VAT number
            {"Beta Srl", "IT999", "", "", "Milano", ""},      // 3: imported
            {"Beta Spa", "it 999", "", "", "", ""},           // 4: VAT number inside the file
            {"", "", "MARIO", "bianchi", "ROMA", ""},         // 5: name and city, any case
            {"", "IT555", "", "", "", ""},                    // 6: no name at all
            {"", "", "Luca", "", "", "LUCA@Example.it"},      // 7: imported, e-mail as written
            {"", "", "Luca", "Neri", "", "luca@example.it"},  // 8: e-mail inside the file
            {"Gamma Srl", "IT778", "", "", "Roma", ""},       // 9: another VAT number beats name and city
            {"", "", "", "", "", ""},                         // 10: private without names
        });
        const ImportResult result =
            awaitTask(service.importCustomers(company.id, QStringLiteral("private"), columns(keys), file));
        QCOMPARE(result.totalRows, 9);
        // Rows 3, 7 and 9 are imported, rows 2, 4, 5 and 8 are skipped, and rows 6 and 10 fail: 3
        // + 4 + 2 = 9.
        QCOMPARE(result.imported, 3);
        QCOMPARE(result.skipped, 4);
        // The messages differ by kind of row: row 6 has a VAT number but no name, while row 10 is
        // empty and falls under the default type private.
        QCOMPARE(result.errors, (QStringList{"Riga 6: manca la ragione sociale o il nominativo",
                                             "Riga 10: mancano nome e cognome"}));
        QCOMPARE(result.totalRows, result.imported + result.skipped + int(result.errors.size()));

        const QList<QJsonObject> beta = customers(company.id, QStringLiteral("company_name = 'Beta Srl'"));
        QCOMPARE(beta.size(), 1);
        // The import's default type was private, so a row with a company name must override it.
        QCOMPARE(beta.first().value("customer_type").toString(), QStringLiteral("company"));
        QCOMPARE(beta.first().value("vat_number").toString(), QStringLiteral("IT999"));
        QCOMPARE(beta.first().value("created_by").toString(), company.owner.user.id);
        const QList<QJsonObject> luca = customers(company.id, QStringLiteral("first_name = 'Luca'"));
        // One row, because row 8 repeats the e-mail of row 7 in other capitals. Matching ignores
        // case, but the stored address keeps the case of the file.
        QCOMPARE(luca.size(), 1);
        QCOMPARE(luca.first().value("email").toString(), QStringLiteral("LUCA@Example.it"));
        // An empty cell is stored as null, not as an empty string.
        QVERIFY(luca.first().value("last_name").isNull());
        QCOMPARE(customers(company.id, QStringLiteral("vat_number = 'IT778'")).size(), 1);

        // The same file again: everything imported before is now a stored duplicate.
        const ImportResult again =
            awaitTask(service.importCustomers(company.id, QStringLiteral("private"), columns(keys), file));
        QCOMPARE(again.imported, 0);
        // The 4 earlier duplicates and the 3 rows imported before make 7; the other 2 of the 9
        // rows are the faulty ones.
        QCOMPARE(again.skipped, 7);
    }

    // Separate name columns keep both parts whatever the language of their headers; only a
    // header naming both words makes one column a full name ("Cognome" holds "nome" as letters,
    // not as a word).
    void namesByHeaderWords_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Adds one data row for a file with a single line. The expected names are read as UTF-8
        // because some hold accented letters.
        const auto row = [](const char *name, QStringList headers, QStringList keys, QStringList cells, const char *first,
                            const char *last) {
            QTest::newRow(name) << headers << keys << cells << QString::fromUtf8(first) << QString::fromUtf8(last);
        };
        row("Nome / Cognome", {"Nome", "Cognome"}, {"first_name", "last_name"}, {"Mario", "Rossi"}, "Mario", "Rossi");
        row("Cognome / Nome", {"COGNOME", "nome"}, {"last_name", "first_name"}, {"Rossi", "Mario"}, "Mario", "Rossi");
        row("Cognome cliente", {"Nome cliente", "Cognome cliente"}, {"first_name", "last_name"}, {"Anna", "Bianchi"}, "Anna",
            "Bianchi");
        // The mapping decides which part is which, not the look of the header: "Nom" is mapped to
        // the last name here.
        row("Nom / Prénom", {"Nom", "Prénom"}, {"last_name", "first_name"}, {"Dupont", "Jean"}, "Jean", "Dupont");
        row("Vorname / Nachname", {"Vorname", "Nachname"}, {"first_name", "last_name"}, {"Hans", "Müller"}, "Hans",
            "Müller");
        row("First / Last name", {"First name", "Last name"}, {"first_name", "last_name"}, {"John", "Smith"}, "John",
            "Smith");
        // One column, mapped to the last name, must still be split, and the header's word order
        // says that the first name comes first.
        row("Nome e cognome", {"Nome e cognome"}, {"last_name"}, {"Mario Rossi"}, "Mario", "Rossi");
        // The opposite order: "Rossi Mario" gives Mario as first name and Rossi as last name,
        // although the column is mapped to the first name.
        row("Cognome e nome", {"Cognome e nome"}, {"first_name"}, {"Rossi Mario"}, "Mario", "Rossi");
        // An underscore must separate words as a space does, or this header would be read as one
        // word.
        row("Cognome_Nome", {"Cognome_Nome"}, {"first_name"}, {"Verdi Carlo"}, "Carlo", "Verdi");
    }
    void namesByHeaderWords()
    {
        QFETCH(QStringList, headers);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, cells);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // A new company for each data row, so that the query below finds just the customer of this
        // import.
        const TestCompany company = m_backend->createCompany();
        ImportDataService service(*company.owner.client);
        const ImportResult result = awaitTask(
            service.importCustomers(company.id, QStringLiteral("private"), columns(keys), table(headers, {cells})));
        QCOMPARE(result.imported, 1);
        const QList<QJsonObject> stored = customers(company.id);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value("first_name").toString(), first);
        QCOMPARE(stored.first().value("last_name").toString(), last);
    }

    // Names from one column, as the header and the tax code tell.
    void customerNamesFromOneColumn()
    {
        const TestCompany company = m_backend->createCompany();
        ImportDataService service(*company.owner.client);
        // "Nome e cognome" mapped to the last name: a full name, first name first.
        const ImportResult headerGuided = awaitTask(service.importCustomers(
            company.id, QStringLiteral("private"), {{QStringLiteral("last_name"), 0}, {QStringLiteral("tax_code"), 1}},
            table({"Nome e cognome", "CF"}, {{"Mario Rossi", ""}, {"Rossi Anna", "rss nna 85a41 h501x"}})));
        // The second row, "Rossi Anna", goes against the header's order. Its tax code begins with
        // RSS for Rossi and NNA for Anna, which shows that the last name comes first. The code
        // itself is stored in capitals without spaces.
        QCOMPARE(headerGuided.imported, 2);
        QCOMPARE(customers(company.id, QStringLiteral("first_name = 'Mario' and last_name = 'Rossi'")).size(), 1);
        QCOMPARE(customers(company.id, QStringLiteral("first_name = 'Anna' and last_name = 'Rossi'"
                                                      " and tax_code = 'RSSNNA85A41H501X' and customer_type = 'private'"))
                     .size(),
                 1);

        // Imports a file with one full-name column under the given default type. It captures the
        // service and the company, so its calls add to the same customers.
        const auto fullNames = [&](const QString &defaultType, const QStringList &names) {
            QList<QStringList> rows;
            for (const QString &name : names)
                rows.append({name});
            return awaitTask(service.importCustomers(company.id, defaultType, {{QStringLiteral("full_name"), 0}},
                                                     table({"Nominativo"}, rows)));
        };
        // Three forms under the default private: a comma puts the last name first, a legal form
        // such as S.r.l. makes the row a company, and "NERI Paolo" gives NERI as the last name
        // with its capitals kept.
        QCOMPARE(fullNames(QStringLiteral("private"), {"Verdi, Carlo", "Ferramenta Bianchi S.r.l.", "NERI Paolo"}).imported, 3);
        QCOMPARE(customers(company.id, QStringLiteral("first_name = 'Carlo' and last_name = 'Verdi'")).size(), 1);
        QCOMPARE(customers(company.id, QStringLiteral("company_name = 'Ferramenta Bianchi S.r.l.' and customer_type = 'company'"))
                     .size(),
                 1);
        QCOMPARE(customers(company.id, QStringLiteral("first_name = 'Paolo' and last_name = 'NERI'")).size(), 1);
        // With the default "company" a plain full name becomes the company name.
        QCOMPARE(fullNames(QStringLiteral("company"), {"Gialli, Ugo"}).imported, 1);
        // The comma that split "Verdi, Carlo" above has no effect here: the whole text is kept and
        // the first name stays null.
        QCOMPARE(customers(company.id, QStringLiteral("company_name = 'Gialli, Ugo' and first_name is null")).size(), 1);
    }

    // Stored rows are read in pages: a duplicate on the second page is still found.
    void duplicatesPastTheFirstPage()
    {
        const TestCompany company = m_backend->createCompany();
        // Fills the company in one statement with 2,100 customers whose VAT numbers run from IT1
        // to IT2100.
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, vat_number)"
                                      " select $1::uuid, 'company', 'Ditta ' || n, 'IT' || n from generate_series(1, 2100) n"),
                       {company.id});
        ImportDataService service(*company.owner.client);
        const QStringList keys{"company_name", "vat_number"};
        QList<QStringList> rows;
        // Takes stored numbers from the start, the middle and the end, plus IT2101, which is one
        // past the last. The name "Nuova" matches no stored "Ditta" name, so the VAT number alone
        // decides: 3 skipped, 1 imported.
        for (const char *vat : {"IT1", "IT1050", "IT2100", "IT2101"})
            rows.append({QStringLiteral("Nuova"), QString::fromLatin1(vat)});
        const ImportResult result =
            awaitTask(service.importCustomers(company.id, QStringLiteral("company"), columns(keys), table(keys, rows)));
        QCOMPARE(result.skipped, 3);
        QCOMPARE(result.imported, 1);
    }

    // The backend is the guard: a technician's rows are refused one by one, nothing is written.
    void technicianRowsAreRefused()
    {
        const TestCompany company = m_backend->createCompany();
        // Uses the technician's client, while the stored rows are checked through m_backend, so
        // the check does not rely on what the service reports.
        ImportDataService service(*company.technician.client);
        const QStringList keys{"company_name"};
        const ImportResult result = awaitTask(service.importCustomers(
            company.id, QStringLiteral("company"), columns(keys), table(keys, {{"Uno Srl"}, {"Due Srl"}})));
        QCOMPARE(result.imported, 0);
        QCOMPARE(result.errors.size(), 2);
        // Compares just the row prefix, so the test does not depend on the wording of the refusal.
        // The refusal must arrive as an error for each row, not as an exception that ends the
        // import.
        QVERIFY(result.errors.at(0).startsWith(QStringLiteral("Riga 2: ")));
        QVERIFY(result.errors.at(1).startsWith(QStringLiteral("Riga 3: ")));
        QVERIFY(customers(company.id).isEmpty());

        // Inserted after the check above that the company has no customers, which it would
        // otherwise break. It gives the system row below a real customer id.
        const QString customer = addCustomer(company.id, QStringLiteral("customer_type, company_name"),
                                             {QStringLiteral("company"), QStringLiteral("Alfa")});
        const QStringList systemKeys{"customer_id", "name"};
        const ImportResult systems = awaitTask(service.importSystems(
            company.id, QStringLiteral("intrusion"), columns(systemKeys), table(systemKeys, {{customer, "Centrale"}})));
        QCOMPARE(systems.errors.size(), 1);
        QVERIFY(m_backend->sql(QStringLiteral("select 1 from public.systems where company_id = $1::uuid"), {company.id}).isEmpty());
    }

    void nobodySignedIn()
    {
        // This client has not signed in. Unlike a refused row, a missing user must end the whole
        // import with an exception; reaching QFAIL means that none was thrown.
        auto client = m_backend->newClient();
        ImportDataService service(*client);
        try {
            awaitTask(service.importCustomers(QStringLiteral("00000000-0000-4000-8000-000000000000"), QStringLiteral("private"),
                                              {}, table({"A"}, {{"x"}})));
            QFAIL("an import ran without a user");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Utente non autenticato."));
        }
    }

    // Customers resolved by id, e-mail or a name held by one customer; duplicates by serial number
    // across customers or by name within one; location taken from the customer when missing.
    void systemsResolveCustomersAndSkipDuplicates()
    {
        const TestCompany company = m_backend->createCompany();
        // The e-mail is stored with spaces around it and in mixed case, so row 2 finds this
        // customer only if matching trims and ignores case.
        const QString rossi = addCustomer(company.id,
                                          QStringLiteral("customer_type, company_name, email, address, city, province, postal_code"),
                                          {QStringLiteral("company"), QStringLiteral("Rossi Impianti"), QStringLiteral(" Rossi@Example.it "),
                                           QStringLiteral("Via Roma 1"), QStringLiteral("Milano"), QStringLiteral("MI"),
                                           QStringLiteral("20100")});
        const QString other = addCustomer(company.id, QStringLiteral("customer_type, company_name"),
                                          {QStringLiteral("company"), QStringLiteral("Blu Spa")});
        // Two customers with the same name make "Verdi Srl" ambiguous, so row 4 must fail instead
        // of picking one of them.
        for (int i = 0; i < 2; ++i)
            addCustomer(company.id, QStringLiteral("customer_type, company_name"), {QStringLiteral("company"), QStringLiteral("Verdi Srl")});
        // This system serves two rules: row 3 collides with its name under the same customer, and
        // row 6 with its serial number under another customer.
        m_backend->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name, serial_number)"
                                      " values ($1::uuid, $2::uuid, 'intrusion', 'Centrale Nord', 'SN-1')"),
                       {company.id, rossi});
        ImportDataService service(*company.owner.client);
        const QStringList keys{"customer_id", "customer_email", "customer_name", "name", "system_type", "serial_number", "address"};
        // Well formed, but not the id of a customer in this company, so row 2 has to fall back to
        // its e-mail.
        const QString unknownId = QStringLiteral("3f0c2a9e-0000-4000-8000-000000000001");
        const ImportTable file = table(keys, {
            {unknownId, "ROSSI@example.it", "", "Impianto A", "Videosorveglianza IP", "", ""}, // 2: by e-mail
            {"", "", "rossi impianti", "CENTRALE NORD", "", "", ""},                          // 3: same name, same customer
            {"", "", "Verdi Srl", "Impianto V", "", "", ""},                                  // 4: shared name
            {rossi, "", "", "", "", "", ""},                                                  // 5: no name
            {other, "", "", "Altro", "", "sn-1", ""},                                         // 6: serial of another customer
            {rossi, "", "", "Impianto B", "", "SN-2", "Via Po 2"},                            // 7: own address
            {other, "", "", "Impianto B2", "", "sn-2", ""},                                   // 8: serial inside the file
            {other, "", "", "Centrale Nord", "", "", ""},                                     // 9: same name, other customer
        });
        // The type "fire" is the default for rows whose type cell is empty.
        const ImportResult result = awaitTask(service.importSystems(company.id, QStringLiteral("fire"), columns(keys), file));
        QCOMPARE(result.errors, (QStringList{"Riga 4: cliente non trovato", "Riga 5: manca il nome impianto"}));
        QCOMPARE(result.skipped, 3);
        // Rows 2, 7 and 9 are imported, rows 3, 6 and 8 are skipped, and rows 4 and 5 fail, which
        // makes 8.
        QCOMPARE(result.imported, 3);
        QCOMPARE(result.totalRows, 8);

        // Returns an empty object unless exactly one system has the name, so a missing or doubled
        // import fails the comparisons that follow.
        const auto system = [&](const QString &name) {
            const QList<QJsonObject> rows = m_backend->sql(
                QStringLiteral("select customer_id::text as customer_id, system_type, address, city, province, postal_code,"
                               " site_id, created_by::text as created_by from public.systems"
                               " where company_id = $1::uuid and name = $2"),
                {company.id, name});
            return rows.size() == 1 ? rows.first() : QJsonObject();
        };
        const QJsonObject a = system(QStringLiteral("Impianto A"));
        QCOMPARE(a.value("customer_id").toString(), rossi);
        // The free text "Videosorveglianza IP" must be recognised and stored as the type cctv, not
        // replaced by the default.
        QCOMPARE(a.value("system_type").toString(), QStringLiteral("cctv"));
        // Row 2 leaves the address empty, so address and postal code come from the customer Rossi
        // Impianti.
        QCOMPARE(a.value("address").toString(), QStringLiteral("Via Roma 1"));
        QCOMPARE(a.value("postal_code").toString(), QStringLiteral("20100"));
        QCOMPARE(a.value("created_by").toString(), company.owner.user.id);
        QVERIFY(a.value("site_id").isNull());
        const QJsonObject b = system(QStringLiteral("Impianto B"));
        QCOMPARE(b.value("system_type").toString(), QStringLiteral("fire"));
        QCOMPARE(b.value("address").toString(), QStringLiteral("Via Po 2"));
        // Row 7 has its own address but no city column, so the city comes from the customer while
        // "Via Po 2" stays: the fields are filled one by one.
        QCOMPARE(b.value("city").toString(), QStringLiteral("Milano"));
        // Asks by customer instead of using the lambda above, because the company now holds two
        // systems called Centrale Nord and the lambda would return an empty object.
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from public.systems where company_id = $1::uuid and customer_id = $2::uuid"
                                               " and name = 'Centrale Nord'"), {company.id, other}).size(), 1);
    }
};

MORVANE_TEST_GUILESS_MAIN(ImportBackendTest)
#include "import_backend_test.moc"
