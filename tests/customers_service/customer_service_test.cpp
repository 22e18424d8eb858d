/*
 * Drives the customer service through clients signed in with different roles, and checks both what
 * the service returns and what direct SQL finds in the tables afterwards. The backend is created
 * once before the tests, and the functions work in companies of their own, so rows left by one do
 * not disturb the counts of another. Small helpers build arguments that a test then alters in a
 * few places, fill a company in bulk without the service, and read back the audit log. Where the
 * traffic itself matters, a forwarding gateway between client and backend records it.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/customers/customer_service.h"
#include "support/await.h"
#include "support/forwarding_gateway.h"
#include "support/shared_company.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace {

// Sets only the company, the type and the two names; everything else keeps the defaults of
// CreateArgs. The tests use the result unaltered where a plain creation is enough, so it has to
// remain acceptable to the service as it stands.
CustomerService::CreateArgs personArgs(const QString &companyId, const QString &lastName)
{
    CustomerService::CreateArgs args;
    args.companyId = companyId;
    args.customerType = QStringLiteral("private");
    args.firstName = QStringLiteral("Mario");
    args.lastName = lastName;
    return args;
}

// Turns a stored record into an edit that changes nothing, so that a test shows only the
// differences it sets itself. The assistance contract's type, start date and fee are not copied,
// and neither are the rental and data-SIM steps: left unset, they mean "keep what is stored".
// Anyone adding an editable text to UpdateArgs has to copy it here too, or the edits of these
// tests would no longer describe an unchanged record.
CustomerService::UpdateArgs unchanged(const Customer &customer)
{
    CustomerService::UpdateArgs args{{}, customer}; // fields filled in below
    // An absent value is handed over as an empty text. The service has to treat the two as equal:
    // a person created without an email gets an empty one here, and
    // updateCustomer_reportsChangedFields still expects an empty list of changes.
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    args.customerType = customer.customerType();
    args.firstName = text(customer.firstName());
    args.lastName = text(customer.lastName());
    args.companyName = text(customer.companyName());
    args.taxCode = text(customer.taxCode());
    args.vatNumber = text(customer.vatNumber());
    args.email = text(customer.email());
    args.phone = text(customer.phone());
    args.mobile = text(customer.mobile());
    args.address = text(customer.address());
    args.city = text(customer.city());
    args.province = text(customer.province());
    args.postalCode = text(customer.postalCode());
    args.country = text(customer.country());
    args.notes = text(customer.notes());
    args.hasAssistanceContract = customer.hasAssistanceContract();
    return args;
}

// Passes everything on to the local backend and keeps what went to and came from `customers`
// (targets: the table's reads; answers: those and the edit's procedure).
class CustomerTrafficGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    QList<QByteArray> targets;
    QList<QByteArray> answers;

protected:
    // Returning nullopt lets the request go on to the backend. The match is on the path's
    // beginning and ignores the HTTP method, so a direct write to the table would be recorded here
    // as well and would raise the count that readsNameTheRecordColumnsOnly checks.
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        if (target.startsWith("/rest/v1/customers"))
            targets.append(target);
        return std::nullopt;
    }
    // The body is copied and the answer goes on to the client unaltered. The procedure's path does
    // not begin with the table's path and needs its own condition, which is why one listing and
    // one edit leave one target but two answers.
    void rework(const QByteArray &target, Answer &answer) override
    {
        if (target.startsWith("/rest/v1/customers") || target.startsWith("/rest/v1/rpc/update_customer_with_rental"))
            answers.append(answer.body);
    }
};

} // namespace

// The customer service against the local backend: paging, creation with and
// without rental contract, updates and their audit, the permanent deletion and
// the backend's refusals.
class CustomerServiceTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that it is built in initTestCase, where an error can be reported as a
    // test failure, and not while the test object itself is being constructed.
    std::unique_ptr<TestBackend> m_backend;
    SharedCompany m_rowsCompany;

    // Inserts all rows with one statement and without the service. Row g is named "Cliente g" and
    // dated g seconds before now(), which stays constant within the statement: with a count of 3
    // the rows are 1, 2 and 3 seconds old and "Cliente 1" is the newest. The paging test relies on
    // this link between name and age, and the deletion test finds its customer by the name.
    QString insertCustomers(const QString &companyId, int count, bool active = true)
    {
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, last_name, active, created_at)"
                                      " select $1::uuid, 'private', 'Cliente ' || g, $3::boolean,"
                                      " now() - (g || ' seconds')::interval from generate_series(1, $2::int) g"),
                       {companyId, QString::number(count), active ? QStringLiteral("true") : QStringLiteral("false")});
        return companyId;
    }

    // Reads one kind of audit entry of one company, oldest first, so index 0 is the earliest
    // operation. It goes through SQL rather than a member's client, so the result does not depend
    // on what a role may read in the log.
    QList<QJsonObject> auditRows(const QString &companyId, const QString &eventType)
    {
        return m_backend->sql(QStringLiteral("select entity_id::text as entity_id, entity_label, metadata from public.audit_events"
                                             " where company_id = $1::uuid and event_type = $2 order by created_at"),
                              {companyId, eventType});
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them has to
        // check m_backend for null. The error text goes into the failure message, since it is the
        // only hint at why the backend could not be used.
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void getCustomers_readsEveryPageNewestFirst()
    {
        TestCompany company = m_backend->createCompany();
        insertCustomers(company.id, 2345);
        // These inactive rows and the three of the other company must not appear: the list has
        // exactly the 2345 active customers of the company. That many rows need three pages of
        // 1000, the last one with 345.
        insertCustomers(company.id, 7, false);
        TestCompany other = m_backend->createCompany();
        insertCustomers(other.id, 3);

        // The reader is a technician, who may not create or edit customers, as later tests show.
        // Listing needs no more than membership in the company.
        CustomerService service(*company.technician.client);
        const QList<Customer> customers = awaitTask(service.getCustomers(company.id), 60000);
        QCOMPARE(customers.size(), 2345);
        QSet<QString> ids;
        for (const Customer &customer : customers) {
            ids.insert(customer.id());
            QCOMPARE(customer.companyId(), company.id);
        }
        QCOMPARE(ids.size(), 2345); // no row twice across page borders
        // created_at falls with g: newest first means 1, 2, 3 ... 2345
        QCOMPARE(customers.first().displayName(), QStringLiteral("Cliente 1"));
        // Indexes 999 and 1000 lie on either side of the first page border. A page that started
        // one row too late or too early would put the wrong customer here, even if the total were
        // right.
        QCOMPARE(customers.at(999).displayName(), QStringLiteral("Cliente 1000"));
        QCOMPARE(customers.at(1000).displayName(), QStringLiteral("Cliente 1001"));
        QCOMPARE(customers.last().displayName(), QStringLiteral("Cliente 2345"));

        TestCompany empty = m_backend->createCompany();
        CustomerService emptyService(*empty.owner.client);
        // Having nothing to read is an empty list and not an error, both for a company without
        // customers and for a reader from elsewhere.
        QVERIFY(awaitTask(emptyService.getCustomers(empty.id)).isEmpty());
        // Another company's member reads nothing of this company.
        CustomerService outsider(*other.owner.client);
        QVERIFY(awaitTask(outsider.getCustomers(company.id)).isEmpty());
    }

    // Rows of one creation instant (an import) follow their id, so page borders cut one order.
    void getCustomers_sameInstantPagesByIdentity()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, last_name, created_at)"
                                      " select $1::uuid, 'private', 'Import ' || g, timestamptz '2026-03-01 10:00+00'"
                                      " from generate_series(1, 1500) g"),
                       {company.id});
        CustomerService service(*company.owner.client);
        const QList<Customer> customers = awaitTask(service.getCustomers(company.id), 60000);
        QCOMPARE(customers.size(), 1500);
        QStringList ids;
        for (const Customer &customer : customers)
            ids.append(customer.id());
        // The ids are compared as texts although the backend orders uuid values. Both orders
        // agree, because PostgreSQL writes uuids in lower-case hexadecimal with hyphens at fixed
        // places, and the digits sort before the letters.
        QStringList sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(ids, sorted);
        // The order check alone would accept a row delivered twice, since equal ids stand next to
        // each other in a sorted list. As the total is already known to be 1500, a repeated row
        // would also mean that another one was lost at a page border.
        sorted.removeDuplicates();
        QCOMPARE(sorted.size(), 1500);
    }

    void createCustomer_withoutRental_writesNormalisedRow()
    {
        TestCompany company = m_backend->createCompany();
        CustomerService service(*company.admin.client);
        CustomerService::CreateArgs args = personArgs(company.id, QStringLiteral("  Rossi "));
        // The tax code loses inner as well as outer blanks and is put in capitals. The VAT number
        // loses blanks, dots and hyphens but keeps its prefix, so "IT 123.456-789 01" is stored as
        // "IT12345678901". Names and city are only trimmed at the ends, and a text of blanks, like
        // the email below, is stored as null.
        args.taxCode = QStringLiteral(" rss mra 80a01 h501u ");
        args.vatNumber = QStringLiteral("IT 123.456-789 01");
        args.email = QStringLiteral("   ");
        args.city = QStringLiteral(" Milano ");
        // The switch decides over the details: with hasDataSim off, the phone and PIN given here
        // must not reach the row. The assistance fields below follow the same rule, so values left
        // over in a form after unticking the box are neither stored nor, as the negative fee
        // shows, validated.
        args.hasDataSim = false;
        args.dataSimPhone = QStringLiteral("3331234567");
        args.dataSimPin = QStringLiteral("1234");
        args.hasAssistanceContract = false;
        args.assistanceContractType = QStringLiteral("Full");
        args.assistanceContractAnnualFee = -5; // not checked without a contract
        const Customer created = awaitTask(service.createCustomer(args));

        QCOMPARE(created.lastName(), std::optional<QString>(QStringLiteral("Rossi")));
        QCOMPARE(created.taxCode(), std::optional<QString>(QStringLiteral("RSSMRA80A01H501U")));
        QCOMPARE(created.vatNumber(), std::optional<QString>(QStringLiteral("IT12345678901")));
        QVERIFY(!created.email());
        QVERIFY(!created.assistanceContractType());
        QVERIFY(!created.assistanceContractAnnualFee());
        // The row is read with SQL because a member's client cannot read the PIN column, as
        // simSecretsReachEditorsOnly verifies. The count of contracts comes in the same query and
        // must be 0, as no rental was asked for.
        const QJsonObject row = m_backend->sql(QStringLiteral("select created_by::text as created_by, data_sim_phone, data_sim_pin,"
                                                              " (select count(*) from public.rental_contracts r where r.customer_id = c.id) as rentals"
                                                              " from public.customers c where id = $1::uuid"),
                                               {created.id()}).value(0);
        QCOMPARE(row.value(QLatin1String("created_by")).toString(), company.admin.user.id);
        QVERIFY(row.value(QLatin1String("data_sim_phone")).isNull());
        QVERIFY(row.value(QLatin1String("data_sim_pin")).isNull());
        QCOMPARE(row.value(QLatin1String("rentals")).toInt(), 0);
        // One creation writes exactly one entry, and it has to point to the customer that was
        // returned to the caller.
        const QList<QJsonObject> audit = auditRows(company.id, QStringLiteral("customer.create"));
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.first().value(QLatin1String("entity_id")).toString(), created.id());
    }

    void createCustomer_withRentalAndContract()
    {
        TestCompany company = m_backend->createCompany();
        CustomerService service(*company.owner.client);
        CustomerService::CreateArgs args = personArgs(company.id, QStringLiteral("Verdi"));
        args.hasRentalContract = true;
        args.hasAssistanceContract = true;
        args.assistanceContractType = QStringLiteral(" Completo ");
        // The time of day must not matter: the contract date has to come back as 1 March, not
        // shifted to a neighbouring day by the 15:30 or by a time zone conversion.
        args.assistanceContractStartDate = QDateTime(QDate(2024, 3, 1), QTime(15, 30));
        args.assistanceContractAnnualFee = 1200.5;
        args.hasDataSim = true;
        args.dataSimPhone = QStringLiteral(" 3331234567 ");
        // Trimming leaves nothing of this text, so the PUK is stored as null although the SIM is
        // switched on, while the phone above only loses its outer blanks.
        args.dataSimPuk = QStringLiteral("  ");
        const Customer created = awaitTask(service.createCustomer(args));
        QCOMPARE(created.assistanceContractType(), std::optional<QString>(QStringLiteral("Completo")));
        QCOMPARE(created.assistanceContractStartDate()->date(), QDate(2024, 3, 1));
        QCOMPARE(*created.assistanceContractAnnualFee(), 1200.5);

        // The inner join makes the contract a condition of the result. Had the creation written
        // the customer without its rental, the query would give no row, value(0) an empty object,
        // and the status check below would fail.
        const QJsonObject row = m_backend->sql(QStringLiteral("select c.data_sim_phone, c.data_sim_puk, r.status, r.title, r.contract_year,"
                                                              " r.created_by::text as rental_by from public.customers c"
                                                              " join public.rental_contracts r on r.customer_id = c.id where c.id = $1::uuid"),
                                               {created.id()}).value(0);
        QCOMPARE(row.value(QLatin1String("data_sim_phone")).toString(), QStringLiteral("3331234567"));
        QVERIFY(row.value(QLatin1String("data_sim_puk")).isNull());
        QCOMPARE(row.value(QLatin1String("status")).toString(), QStringLiteral("active"));
        // The arguments carry nothing but the flag for the rental. Title, status and year are
        // filled in along the way, and the author is the user who made the call.
        QCOMPARE(row.value(QLatin1String("title")).toString(), QStringLiteral("Contratto di noleggio"));
        QCOMPARE(row.value(QLatin1String("contract_year")).toInt(), QDate::currentDate().year());
        QCOMPARE(row.value(QLatin1String("rental_by")).toString(), company.owner.user.id);

        // The author is the caller, whatever the request names.
        const QJsonObject spoofed{{QStringLiteral("company_id"), company.id},
                                  {QStringLiteral("customer_type"), QStringLiteral("private")},
                                  {QStringLiteral("created_by"), company.admin.user.id}};
        // The procedure is called directly, so the foreign author reaches it exactly as written
        // here and is not filtered by the service.
        const QJsonObject params{{QStringLiteral("p_customer"), spoofed}, {QStringLiteral("p_has_rental"), false}};
        const QJsonObject answer =
            awaitTask(company.owner.client->rpc(QStringLiteral("create_customer_with_rental"), params).execute()).toObject();
        QCOMPARE(answer.value(QLatin1String("created_by")).toString(), company.owner.user.id);
    }

    void createCustomer_validationFailsBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("hasType");
        QTest::addColumn<bool>("hasDate");
        // A double column cannot be left empty, so NaN stands for "no fee given". It equals
        // nothing, itself included, and has to be recognised with qIsNaN; the infinite row is a
        // real input and not a second marker.
        QTest::addColumn<double>("fee"); // NaN: none
        QTest::addColumn<QString>("message");
        const QString feeMessage = QStringLiteral("Il canone deve essere positivo o zero, con massimo due decimali.");
        // The four fee rows have both type and date, so the fee is the only thing to object to.
        // The accepted range shown by the tests starts at zero, allows two decimals and ends below
        // 10000000000.
        QTest::newRow("three decimals") << true << true << 1200.555 << feeMessage;
        QTest::newRow("negative") << true << true << -1.0 << feeMessage;
        QTest::newRow("too large") << true << true << 10000000000.0 << feeMessage;
        QTest::newRow("infinite") << true << true << qInf() << feeMessage;
        // The other values of this row and the next are acceptable or absent, so each message can
        // only come from the one field that is left out. The last row also shows that a contract
        // without a date is refused even when no fee is given.
        QTest::newRow("no type") << false << true << 10.0 << QStringLiteral("Inserisci il tipo di contratto di assistenza.");
        QTest::newRow("no date") << true << false << qQNaN() << QStringLiteral("Inserisci la data di inizio del contratto.");
    }

    void createCustomer_validationFailsBeforeAnyRequest()
    {
        QFETCH(bool, hasType);
        QFETCH(bool, hasDate);
        QFETCH(double, fee);
        QFETCH(QString, message);
        // Every row is refused before it writes: one company serves them all.
        const TestCompany &company = m_rowsCompany.forThisFunction(*m_backend);
        CustomerService service(*company.owner.client);
        CustomerService::CreateArgs args = personArgs(company.id, QStringLiteral("Bianchi"));
        args.hasAssistanceContract = true;
        if (hasType)
            args.assistanceContractType = QStringLiteral("Base");
        if (hasDate)
            args.assistanceContractStartDate = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        if (!qIsNaN(fee))
            args.assistanceContractAnnualFee = fee;
        // The exception is caught by hand because its text matters and not just its type: the
        // message is what tells the three rules apart. QFAIL leaves the function if the creation
        // goes through, so the count below is reached only after a refusal.
        try {
            awaitTask(service.createCustomer(args));
            QFAIL("the invalid contract was accepted");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), message);
        }
        // The company is shared by the rows, so a customer written by one of them would stay and
        // make this count fail in the following ones as well.
        QCOMPARE(m_backend->sql(QStringLiteral("select count(*) as n from public.customers where company_id = $1::uuid"), {company.id})
                     .value(0).value(QLatin1String("n")).toInt(), 0);
    }

    void writesWithoutEditRightAreRefusedByTheBackend()
    {
        TestCompany company = m_backend->createCompany();
        CustomerService ownerService(*company.owner.client);
        const Customer existing =
            awaitTask(ownerService.createCustomer(personArgs(company.id, QStringLiteral("Gialli"))));

        CustomerService technician(*company.technician.client);
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(technician.createCustomer(
                                                         personArgs(company.id, QStringLiteral("Abusivo")))));
        // The technician starts from the record the owner created, so the edit itself is well
        // formed and only the caller's role stands against it.
        CustomerService::UpdateArgs update = unchanged(existing);
        update.lastName = QStringLiteral("Cambiato");
        QVERIFY_THROWS_EXCEPTION(BackendException, awaitTask(technician.updateCustomer(update)));
        // Straight table writes are refused too, whatever the client sends.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.technician.client->from(QStringLiteral("customers"))
                                               .insert(QJsonObject{{QStringLiteral("company_id"), company.id},
                                                                   {QStringLiteral("customer_type"), QStringLiteral("private")}})
                                               .execute()));
        // A member of another company cannot create into this one.
        TestCompany other = m_backend->createCompany();
        CustomerService outsider(*other.owner.client);
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(outsider.createCustomer(personArgs(company.id, QStringLiteral("Intruso")))));
        // Even an editor cannot delete rows directly: only the procedure deletes.
        awaitTask(company.owner.client->from(QStringLiteral("customers")).remove().eq(QStringLiteral("id"), existing.id()).execute());

        // The direct delete above does not raise an error: it simply affects no row, so its
        // success proves nothing and the table has to be looked at. The count of 1 shows that the
        // customer survived and that none of the three refused creations left a row; the name
        // shows that the edit did not go through.
        const QJsonObject row = m_backend->sql(QStringLiteral("select last_name, (select count(*) from public.customers"
                                                              " where company_id = $1::uuid) as n from public.customers where id = $2::uuid"),
                                               {company.id, existing.id()}).value(0);
        QCOMPARE(row.value(QLatin1String("last_name")).toString(), QStringLiteral("Gialli"));
        QCOMPARE(row.value(QLatin1String("n")).toInt(), 1);
    }

    // A customer read names its columns: never `*`, never the data-SIM PIN and PUK, and still
    // every column the record carries, so the pages built from a listed customer lose nothing.
    void readsNameTheRecordColumnsOnly()
    {
        TestCompany company = m_backend->createCompany();
        // Fills the columns of the record, and the PIN and PUK besides, with recognisable values.
        // A column left empty here could not be missed later: absent in the listed record and
        // absent in the full row would compare as equal. A new column of the record therefore
        // belongs in this statement too.
        const QString id = m_backend->sql(
            QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name, company_name,"
                           " tax_code, vat_number, email, phone, mobile, address, city, province, postal_code, country,"
                           " has_assistance_contract, assistance_contract_type, assistance_contract_start_date,"
                           " assistance_contract_annual_fee, notes, has_data_sim, data_sim_phone, data_sim_pin,"
                           " data_sim_puk, data_sim_serial)"
                           " values ($1::uuid, 'company', 'Anna', 'Riva', 'Riva Srl', 'RVINNA80A41F205X', 'IT01234567890',"
                           " 'anna@riva.it', '011 555', '333 555', 'Via Po 1', 'Torino', 'TO', '10100', 'Italia',"
                           " true, 'Full', '2024-03-01', 1200.50, 'Cancello sul retro', true, '3470001112', '73915',"
                           " '26481537', 'SER-9')"
                           " returning id::text as id"),
            {company.id}).first().value(QLatin1String("id")).toString();

        // Declared before the client, so it is destroyed after it and exists for as long as the
        // client may send something. The client gets the gateway's address in place of the
        // backend's, while m_backend keeps its direct connection, so the set-up and checking
        // queries do not show up in the recording.
        CustomerTrafficGateway gateway(m_backend->url());
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        // The sign-in passes through the gateway as well but does not touch the customers path, so
        // it leaves the counts below alone.
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        CustomerService service(client);
        const QList<Customer> listed = awaitTask(service.getCustomers(company.id));
        QCOMPARE(listed.size(), 1);
        // The listed customer goes straight back as an unchanged edit. The record returned by the
        // update must equal the listed one, which would fail if either path dropped a column.
        const Customer updated = awaitTask(service.updateCustomer(unchanged(listed.first())));

        QCOMPARE(gateway.targets.size(), 1); // the list page; the update is a procedure
        for (const QByteArray &target : std::as_const(gateway.targets)) {
            // The recorded target is still percent-encoded. It is decoded first so that the commas
            // of the select list appear as commas and can be used to split it into column names.
            const QUrlQuery query(QUrl::fromEncoded(target).query(QUrl::FullyDecoded));
            const QStringList columns = query.queryItemValue(QStringLiteral("select")).split(QLatin1Char(','));
            QVERIFY2(!columns.isEmpty() && !columns.contains(QStringLiteral("*")), target.constData());
            QVERIFY2(!columns.contains(QStringLiteral("data_sim_pin")), target.constData());
            QVERIFY2(!columns.contains(QStringLiteral("data_sim_puk")), target.constData());
        }
        QCOMPARE(gateway.answers.size(), 2); // the list page and the update
        for (const QByteArray &answer : std::as_const(gateway.answers)) {
            // Makes sure that the body really describes the customer. Without this, an empty
            // answer would pass the next check just because it contains nothing at all.
            QVERIFY2(answer.contains("Riva Srl"), answer.constData());
            // The search is for the values and not for the column names, so a PIN or PUK delivered
            // under another key would be noticed too.
            QVERIFY2(!answer.contains("73915") && !answer.contains("26481537"), answer.constData());
        }

        // The same record as one built from the whole row.
        const Customer whole = Customer::fromMap(
            m_backend->sql(QStringLiteral("select c.* from public.customers c where c.id = $1::uuid"), {id}).first());
        // The reference is built from all columns. If the service's select list lost one that the
        // record reads, the listed customer would have that field empty and the comparison would
        // fail.
        QCOMPARE(listed.first(), whole);
        QCOMPARE(updated, whole);
        // Two records that both lack a field are equal, so the comparison is worth something only
        // if the reference is filled. Three optional fields are checked here for that reason.
        QVERIFY(whole.notes() && whole.assistanceContractAnnualFee() && whole.assistanceContractStartDate());
    }

    void updateCustomer_reportsChangedFields()
    {
        TestCompany company = m_backend->createCompany();
        CustomerService service(*company.owner.client);
        CustomerService::CreateArgs create = personArgs(company.id, QStringLiteral("Neri"));
        create.taxCode = QStringLiteral("NRELCU80A01F205X");
        create.hasAssistanceContract = true;
        create.assistanceContractType = QStringLiteral("Base");
        create.assistanceContractStartDate = QDateTime(QDate(2023, 5, 2), QTime(0, 0));
        create.assistanceContractAnnualFee = 300;
        const Customer existing = awaitTask(service.createCustomer(create));

        // Nothing changed: the row is written and the entry lists no field; the
        // stored fee is validated again and kept.
        CustomerService::UpdateArgs same = unchanged(existing);
        // The outer blanks are removed before the comparison with the stored name, so this still
        // counts as no change.
        same.firstName = QStringLiteral("  Mario  ");
        const Customer kept = awaitTask(service.updateCustomer(same));
        QCOMPARE(*kept.assistanceContractAnnualFee(), 300.0);

        CustomerService::UpdateArgs changes = unchanged(kept);
        changes.taxCode = QStringLiteral("nrelcu80a01f205x "); // same after normalising
        changes.city = QStringLiteral("Torino");
        changes.customerType = QStringLiteral("company");
        changes.companyName = QStringLiteral("Neri Spa");
        // Clearing needs a flag of its own, because an edit without a fee means "keep it": the
        // edit above set none and the 300 stayed.
        changes.clearAnnualFee = true;
        // The type of the assistance contract is not mentioned in this edit and stays "Base", so
        // the new date alone is accepted and only the date and the fee appear in the log.
        changes.assistanceContractStartDate = QDateTime(QDate(2024, 1, 15), QTime(9, 0));
        const Customer updated = awaitTask(service.updateCustomer(changes));
        QVERIFY(!updated.assistanceContractAnnualFee());
        QCOMPARE(updated.assistanceContractStartDate()->date(), QDate(2024, 1, 15));
        QCOMPARE(updated.displayName(), QStringLiteral("Neri Spa"));

        const QList<QJsonObject> audit = auditRows(company.id, QStringLiteral("customer.updated"));
        QCOMPARE(audit.size(), 2);
        // Pulls the field names out of the entry's metadata as a plain list, so that it can be
        // compared with a QStringList in one step.
        const auto fields = [](const QJsonObject &entry) {
            QStringList list;
            for (const QJsonValue &value : entry.value(QLatin1String("metadata")).toObject().value(QLatin1String("changed_fields")).toArray())
                list.append(value.toString());
            return list;
        };
        QCOMPARE(fields(audit.at(0)), QStringList());
        // The lists are compared in order, so the sequence of the names belongs to the
        // expectation. The tax code is absent because it equals the stored one once normalised,
        // and the last name because the edit did not alter it.
        QCOMPARE(fields(audit.at(1)), (QStringList{QStringLiteral("assistance_contract_annual_fee"), QStringLiteral("customer_type"),
                                                   QStringLiteral("company_name"), QStringLiteral("city"),
                                                   QStringLiteral("assistance_contract_start_date")}));
        // The label comes from the state after the edit: the customer was a private person called
        // Neri and has just become a company.
        QCOMPARE(audit.at(1).value(QLatin1String("entity_label")).toString(), QStringLiteral("Neri Spa"));
    }

    // The edit writes master data, data SIM and rental contract in one transaction: a failure at
    // any step, forced by a trigger on this company's rows only, leaves all three as they were.
    void updateCustomer_allOrNothing_data()
    {
        // The text is placed unaltered into "create trigger ... before", so it must be a valid
        // event followed by "on" and the table. The table has to remain the last word, since the
        // cleanup cuts it out from there.
        QTest::addColumn<QString>("failingWrite"); // the trigger's event and table
        QTest::addColumn<bool>("rentalOn");        // the edit starts a contract, or ends the running one
        QTest::newRow("master data") << "update of last_name on public.customers" << true;
        QTest::newRow("data SIM") << "update of data_sim_phone on public.customers" << true;
        QTest::newRow("contract started") << "insert on public.rental_contracts" << true;
        // Ending a contract updates its row rather than inserting one, so this case needs a
        // contract that is already running and an edit that switches it off.
        QTest::newRow("contract ended") << "update on public.rental_contracts" << false;
    }

    void updateCustomer_allOrNothing()
    {
        QFETCH(QString, failingWrite);
        QFETCH(bool, rentalOn);
        TestCompany company = m_backend->createCompany();
        CustomerService service(*company.owner.client);
        const Customer existing = awaitTask(service.createCustomer(personArgs(company.id, QStringLiteral("Prima"))));
        // The plain creation above makes no contract, so the running one is added with SQL. It
        // must exist before the first snapshot and before the trigger.
        if (!rentalOn)
            m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status)"
                                          " values ($1::uuid, $2::uuid, 'active')"),
                           {company.id, existing.id()});
        // Takes the three parts of the edit in one snapshot. The contracts are joined into a text
        // of their states: null without any, "active" with a running one. A contract started or
        // ended by mistake would therefore change the snapshot just as a changed name or SIM
        // would.
        const auto stored = [&] {
            return m_backend->sql(QStringLiteral("select last_name, has_data_sim, data_sim_phone, data_sim_pin,"
                                                 " (select string_agg(status, ',' order by created_at) from public.rental_contracts r"
                                                 "  where r.customer_id = c.id) as rentals"
                                                 " from public.customers c where c.id = $1::uuid"),
                                  {existing.id()}).value(0);
        };
        const QJsonObject before = stored();

        // Functions share one schema, so a fixed name could collide with the one of another row or
        // of a run that ended before its cleanup.
        const QString name = TestBackend::uniqueName(QStringLiteral("fail_edit"));
        // A trigger fires for the rows of every company in the table. The function raises only if
        // the row's company equals the trigger's first argument and otherwise returns the row
        // unchanged, so other companies can still be written to.
        m_backend->sql(QStringLiteral("create function public.%1() returns trigger language plpgsql as $$"
                                      " begin if new.company_id::text = tg_argv[0] then raise exception 'forced failure'; end if;"
                                      " return new; end $$").arg(name));
        // The values are put into the text because PostgreSQL takes no bound parameters in this
        // kind of statement, and trigger arguments have to be string literals. The names and ids
        // come from the test itself.
        m_backend->sql(QStringLiteral("create trigger %1 before %2 for each row execute function public.%1('%3')")
                           .arg(name, failingWrite, company.id));
        // Runs on every way out of the function, including the early return of a failed check, so
        // the trigger does not stay behind on a shared table. The trigger is dropped before the
        // function, because PostgreSQL refuses to drop a function that a trigger still uses.
        const auto dropTrigger = qScopeGuard([&] {
            // Takes the last word of the event: "update of last_name on public.customers" gives
            // "public.customers".
            const QString table = failingWrite.section(QLatin1Char(' '), -1);
            m_backend->sql(QStringLiteral("drop trigger %1 on %2").arg(name, table));
            m_backend->sql(QStringLiteral("drop function public.%1()").arg(name));
        });

        CustomerService::UpdateArgs update = unchanged(existing);
        update.lastName = QStringLiteral("Dopo");
        update.rentalContract = rentalOn;
        // The edit always asks for all three parts, whichever of them the trigger blocks. That way
        // there is something to roll back or to hold back in each row.
        update.dataSim = CustomerService::DataSim{true, QStringLiteral("3470001112"), QStringLiteral("1234"),
                                                  QStringLiteral("5678"), QStringLiteral("SER-1")};
        QVERIFY_THROWS_EXCEPTION(BackendException, awaitTask(service.updateCustomer(update)));
        QCOMPARE(stored(), before);
        // The audit entry belongs to the same outcome: an edit that failed must not be logged as
        // done.
        QVERIFY(auditRows(company.id, QStringLiteral("customer.updated")).isEmpty());
    }

    // What the edit writes when every step goes through, and what it leaves alone when a step
    // is not asked for (its reading failed in the dialog).
    void updateCustomer_writesSimAndRentalWhenGiven()
    {
        TestCompany company = m_backend->createCompany();
        CustomerService service(*company.owner.client);
        const Customer existing = awaitTask(service.createCustomer(personArgs(company.id, QStringLiteral("Sim"))));
        // Each contract is written as state, year and author with colons between, and several
        // contracts are separated by commas. One text thus shows how many contracts there are and
        // what each one holds. The customer's name is left out, so an edit of the name alone does
        // not change the result.
        const auto stored = [&] {
            return m_backend->sql(QStringLiteral("select has_data_sim, data_sim_phone, data_sim_pin, data_sim_puk, data_sim_serial,"
                                                 " (select string_agg(status || ':' || contract_year || ':' || created_by, ','"
                                                 "  order by created_at) from public.rental_contracts r where r.customer_id = c.id) as rentals"
                                                 " from public.customers c where c.id = $1::uuid"),
                                  {existing.id()}).value(0);
        };

        CustomerService::UpdateArgs on = unchanged(existing);
        on.rentalContract = true;
        on.dataSim = CustomerService::DataSim{true, QStringLiteral(" 347 "), QStringLiteral("1234"), QString(), QStringLiteral("S1")};
        awaitTask(service.updateCustomer(on));
        // If the second edit started another contract, the text of contracts would hold two
        // entries with a comma and differ from the single one expected below.
        awaitTask(service.updateCustomer(on)); // a running contract is not started twice
        QJsonObject row = stored();
        QCOMPARE(row.value(QLatin1String("has_data_sim")).toBool(), true);
        QCOMPARE(row.value(QLatin1String("data_sim_phone")).toString(), QStringLiteral("347"));
        QCOMPARE(row.value(QLatin1String("data_sim_pin")).toString(), QStringLiteral("1234"));
        // The empty PUK given above is stored as null, not as an empty text, and the phone has
        // lost its outer blanks.
        QVERIFY(row.value(QLatin1String("data_sim_puk")).isNull());
        const QString started = QStringLiteral("active:%1:%2").arg(QDate::currentDate().year()).arg(company.owner.user.id);
        QCOMPARE(row.value(QLatin1String("rentals")).toString(), started);
        QVERIFY(awaitTask(service.hasActiveRentalContract(company.id, existing.id())));
        // Reads the PIN through the service as an editor, which is the way the values come back
        // after being stored. Ordinary customer records do not carry them.
        const CustomerService::DataSim sim = awaitTask(service.getDataSim(company.id, existing.id()));
        QVERIFY(sim.hasDataSim);
        QCOMPARE(sim.pin, QStringLiteral("1234"));

        // Neither step asked for: both stay as they are.
        CustomerService::UpdateArgs untouched = unchanged(existing);
        untouched.lastName = QStringLiteral("Solo anagrafica");
        awaitTask(service.updateCustomer(untouched));
        // The row was read after the two earlier edits and must be identical now, PIN and contract
        // included.
        QCOMPARE(stored(), row);

        // Switched off: the SIM keeps none of its texts, the contract ends.
        CustomerService::UpdateArgs off = unchanged(existing);
        off.rentalContract = false;
        // The old phone and PIN are still passed along, as a form might do, and must be discarded
        // because the switch is off.
        off.dataSim = CustomerService::DataSim{false, QStringLiteral("347"), QStringLiteral("1234"), QString(), QString()};
        awaitTask(service.updateCustomer(off));
        row = stored();
        QCOMPARE(row.value(QLatin1String("has_data_sim")).toBool(), false);
        QVERIFY(row.value(QLatin1String("data_sim_phone")).isNull() && row.value(QLatin1String("data_sim_pin")).isNull());
        // Ending a contract changes its state only: year and author stay, and the row is kept. The
        // copy is needed because replace works in place and started is const.
        QCOMPARE(row.value(QLatin1String("rentals")).toString(), QString(started).replace(QLatin1String("active"), QLatin1String("inactive")));
        QVERIFY(!awaitTask(service.hasActiveRentalContract(company.id, existing.id())));
    }

    // The procedure is the guard: a member without the edit right, another company's editor, and
    // an editor naming another company's customer under its own company change nothing.
    void updateCustomer_refusedOutsideTheEditRight()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        CustomerService owner(*company.owner.client);
        const Customer existing = awaitTask(owner.createCustomer(personArgs(company.id, QStringLiteral("Protetto"))));
        // The edit asks for a new name, a contract and a SIM at once, so each part would leave its
        // own trace if a refused call had written something before it stopped.
        CustomerService::UpdateArgs update = unchanged(existing);
        update.lastName = QStringLiteral("Cambiato");
        update.rentalContract = true;
        update.dataSim = CustomerService::DataSim{true, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};

        CustomerService technician(*company.technician.client);
        CustomerService outsider(*other.owner.client);
        QVERIFY_THROWS_EXCEPTION(BackendException, awaitTask(technician.updateCustomer(update)));
        QVERIFY_THROWS_EXCEPTION(BackendException, awaitTask(outsider.updateCustomer(update)));
        // The caller is an owner and names the company it really owns, so the check of its role
        // has nothing to object to. What has to stop the call is that the customer does not belong
        // to that company. The request is built by hand to pair the two ids.
        const QJsonObject params{{QStringLiteral("p_company_id"), other.id},
                                 {QStringLiteral("p_customer_id"), existing.id()},
                                 {QStringLiteral("p_customer"), QJsonObject{{QStringLiteral("customer_type"), QStringLiteral("private")},
                                                                            {QStringLiteral("last_name"), QStringLiteral("Preso")}}},
                                 {QStringLiteral("p_has_rental"), true},
                                 {QStringLiteral("p_data_sim"), QJsonObject{{QStringLiteral("has_data_sim"), true}}},
                                 {QStringLiteral("p_contract_year"), 2020}};
        QVERIFY_THROWS_EXCEPTION(BackendException,
                                 awaitTask(other.owner.client->rpc(QStringLiteral("update_customer_with_rental"), params).execute()));

        // One row covers all three refused calls: the name is the original one, the SIM is still
        // off and no contract was added.
        const QJsonObject row = m_backend->sql(QStringLiteral("select last_name, has_data_sim, (select count(*) from public.rental_contracts r"
                                                              " where r.customer_id = c.id) as rentals from public.customers c where c.id = $1::uuid"),
                                               {existing.id()}).value(0);
        QCOMPARE(row.value(QLatin1String("last_name")).toString(), QStringLiteral("Protetto"));
        QCOMPARE(row.value(QLatin1String("has_data_sim")).toBool(), false);
        QCOMPARE(row.value(QLatin1String("rentals")).toInt(), 0);
    }

    void deleteCustomersPermanently_deactivatesWhatItCannotDelete()
    {
        TestCompany company = m_backend->createCompany();
        // Enough customers for more than one batch, so the result has to be put together from
        // several answers.
        insertCustomers(company.id, 205);
        // One customer of the second batch has a rental contract: it can only be deactivated.
        const QString kept = m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id)"
                                                           " select company_id, id from public.customers where company_id = $1::uuid"
                                                           " and last_name = 'Cliente 150' returning customer_id::text as id"),
                                            {company.id}).value(0).value(QLatin1String("id")).toString();
        CustomerService service(*company.admin.client);
        const QList<Customer> customers = awaitTask(service.getCustomers(company.id));
        QCOMPARE(customers.size(), 205);

        // The customers are passed as records rather than ids, which lets the service compare each
        // one's company with the one named, as the refusal test below shows.
        const CustomerService::DeletionResult result = awaitTask(service.deleteCustomersPermanently(company.id, customers));
        // The two lists add up to the input, 204 deleted and 1 deactivated out of 205, and no
        // customer may appear in both.
        QCOMPARE(result.deletedIds.size(), 204);
        QCOMPARE(result.deactivatedIds, QStringList{kept});
        QVERIFY(!result.deletedIds.contains(kept));
        // The listing leaves out inactive customers, so it is empty although one row still exists.
        // The query that follows tells the two outcomes apart: one row is left, and it is not
        // active.
        QVERIFY(awaitTask(service.getCustomers(company.id)).isEmpty());
        const QJsonObject left = m_backend->sql(QStringLiteral("select count(*) as n, bool_or(active) as active from public.customers"
                                                               " where company_id = $1::uuid"), {company.id}).value(0);
        QCOMPARE(left.value(QLatin1String("n")).toInt(), 1);
        QCOMPARE(left.value(QLatin1String("active")).toBool(), false);

        const QList<QJsonObject> audit = auditRows(company.id, QStringLiteral("customer.bulk_delete_permanent"));
        // The whole call gives a single entry, not one for each batch. Its label counts the
        // customers that were asked for, while the metadata separates what was deleted from what
        // was only deactivated.
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.first().value(QLatin1String("entity_label")).toString(), QStringLiteral("205 clienti"));
        const QJsonObject metadata = audit.first().value(QLatin1String("metadata")).toObject();
        QCOMPARE(metadata.value(QLatin1String("mode")).toString(), QStringLiteral("test_permanent_delete"));
        QCOMPARE(metadata.value(QLatin1String("deleted")).toInt(), 204);
        QCOMPARE(metadata.value(QLatin1String("deactivated")).toInt(), 1);
        QCOMPARE(metadata.value(QLatin1String("completed")).toBool(), true);
    }

    void deleteCustomersPermanently_refusals()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        insertCustomers(company.id, 2);
        insertCustomers(other.id, 1);
        CustomerService ownerService(*company.owner.client);
        const QList<Customer> mine = awaitTask(ownerService.getCustomers(company.id));
        CustomerService otherService(*other.owner.client);
        const QList<Customer> theirs = awaitTask(otherService.getCustomers(other.id));

        // A list that mixes companies fails before anything is written, audit included.
        try {
            // The company's own customers come first in the list. A service that checked each
            // batch or customer only when its turn came could already have deleted them, yet they
            // must still be there further down.
            awaitTask(ownerService.deleteCustomersPermanently(company.id, mine + theirs));
            QFAIL("a customer of another company was accepted");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Cliente non appartenente all’azienda corrente"));
        }
        QVERIFY(auditRows(company.id, QStringLiteral("customer.bulk_delete_permanent")).isEmpty());

        // A member who edits customers but is neither owner nor administrator is refused by the backend.
        const TestUser office = m_backend->createUser();
        // The companies made by the backend helper are used here with an owner, an administrator
        // and a technician. The office role is therefore added by hand, as a membership of a newly
        // created user.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, email)"
                                      " values ($1::uuid, $2::uuid, 'office', true, $3)"), {company.id, office.id, office.email});
        // The new user needs a client of its own, signed in with its own account, because the
        // rights follow the session and not the arguments of the call.
        const std::unique_ptr<BackendClient> officeClient = m_backend->newClient();
        m_backend->signIn(*officeClient, office.email, office.password);
        CustomerService officeService(*officeClient);
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(officeService.deleteCustomersPermanently(company.id, mine)));
        // The owner still sees both customers, so neither the mixed list nor the office member's
        // attempt has removed or deactivated one.
        QCOMPARE(awaitTask(ownerService.getCustomers(company.id)).size(), 2);
        // Nor may such a member write the entry of a deletion: the backend admits it from owners and
        // administrators only, so no one can put a deletion into the log that was not theirs to make.
        QVERIFY(auditRows(company.id, QStringLiteral("customer.bulk_delete_permanent")).isEmpty());
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(officeClient->from("audit_events")
                                               .insert(QJsonObject{{QStringLiteral("company_id"), company.id},
                                                                   {QStringLiteral("event_type"), QStringLiteral("customer.bulk_delete_permanent")},
                                                                   {QStringLiteral("entity_type"), QStringLiteral("customer")},
                                                                   {QStringLiteral("entity_label"), QStringLiteral("2 clienti")}})
                                               .execute()));

        // The owner of another company cannot delete these customers by naming them,
        // neither under this company nor under its own.
        QJsonArray ids;
        for (const Customer &customer : mine)
            ids.append(customer.id());
        // The session is that of the other company's owner in both calls; only the company named
        // in the request changes. The ids are those of the first company's customers each time.
        const auto callDelete = [&](const QString &companyId) {
            const QJsonObject params{{QStringLiteral("p_company_id"), companyId}, {QStringLiteral("p_customer_ids"), ids}};
            return awaitTask(other.owner.client->rpc(QStringLiteral("delete_customers_permanently"), params).execute());
        };
        QVERIFY_THROWS_EXCEPTION(PostgrestException, callDelete(company.id));
        // Here the caller has the right to delete in the company it names, so the call succeeds.
        // The ids do not belong to that company, so none is deleted, and the final count confirms
        // that the customers are still there.
        const QJsonObject outcome = callDelete(other.id).toObject();
        QVERIFY(outcome.value(QLatin1String("deleted")).toArray().isEmpty());
        QCOMPARE(awaitTask(ownerService.getCustomers(company.id)).size(), 2);
    }

    void ticketingStatus_onlyForOwnersAndAdministrators()
    {
        TestCompany company = m_backend->createCompany();
        // The three calls send the same request, so the caller's role and company are the only
        // things that can make the answers differ.
        const QJsonObject params{{QStringLiteral("p_company_id"), company.id}};
        const QJsonValue answer = awaitTask(company.admin.client->rpc(QStringLiteral("customer_ticketing_status"), params).execute());
        QVERIFY(answer.isObject());
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.technician.client->rpc(QStringLiteral("customer_ticketing_status"), params).execute()));
        TestCompany other = m_backend->createCompany();
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(other.owner.client->rpc(QStringLiteral("customer_ticketing_status"), params).execute()));
    }

    void getRentalCustomerIds_everyStatusAcrossPages()
    {
        TestCompany company = m_backend->createCompany();
        insertCustomers(company.id, 1003);
        // 1001 customers with a contract, one of them with two, one switched off, and a
        // contract without a customer: 1002 rows, two pages.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status)"
                                      " select $1::uuid, id, case when n = 1 then 'inactive' else 'active' end from"
                                      " (select id, row_number() over (order by last_name) as n from public.customers"
                                      "  where company_id = $1::uuid) c where n <= 1001"),
                       {company.id});
        // Which customer gets the second contract does not matter, as the expected ids are read
        // from the table afterwards. It makes 1002 rows with a customer but only 1001 different
        // ids, so the service has to merge the repeated one.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year)"
                                      " select company_id, customer_id, 2023 from public.rental_contracts"
                                      " where company_id = $1::uuid limit 1"),
                       {company.id});
        // A contract without a customer must be passed over. Taken along, it would add an empty id
        // to the set.
        m_backend->sql(
            QStringLiteral("insert into public.rental_contracts (company_id, customer_id) values ($1::uuid, null)"),
            {company.id});
        const QList<QJsonObject> expected =
            m_backend->sql(QStringLiteral("select distinct customer_id::text as id from public.rental_contracts"
                                          " where company_id = $1::uuid and customer_id is not null"),
                           {company.id});
        // Checks the set-up before the service is tested: if the statements above had produced
        // another number of customers, the comparison further down would say little about paging.
        QCOMPARE(expected.size(), 1001);
        QSet<QString> expectedIds;
        for (const QJsonObject &row : expected)
            expectedIds.insert(row.value(QLatin1String("id")).toString());

        TestCompany other = m_backend->createCompany();
        insertCustomers(other.id, 1);
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id)"
                                      " select company_id, id from public.customers where company_id = $1::uuid"),
                       {other.id});

        CustomerService service(*company.owner.client);
        QCOMPARE(awaitTask(service.getRentalCustomerIds(company.id), 60000), expectedIds);
        // Another company's owner reads none of them, and this company's reader none of theirs.
        CustomerService outsider(*other.owner.client);
        QVERIFY(awaitTask(outsider.getRentalCustomerIds(company.id)).isEmpty());
        // This reader does get its own contract, so the empty result for the first company is due
        // to the company and not to a reader that can see no contracts at all.
        QCOMPARE(awaitTask(outsider.getRentalCustomerIds(other.id)).size(), 1);
        TestCompany empty = m_backend->createCompany();
        CustomerService emptyService(*empty.owner.client);
        QVERIFY(awaitTask(emptyService.getRentalCustomerIds(empty.id)).isEmpty());
    }

    void getTicketingStatuses_onlyForOwnersAndAdministrators()
    {
        TestCompany company = m_backend->createCompany();
        insertCustomers(company.id, 2);
        // No customer has a self-ticketing account yet: an empty answer, not an error.
        CustomerService owner(*company.owner.client);
        QVERIFY(awaitTask(owner.getTicketingStatuses(company.id)).isEmpty());
        CustomerService admin(*company.admin.client);
        QVERIFY(awaitTask(admin.getTicketingStatuses(company.id)).isEmpty());
        CustomerService technician(*company.technician.client);
        // A refusal has to arrive as an error. If it came as an empty result, a caller could not
        // distinguish it from the owner's and the administrator's valid answer that no account
        // exists yet.
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(technician.getTicketingStatuses(company.id)));
        TestCompany other = m_backend->createCompany();
        CustomerService outsider(*other.owner.client);
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(outsider.getTicketingStatuses(company.id)));
    }

    // The data SIM's PIN and PUK: no table read gives them to anybody, not even the owner; the
    // procedure answers them to editors only; every other column stays readable.
    void simSecretsReachEditorsOnly()
    {
        TestCompany company = m_backend->createCompany();
        CustomerService owner(*company.owner.client);
        CustomerService::CreateArgs create = personArgs(company.id, QStringLiteral("Sim"));
        create.hasDataSim = true;
        create.dataSimPhone = QStringLiteral("3470001112");
        create.dataSimPin = QStringLiteral("73915");
        create.dataSimPuk = QStringLiteral("26481537");
        create.dataSimSerial = QStringLiteral("SER-9");
        const Customer created = awaitTask(owner.createCustomer(create));

        // The creation's answer leaves them out.
        const QJsonObject answer = awaitTask(company.owner.client->rpc(
            QStringLiteral("create_customer_with_rental"),
            QJsonObject{{QStringLiteral("p_customer"), QJsonObject{{QStringLiteral("company_id"), company.id},
                                                                   {QStringLiteral("last_name"), QStringLiteral("Altro")},
                                                                   {QStringLiteral("data_sim_pin"), QStringLiteral("1111")},
                                                                   {QStringLiteral("data_sim_puk"), QStringLiteral("2222")}}}})
                                                      .execute()).toObject();
        // The id and the SIM flag must be present. This shows that the answer is a customer row
        // with SIM data from which just the two columns were left out.
        QVERIFY(answer.contains(QStringLiteral("id")) && answer.contains(QStringLiteral("has_data_sim")));
        QVERIFY(!answer.contains(QStringLiteral("data_sim_pin")) && !answer.contains(QStringLiteral("data_sim_puk")));

        // Two roles with three column lists make six reads. The "*" is refused like the others
        // because it includes the two protected columns.
        for (BackendClient *client : {company.technician.client.get(), company.owner.client.get()}) {
            for (const QString &columns : {QStringLiteral("data_sim_pin"), QStringLiteral("data_sim_puk"), QStringLiteral("*")}) {
                try {
                    awaitTask(client->from(QStringLiteral("customers")).select(columns).eq(QStringLiteral("id"), created.id()).rows());
                    QFAIL(qPrintable(QStringLiteral("read of %1 allowed").arg(columns)));
                } catch (const BackendException &error) {
                    // 42501 is PostgreSQL's code for insufficient privilege. The read is thus
                    // refused for the column itself, before any row is looked for, and not merely
                    // answered without rows.
                    QCOMPARE(error.code(), QStringLiteral("42501"));
                }
            }
        }
        // The SIM's other columns and the bookkeeping ones stay readable, row by row.
        const QList<QJsonObject> rows = awaitTask(company.technician.client->from(QStringLiteral("customers"))
                                                      .select(QStringLiteral("id,has_data_sim,data_sim_phone,data_sim_serial,active,created_at,updated_at,created_by"))
                                                      .eq(QStringLiteral("id"), created.id())
                                                      .rows());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("data_sim_phone")).toString(), QStringLiteral("3470001112"));
        // Every column but the two is granted: a column added later without its grant fails here.
        const QList<QJsonObject> missing = m_backend->sql(QStringLiteral(
            "select c.column_name::text as name from information_schema.columns c"
            " where c.table_schema = 'public' and c.table_name = 'customers'"
            " and not has_column_privilege('authenticated', 'public.customers', c.column_name, 'SELECT')"
            " order by 1"));
        QStringList names;
        for (const QJsonObject &row : missing)
            names.append(row.value(QLatin1String("name")).toString());
        QCOMPARE(names, (QStringList{QStringLiteral("data_sim_pin"), QStringLiteral("data_sim_puk")}));

        // The procedure: editors get the five columns, a technician is refused.
        const QJsonObject params{{QStringLiteral("p_company_id"), company.id}, {QStringLiteral("p_customer_id"), created.id()}};
        // The administrator gets the same values the owner stored, which shows that access depends
        // on the right to edit and not on having created the customer.
        const QJsonObject sim = awaitTask(company.admin.client->rpc(QStringLiteral("customer_data_sim"), params).execute()).toObject();
        QCOMPARE(sim.value(QStringLiteral("has_data_sim")).toBool(), true);
        QCOMPARE(sim.value(QStringLiteral("data_sim_pin")).toString(), QStringLiteral("73915"));
        QCOMPARE(sim.value(QStringLiteral("data_sim_puk")).toString(), QStringLiteral("26481537"));
        QCOMPARE(sim.value(QStringLiteral("data_sim_serial")).toString(), QStringLiteral("SER-9"));
        // The code is checked as well as the refusal, so an error for another reason, such as a
        // wrong parameter name, would not pass as one.
        try {
            awaitTask(company.technician.client->rpc(QStringLiteral("customer_data_sim"), params).execute());
            QFAIL("technician read the SIM");
        } catch (const BackendException &error) {
            QCOMPARE(error.code(), QStringLiteral("42501"));
        }
        // Another company's editor, and an unknown customer, get an error rather than an empty answer.
        TestCompany other = m_backend->createCompany();
        QVERIFY_THROWS_EXCEPTION(BackendException,
                                 awaitTask(other.owner.client->rpc(QStringLiteral("customer_data_sim"), params).execute()));
        // A well-formed id that no customer has. The call therefore fails because the customer is
        // not found, and not because the text cannot be read as a uuid.
        const QJsonObject unknown{{QStringLiteral("p_company_id"), company.id},
                                  {QStringLiteral("p_customer_id"), QStringLiteral("00000000-0000-4000-8000-000000000000")}};
        QVERIFY_THROWS_EXCEPTION(BackendException,
                                 awaitTask(company.owner.client->rpc(QStringLiteral("customer_data_sim"), unknown).execute()));
    }
};

MORVANE_TEST_MAIN(CustomerServiceTest)
#include "customer_service_test.moc"
