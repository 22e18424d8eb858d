/*
 * Follows the notification settings from the plain record to the backend: reading and writing
 * rows, parsing and checking addresses, the form's checks, then the service, the access rules and
 * the test e-mail function. The record and form tests are pure calls fed by tables. The backend
 * tests mostly create a fresh company, act through the client of one of its users, and confirm the
 * outcome by direct SQL, which sees rows whatever that user may see. awaitTask() turns the
 * asynchronous calls into plain results or exceptions. Where the function must give a chosen
 * answer, a gateway replies in its place.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "models/notifications/company_notification_settings.h"
#include "pages/notifications/notification_settings_page.h"
#include "runner/test_entry.h"
#include "services/notifications/company_notification_service.h"
#include "support/await.h"
#include "support/forwarding_gateway.h"
#include "support/parse_json.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <optional>

using Form = NotificationSettingsPage::Form;


// Answers the test e-mail function itself, as a server whose function fails might.
class TestEmailGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Not used for failures alone: testEmail_answerNotAnObject() sets 200 to deliver a successful
    // answer of an unexpected shape.
    int status = 500;
    QByteArray contentType = "application/json";
    QByteArray body;

protected:
    // Whatever is not the test e-mail function goes on to the backend. Signing in depends on that,
    // since it uses the same client and therefore the same gateway address.
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        if (!target.startsWith("/functions/v1/send-test-email"))
            return std::nullopt;
        Answer answer;
        answer.status = status;
        answer.contentType = contentType;
        answer.body = body;
        return answer;
    }
};

// The settings record, the form's checks, and the service and function against the local backend.
class NotificationSettingsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    // Reads the mails the local backend recorded for one exact address. The query has no company
    // filter, so counts are meaningful only for addresses made unique to the test.
    QList<QJsonObject> outbox(const QString &email)
    {
        return m_backend->sql(QStringLiteral("select to_email, from_name, reply_to, kind from local.outbox"
                                             " where to_email = $1 order by id"),
                              {email});
    }

private slots:
    void initTestCase()
    {
        // The record tests need no backend, but they share this class, so a backend that does not
        // start stops them as well.
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // QtTest pairs this with fromMap() by name and runs that once per row. The names and types
    // given here must match its QFETCH lines.
    void fromMap_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("admins");
        QTest::addColumn<bool>("technician");
        QTest::addColumn<bool>("administration");
        // Entries are trimmed and empty ones dropped, with the order kept: three entries become
        // two addresses. The stored false must come back as false and not as the default.
        QTest::newRow("as stored") << R"({"company_id":"c1","sender_display_name":"Ditta","admin_emails":[" a@x.it ","","b@y.it"],
            "notify_technician_assignment":false,"notify_administration_report":true})"
                                   << "Ditta" << QStringList{"a@x.it", "b@y.it"} << false << true;
        // Null falls back field by field: a fixed sender name, an empty list, and both switches
        // on.
        QTest::newRow("nulls") << R"({"company_id":"c1","sender_display_name":null,"admin_emails":null,
            "notify_technician_assignment":null,"notify_administration_report":null})"
                               << "Morvane" << QStringList{} << true << true;
        // A text where the list belongs is not taken as a single address; it gives an empty list.
        // The switches are absent here and come out on, as they do for null.
        QTest::newRow("list not an array") << R"({"company_id":"c1","sender_display_name":"D","admin_emails":"a@x.it"})"
                                           << "D" << QStringList{} << true << true;
    }

    void fromMap()
    {
        QFETCH(QString, row);
        QFETCH(QString, sender);
        QFETCH(QStringList, admins);
        QFETCH(bool, technician);
        QFETCH(bool, administration);
        const auto settings = CompanyNotificationSettings::fromMap(parseObject(row));
        QCOMPARE(settings.companyId(), QStringLiteral("c1"));
        QCOMPARE(settings.senderDisplayName(), sender);
        QCOMPARE(settings.adminEmails(), admins);
        QCOMPARE(settings.notifyTechnicianAssignment(), technician);
        QCOMPARE(settings.notifyAdministrationReport(), administration);
    }

    // One address feeds two fields in different ways: it is trimmed for the administration list
    // but kept as given for the reply-to, whose blanks go only when the row is written. A blank
    // address adds no list entry.
    void defaults()
    {
        const auto withEmail = CompanyNotificationSettings::defaults(QStringLiteral("c1"), QStringLiteral("Ditta"),
                                                                     QStringLiteral(" io@x.it "));
        QCOMPARE(withEmail.adminEmails(), QStringList{"io@x.it"});
        QCOMPARE(withEmail.replyToEmail(), std::optional<QString>(QStringLiteral(" io@x.it ")));
        QVERIFY(!withEmail.materialRequestsEmail());
        QVERIFY(withEmail.notifyTechnicianAssignment() && withEmail.notifyAdministrationReport());
        const auto blank = CompanyNotificationSettings::defaults(QStringLiteral("c1"), QStringLiteral("Ditta"),
                                                                 QStringLiteral("  "));
        QVERIFY(blank.adminEmails().isEmpty());
    }

    void toUpsertMap()
    {
        // The record takes its texts untrimmed, so the cleaning checked below is done by
        // toUpsertMap(). The list alone has already been through parseAddressList().
        const CompanyNotificationSettings settings(
            QStringLiteral("c1"), QStringLiteral("  Ditta "), QStringLiteral("  "),
            CompanyNotificationSettings::parseAddressList(QStringLiteral("A@x.it; a@x.it,\nb@y.it")),
            QStringLiteral(" Uff@X.it "), false, true);
        const QJsonObject row = settings.toUpsertMap();
        QCOMPARE(row.value("company_id").toString(), QStringLiteral("c1"));
        QCOMPARE(row.value("sender_display_name").toString(), QStringLiteral("Ditta"));
        // A text of blanks only is written as null, so an unset reply-to has a single form in the
        // table.
        QVERIFY(row.value("reply_to_email").isNull());
        QCOMPARE(row.value("admin_emails").toArray(), QJsonArray({"a@x.it", "b@y.it"}));
        // The office address is trimmed but keeps its capitals, unlike the administration
        // addresses, which are lower-cased.
        QCOMPARE(row.value("material_requests_email").toString(), QStringLiteral("Uff@X.it"));
        QCOMPARE(row.value("notify_technician_assignment").toBool(), false);
        QCOMPARE(row.value("notify_administration_report").toBool(), true);
        // Repeats that differ only in case or blanks, given without parsing, are dropped too.
        const CompanyNotificationSettings raw(QStringLiteral("c1"), QStringLiteral("D"), std::nullopt,
                                              {" B@y.it", "", "b@y.it ", "c@z.it"}, std::nullopt, true, true);
        QCOMPARE(raw.toUpsertMap().value("admin_emails").toArray(), QJsonArray({"b@y.it", "c@z.it"}));
        QVERIFY(raw.toUpsertMap().value("material_requests_email").isNull());
    }

    void address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@b.it" << true;
        QTest::newRow("trimmed") << "  a@b.it " << true;
        QTest::newRow("no at") << "ab.it" << false;
        QTest::newRow("no dot after at") << "a@bit" << false;
        QTest::newRow("two at") << "a@b@c.it" << false;
        QTest::newRow("inner blank") << "a b@c.it" << false;
        // There is a dot after the at sign but nothing between the two, so looking for a dot alone
        // would not be enough.
        QTest::newRow("empty domain part") << "a@.it" << false;
    }

    void address()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(CompanyNotificationSettings::isValidAddress(address), valid);
    }

    void parseAddressList()
    {
        QCOMPARE(CompanyNotificationSettings::parseAddressList(QStringLiteral("A@x.it; a@x.it,\nb@y.it")),
                 QStringList({"a@x.it", "b@y.it"}));
        // Separators and blanks in any mix leave no entries, and a Windows line ending does not
        // turn into an address.
        QCOMPARE(CompanyNotificationSettings::parseAddressList(QStringLiteral(",;\r\n ,; ")), QStringList());
        QCOMPARE(CompanyNotificationSettings::parseAddressList(QStringLiteral("c@z.it,,;;\n\nb@y.it;C@Z.IT")),
                 QStringList({"c@z.it", "b@y.it"}));
    }

    // Each row breaks the valid form in one or more ways; the first failing check's message wins.
    void checks_data()
    {
        // The last two columns hold the message expected from each check, save and test e-mail; an
        // empty text means that the check passes.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("replyTo");
        QTest::addColumn<QString>("admins");
        QTest::addColumn<QString>("office");
        QTest::addColumn<bool>("administration");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("test");
        const QString office = QStringLiteral("Inserisci un indirizzo email valido per la segreteria.");
        const QString sender = QStringLiteral("Inserisci il nome mittente.");
        const QString reply = QStringLiteral("L’indirizzo Reply-To non è valido.");
        const QString forReports =
            QStringLiteral("Inserisci almeno una email amministrativa per ricevere i rapportini da validare.");
        const QString oneAdmin = QStringLiteral("Inserisci almeno una email amministrativa.");
        QTest::newRow("valid") << "Ditta" << "r@x.it" << "a@x.it" << "u@x.it" << true << QString() << QString();
        // With every field wrong the two checks part ways: saving looks at the office address
        // first, the test e-mail at the sender first.
        QTest::newRow("office first") << " " << "bad" << "bad" << "ufficio" << true << office << sender;
        QTest::newRow("sender") << " " << "bad" << "" << "" << true << sender << sender;
        QTest::newRow("reply-to") << "D" << "r@x" << "bad" << "" << true << reply << reply;
        // Two entries are wrong, b@y and c; the message names the first of them.
        QTest::newRow("an admin address") << "D" << "" << "a@x.it, b@y, c" << "" << true
                                          << "Email amministrazione non valida: b@y"
                                          << "Email amministrazione non valida: b@y";
        // The list is empty after parsing. Saving objects because the report switch is on, the
        // test e-mail because it has nobody to write to, hence two different texts.
        QTest::newRow("admin needed for reports") << "D" << "" << " ,; " << "" << true << forReports << oneAdmin;
        // With the report switch off saving accepts an empty list, while the test e-mail still
        // needs a recipient.
        QTest::newRow("switch off, no admin") << "D" << "" << "" << "" << false << QString() << oneAdmin;
        // Saving stops at the bad office address; the test e-mail reports the missing recipient
        // ahead of it.
        QTest::newRow("test: own checks before office") << "D" << "" << "" << "ufficio" << false << office << oneAdmin;
        QTest::newRow("blanks only around values") << "  D  " << " r@x.it " << " a@x.it " << " u@x.it " << true
                                                   << QString() << QString();
    }

    void checks()
    {
        QFETCH(QString, sender);
        QFETCH(QString, replyTo);
        QFETCH(QString, admins);
        QFETCH(QString, office);
        QFETCH(bool, administration);
        QFETCH(QString, save);
        QFETCH(QString, test);
        // The form is filled by position, and its last two values are both bool, so swapping them
        // would compile. The fifth stays true in every row; only the sixth comes from the table.
        const Form form{sender, replyTo, admins, office, true, administration};
        // No problem is turned into an empty text, which is how the table writes a pass.
        QCOMPARE(NotificationSettingsPage::saveProblem(form).value_or(QString()), save);
        QCOMPARE(NotificationSettingsPage::testEmailProblem(form).value_or(QString()), test);
    }

    void noRow_givesDefaultsOfCompanyAndUser()
    {
        // The administrator signs in here, not the owner, so the expected addresses show that the
        // defaults follow the signed-in user.
        const TestCompany company = m_backend->createCompany();
        CompanyNotificationService service(*company.admin.client);
        const auto settings = awaitTask(service.getSettings(company.id, company.name));
        QCOMPARE(settings, CompanyNotificationSettings(company.id, company.name, company.admin.user.email,
                                                       {company.admin.user.email}, std::nullopt, true, true));
    }

    void save_readsBackWithAuthorAndAudit()
    {
        const TestCompany company = m_backend->createCompany();
        CompanyNotificationService service(*company.admin.client);
        // Every field differs from what the defaults would give, so reading this record back
        // cannot succeed by falling back to them.
        const CompanyNotificationSettings saved(company.id, QStringLiteral("Impianti Valloreno"),
                                                QStringLiteral("info@valloreno.it"),
                                                {"amm@valloreno.it", "capo@valloreno.it"},
                                                QStringLiteral("ufficio@valloreno.it"), false, true);
        awaitTask(service.saveSettings(saved));
        QCOMPARE(awaitTask(service.getSettings(company.id, company.name)), saved);
        // A second save updates the one row.
        const CompanyNotificationSettings changed(company.id, QStringLiteral("Valloreno"), std::nullopt, {}, std::nullopt,
                                                  true, false);
        // This record clears the reply-to, the list and the office address, so the save has to
        // overwrite old values with nothing and not skip empty fields.
        awaitTask(service.saveSettings(changed));
        // Read by another user than the one who saved: the settings belong to the company and not
        // to their author.
        CompanyNotificationService owner(*company.owner.client);
        QCOMPARE(awaitTask(owner.getSettings(company.id, company.name)), changed);

        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select updated_by::text as by, count(*) over () as n from public.company_notification_settings"
                           " where company_id = $1::uuid"),
            {company.id});
        // Two saves leave one row, and its author is the administrator, although the owner has
        // read it since.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("by").toString(), company.admin.user.id);

        const QList<QJsonObject> audit = m_backend->sql(
            QStringLiteral("select actor_user_id::text as actor, entity_type, entity_id::text as entity,"
                           " metadata::text as metadata from public.audit_events where company_id = $1::uuid"
                           " and event_type = 'notifications.settings_update' order by created_at"),
            {company.id});
        // One event per save, in order of time: index 0 belongs to the first save and index 1 to
        // the second.
        QCOMPARE(audit.size(), 2);
        QCOMPARE(audit[0].value("actor").toString(), company.admin.user.id);
        QCOMPARE(audit[0].value("entity_type").toString(), QStringLiteral("company"));
        QCOMPARE(audit[0].value("entity").toString(), company.id);
        // The event carries the number of addresses and not the addresses. Both sides are parsed
        // before comparing, so key order and spacing do not matter.
        QCOMPARE(parseObject(audit[0].value("metadata").toString()),
                 parseObject(R"({"notify_technician_assignment":false,"notify_administration_report":true,
                                 "admin_email_count":2})"));
        // The second save emptied the list, so its count is 0.
        QCOMPARE(parseObject(audit[1].value("metadata").toString()).value("admin_email_count").toInt(), 0);
    }

    void save_withoutUser_fails()
    {
        // A new client that is never signed in, so the service finds no user to record as author.
        auto client = m_backend->newClient();
        CompanyNotificationService service(*client);
        try {
            // If the save returns, QFAIL reports it. Only AppException is caught, so a failure of
            // another type does not pass for the expected refusal.
            awaitTask(service.saveSettings(CompanyNotificationSettings::defaults("c1", "D", std::nullopt)));
            QFAIL("saved without a user");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Utente non autenticato."));
        }
    }

    // What the page would refuse, the table refuses too, for a caller that skips the page.
    void backend_refusesInvalidAddresses_data()
    {
        QTest::addColumn<QString>("column");
        // A JSON value, because one column takes an array and the others a text.
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("admin address") << "admin_emails" << QJsonValue(QJsonArray({"a@x.it", "b@y"}));
        QTest::newRow("reply-to") << "reply_to_email" << QJsonValue("nobody");
        QTest::newRow("office") << "material_requests_email" << QJsonValue("ufficio");
        // A line break in the sender name could begin a further mail header, here a Bcc line, so
        // the name has to stay on one line.
        QTest::newRow("sender on two lines") << "sender_display_name" << QJsonValue("Ditta\r\nBcc: x@y.it");
    }

    void backend_refusesInvalidAddresses()
    {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        const TestCompany company = m_backend->createCompany();
        // Starts from a row built from defaults and replaces one column, so the refusal can be put
        // down to that column.
        QJsonObject row = CompanyNotificationSettings::defaults(company.id, "D", std::nullopt).toUpsertMap();
        row.insert(column, value);
        // The insert goes straight to the table, past the checks of page and service. The owner
        // may write settings, so the refusal concerns the value and not the caller.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.owner.client->from("company_notification_settings").insert(row).execute()));
        QVERIFY(m_backend->sql("select 1 from public.company_notification_settings where company_id = $1::uuid",
                               {company.id}).isEmpty());
    }

    // A technician manages no users: no settings read, no write, no test e-mail, no deliveries.
    void technician_isRefused()
    {
        const TestCompany company = m_backend->createCompany();
        CompanyNotificationService admin(*company.admin.client);
        // Settings and a sent mail must exist first; otherwise the technician's empty reads below
        // would prove nothing.
        awaitTask(admin.saveSettings(CompanyNotificationSettings(company.id, "Ditta", std::nullopt,
                                                                 {TestBackend::uniqueEmail("amm")}, std::nullopt, true,
                                                                 true)));
        awaitTask(admin.sendTestEmail(company.id));
        // Counted once now and once after the refused writes, to show that the log stayed as it
        // was.
        const auto sentRows = [&] {
            return m_backend->sql("select 1 from public.notification_deliveries where company_id = $1::uuid and"
                                  " status = 'sent'", {company.id}).size();
        };
        const auto sentByTheAdministrator = sentRows();
        QVERIFY(sentByTheAdministrator > 0);

        BackendClient &technician = *company.technician.client;
        // A forbidden read does not fail; it returns no rows, so emptiness is what gets checked.
        // Forbidden writes, further down, do throw.
        QVERIFY(awaitTask(technician.from("company_notification_settings").select().eq("company_id", company.id).rows())
                    .isEmpty());
        QVERIFY(awaitTask(technician.from("notification_deliveries").select().eq("company_id", company.id).rows())
                    .isEmpty());
        // The upsert is keyed on company_id, so if it were let through it would replace the
        // administrator's row with this sender name.
        QJsonObject row = CompanyNotificationSettings::defaults(company.id, "Altro", std::nullopt).toUpsertMap();
        QVERIFY_THROWS_EXCEPTION(
            PostgrestException,
            awaitTask(technician.from("company_notification_settings").upsert(row, "company_id").execute()));
        // Carries the status "sent", so that an accepted row would show in the count taken
        // afterwards.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(technician.from("notification_deliveries")
                                               .insert(parseObject(QStringLiteral(
                                                   R"({"company_id":"%1","notification_type":"test_email",
                                                       "status":"sent","recipient_email":"x@y.it"})")
                                                                       .arg(company.id)))
                                               .execute()));
        // Nor may the administrators themselves write the log.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.owner.client->from("notification_deliveries")
                                               .update(parseObject(R"({"status":"failed"})"))
                                               .eq("company_id", company.id)
                                               .execute()));
        // Read by SQL, since the technician could not see the row either way: the administrator's
        // sender name is still there.
        QCOMPARE(m_backend->sql("select sender_display_name from public.company_notification_settings"
                                " where company_id = $1::uuid", {company.id})[0].value("sender_display_name").toString(),
                 QStringLiteral("Ditta"));
        // An accepted insert would have raised this count, and an accepted update to "failed"
        // would have lowered it to zero.
        QCOMPARE(sentRows(), sentByTheAdministrator);

        CompanyNotificationService service(technician);
        try {
            awaitTask(service.sendTestEmail(company.id));
            QFAIL("a technician sent the test e-mail");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Accesso negato."));
        }
        // The same call without the service in between: invoke() returns the answer instead of
        // throwing, so the function's own 403 can be read.
        FunctionsClient functions = technician.functions();
        QJsonObject body;
        body.insert("company_id", company.id);
        QCOMPARE(awaitTask(functions.invoke("send-test-email", body)).status, 403);
    }

    // Every stored address that confirmed it takes the company's mail.
    void testEmail_mailsEveryConfirmedAddressAndLogsIt()
    {
        const TestCompany company = m_backend->createCompany();
        const QString first = TestBackend::uniqueEmail("amm");
        const QString second = TestBackend::uniqueEmail("capo");
        for (const QString &address : {first, second})
            m_backend->sql(QStringLiteral("insert into public.company_mail_addresses (company_id, email, verified_at)"
                                          " values ($1::uuid, $2, now())"),
                           {company.id, address});
        CompanyNotificationService service(*company.owner.client);
        awaitTask(service.saveSettings(CompanyNotificationSettings(company.id, "Impianti Valloreno",
                                                                   QStringLiteral("risposte@valloreno.it"),
                                                                   {first, second}, std::nullopt, true, true)));
        const QJsonObject answer = awaitTask(service.sendTestEmail(company.id));
        // The function's own count, checked against the outbox and the log below.
        QCOMPARE(answer.value("recipients").toInt(), 2);
        for (const QString &address : {first, second}) {
            const QList<QJsonObject> mails = outbox(address);
            // Each address gets a mail of its own; together they match the two recipients
            // reported.
            QCOMPARE(mails.size(), 1);
            QCOMPARE(mails[0].value("from_name").toString(), QStringLiteral("Impianti Valloreno"));
            QCOMPARE(mails[0].value("reply_to").toString(), QStringLiteral("risposte@valloreno.it"));
            QCOMPARE(mails[0].value("kind").toString(), QStringLiteral("test_email"));
        }
        const QList<NotificationDelivery> deliveries = awaitTask(service.getRecentDeliveries(company.id));
        // The log holds one entry per address as well, not one for the whole request.
        QCOMPARE(deliveries.size(), 2);
        QStringList recipients;
        for (const NotificationDelivery &delivery : deliveries) {
            QCOMPARE(delivery.notificationType, QStringLiteral("test_email"));
            QCOMPARE(delivery.status.value_or(QString()), QStringLiteral("sent"));
            recipients.append(delivery.recipientEmail);
        }
        // The two entries are logged close together and their order is not part of the rule, so
        // both lists are sorted before comparing.
        recipients.sort();
        QStringList expected{first, second};
        expected.sort();
        QCOMPARE(recipients, expected);
    }

    // The addresses are the stored ones only: a request naming others mails nobody else.
    void testEmail_ignoresAddressesInTheRequest()
    {
        const TestCompany company = m_backend->createCompany();
        const QString stored = TestBackend::uniqueEmail("amm");
        const QString stranger = TestBackend::uniqueEmail("estraneo");
        CompanyNotificationService service(*company.owner.client);
        awaitTask(service.saveSettings(
            CompanyNotificationSettings(company.id, "D", std::nullopt, {stored}, std::nullopt, true, true)));
        QJsonObject body;
        body.insert("company_id", company.id);
        // The stranger is named under two different keys, a list like the stored column and a
        // single address like the log's.
        body.insert("admin_emails", QJsonArray({stranger}));
        body.insert("recipient_email", stranger);
        FunctionsClient functions = company.owner.client->functions();
        const FunctionResponse response = awaitTask(functions.invoke("send-test-email", body));
        // The extra fields are ignored, not refused: the request succeeds and the stored address
        // gets its mail.
        QCOMPARE(response.status, 200);
        QCOMPARE(outbox(stored).size(), 1);
        QCOMPARE(outbox(stranger).size(), 0);
    }

    void testEmail_withoutStoredAddress_is400()
    {
        const TestCompany company = m_backend->createCompany();
        CompanyNotificationService service(*company.owner.client);
        FunctionsClient functions = company.owner.client->functions();
        QJsonObject body;
        body.insert("company_id", company.id);
        // No row at all, then a row without administration addresses.
        for (int round = 0; round < 2; ++round) {
            // The first round finds no settings row. The save at the end of that round adds one
            // with an empty list, which the second round then meets; the save after the second
            // round changes nothing that is checked.
            const FunctionResponse response = awaitTask(functions.invoke("send-test-email", body));
            QCOMPARE(response.status, 400);
            QVERIFY(!response.data.toObject().value("error").toString().isEmpty());
            // The report switch is off here, the one setting with which the page itself would
            // accept an empty list.
            awaitTask(service.saveSettings(
                CompanyNotificationSettings(company.id, "D", std::nullopt, {}, std::nullopt, true, false)));
        }
        // A request turned down for lack of recipients leaves no entry in the log.
        QVERIFY(m_backend->sql("select 1 from public.notification_deliveries where company_id = $1::uuid", {company.id})
                    .isEmpty());
    }

    void testEmail_failureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("error text") << 500 << QByteArray("application/json") << QByteArray(R"({"error":"quota"})")
                                    << "quota";
        // The body is plain text and not a JSON object, so it is not shown; the fallback names the
        // status instead.
        QTest::newRow("no object") << 500 << QByteArray("text/plain") << QByteArray("Internal Server Error")
                                   << "Test email non riuscito (500).";
        // A JSON object counts only through its "error" field: the text under "message" is passed
        // over, and the fallback carries the status of this answer, 502.
        QTest::newRow("object without error") << 502 << QByteArray("application/json")
                                              << QByteArray(R"({"message":"bad gateway"})")
                                              << "Test email non riuscito (502).";
        // A refusal of the request is treated like a server failure: its error text is used as it
        // stands.
        QTest::newRow("400 with error") << 400 << QByteArray("application/json")
                                        << QByteArray(R"({"error":"Nessuna email"})") << "Nessuna email";
    }

    void testEmail_failureTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const TestCompany company = m_backend->createCompany();
        // Declared before the client that uses its address, so it is destroyed after it.
        TestEmailGateway gateway(m_backend->url());
        gateway.status = status;
        gateway.contentType = contentType;
        gateway.body = body;
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        CompanyNotificationService service(client);
        try {
            // This company has stored no settings, which the real function would answer with 400.
            // The gateway replies first, so the message comes from the prepared answer.
            awaitTask(service.sendTestEmail(company.id));
            QFAIL("reported as sent");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), message);
        }
    }

    // A 2xx answer that is not an object still counts as sent, with an unknown status.
    void testEmail_answerNotAnObject()
    {
        const TestCompany company = m_backend->createCompany();
        TestEmailGateway gateway(m_backend->url());
        gateway.status = 200;
        // Valid JSON with the default JSON content type, so only its shape, an array, is out of
        // the ordinary.
        gateway.body = "[1]";
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        CompanyNotificationService service(client);
        QCOMPARE(awaitTask(service.sendTestEmail(company.id)), parseObject(R"({"status":"unknown"})"));
    }

    void testEmail_signedOut_fails()
    {
        auto client = m_backend->newClient();
        CompanyNotificationService service(*client);
        // Accepts any standard exception: what counts is that the call does not return as if a
        // mail had been sent.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.sendTestEmail(QStringLiteral("c1"))));
    }

    void recentDeliveries_newestThirtyUndatedLast()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        // 31 dated a minute apart, one without a date, one of another company.
        m_backend->sql(QStringLiteral("insert into public.notification_deliveries (company_id, notification_type, status,"
                                      " recipient_email, created_at) select $1::uuid, 'test_email', 'sent',"
                                      " 'n' || g || '@x.it', now() - (g || ' minutes')::interval"
                                      " from generate_series(1, 31) g"),
                       {company.id});
        // Both rows would show a mistake at the top of the list. PostgreSQL puts nulls first in a
        // descending sort unless told otherwise, and the other company's row, dated now, is newer
        // than all the rest.
        m_backend->sql(QStringLiteral("insert into public.notification_deliveries (company_id, notification_type, status,"
                                      " recipient_email, created_at) values ($1::uuid, 'test_email', 'sent',"
                                      " 'undated@x.it', null), ($2::uuid, 'test_email', 'sent', 'other@x.it', now())"),
                       {company.id, other.id});
        CompanyNotificationService service(*company.owner.client);
        const QList<NotificationDelivery> rows = awaitTask(service.getRecentDeliveries(company.id));
        // The company has 32 rows; n31 and the undated one are cut, since undated rows come after
        // the dated ones.
        QCOMPARE(rows.size(), 30);
        // Checks the order row by row: index 0 must be n1, one minute old, and index 29 must be
        // n30.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].recipientEmail, QStringLiteral("n%1@x.it").arg(i + 1));
    }
};

MORVANE_TEST_MAIN(NotificationSettingsTest)
#include "notification_settings_test.moc"
