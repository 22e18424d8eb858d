/*
 * Sends writes to the backend as each role that may make them, and checks that it refuses with the
 * expected Italian text, or stores what it should. refusedAsTheDialogRefuses_data lists the cases
 * and addCases repeats them for each role; the test then stores a starting row if one is named,
 * fills in the ids, sends the request with that role's client and compares the table before and
 * after. The company, its customer and the clients are made once and shared, so rows pile up and
 * each case measures from a state taken just before its request. A last test compares the two
 * definitions of blank text.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/common/blank_text.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QChar>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <map>
#include <memory>

namespace {

// The expected texts are compared with the backend's message character by character, so the curly
// apostrophes and the final full stops count. A wording changed in the backend has to be changed
// here too.
const QString kCustomer = QStringLiteral("Seleziona un cliente.");
const QString kStart = QStringLiteral("Per avviare l’intervento inserisci prima data e ora di programmazione.");
const QString kDescription = QStringLiteral("Inserisci la richiesta / descrizione.");
const QString kWork = QStringLiteral("Inserisci il lavoro svolto prima di completare.");
const QString kSigner = QStringLiteral("Inserisci nome e cognome del firmatario.");
const QString kSignature = QStringLiteral("Acquisisci la firma del cliente.");
// Used for site surveys, where a customer is not required if there is the name of a person or of a
// business.
const QString kContact = QStringLiteral("Seleziona un cliente oppure inserisci nome/cognome o ragione sociale.");
const QString kItems = QStringLiteral("Inserisci almeno una verifica.");
// This one ends without a full stop, unlike the others; the comparison is exact, so it must stay
// that way.
const QString kCheckSigner = QStringLiteral("Inserisci il firmatario");
// One text for two refusals: a missing customer and a blank description.
const QString kRental = QStringLiteral("Seleziona il cliente e inserisci la descrizione.");
const QString kYear = QStringLiteral("Inserisci un anno contratto valido.");
const QString kFee = QStringLiteral("Il canone deve essere positivo o zero, con massimo due decimali.");
// Again one text for two refusals: a blank title, and an end that is not after the start.
const QString kAppointment = QStringLiteral("Inserisci il titolo e una fine successiva all’inizio.");

// One case of a table: a request on a row (a stored one named by `seed`, or none for an insert or
// a call) and what the backend answers.
struct RuleCase
{
    // Owns its bytes, since the names of the blank-text cases are put together at run time. It
    // becomes part of the test row's name.
    QByteArray name;
    // The test treats whatever is neither "insert" nor "update" as a call and cuts off the first
    // four characters to get the function's name.
    const char *verb; // "insert", "update" or "rpc:<function>"
    // Must equal one of the keys in seed() to the letter.
    const char *seed; // the stored row an update or call acts on; "" for none
    QByteArray body;  // JSON; {company}, {customer} and {row} stand for the fixture's ids
    // 0 is not a status the backend sends: it is the value the test's variable keeps when no
    // exception arrives.
    int status;       // 0: written
    // Left empty for a write that goes through, where there is no message to compare.
    QString message;
    // Has to stay empty for a call that succeeds: a call gives the test no id with which to look
    // the status up.
    const char *storedStatus = ""; // after a write: the row's status, when the case is about it
};

// The texts the application counts as blank, as JSON escapes.
const char *const kBlanks[] = {"\\u00a0", "\\u200b", "\\u0007", " \\u2003\\ufeff\\n"};

} // namespace

// Every rule the intervention, site survey, contract check, rental contract and appointment
// dialogs refuse is refused by the backend to each member who may write the row, with the
// dialog's text; what the application itself writes still goes through.
class DialogRulesBackendTest : public QObject
{
    Q_OBJECT

private:
    // Null until initTestCase has run; Qt Test skips the tests if that fails.
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    // The id as text. It fills {customer} in the request bodies and $2 in the statements of
    // seed().
    QString m_customerId;
    // The members who are not made by createCompany, by role.
    std::map<QString, std::unique_ptr<BackendClient>> m_others;

    // Gives the signed-in client of a role. Three roles come with the company; the rest are looked
    // up among those added in initTestCase.
    BackendClient &clientOf(const QString &principal)
    {
        if (principal == QLatin1String("owner"))
            return *m_company.owner.client;
        if (principal == QLatin1String("admin"))
            return *m_company.admin.client;
        if (principal == QLatin1String("technician"))
            return *m_company.technician.client;
        // at() throws for a role nobody signed in as, so a misspelt role in a case fails instead
        // of acting as another member.
        return *m_others.at(principal);
    }

    // A stored row as the application, or a client before these rules, left it.
    QString seed(const QString &kind)
    {
        // Only the statements are kept between calls. Each call inserts a new row, so a case never
        // meets a row that an earlier one changed. These inserts can store what a client may not:
        // "intervention started unplanned" is in progress without a date, which the first case of
        // the interventions table expects to be refused.
        static const QMap<QString, QString> rows{
            {QStringLiteral("intervention done"),
             QStringLiteral("insert into public.interventions (company_id, customer_id, status, description,"
                            " scheduled_at, started_at, completed_at, work_performed, signed_by_name, signature_base64)"
                            " values ($1::uuid, $2::uuid, 'in_progress', 'Sirena guasta', '2025-03-05T08:00:00Z',"
                            " '2025-03-05T08:10:00Z', '2025-03-05T09:40:00Z', 'Sostituita la batteria',"
                            " 'Anna Rossi', 'iVBORw0KGgo=') returning id::text as id")},
            {QStringLiteral("intervention planned"),
             QStringLiteral("insert into public.interventions (company_id, customer_id, status, description, scheduled_at)"
                            " values ($1::uuid, $2::uuid, 'scheduled', 'Sirena guasta', '2025-03-05T08:00:00Z')"
                            " returning id::text as id")},
            {QStringLiteral("intervention started unplanned"),
             QStringLiteral("insert into public.interventions (company_id, customer_id, status, description)"
                            " values ($1::uuid, $2::uuid, 'in_progress', '') returning id::text as id")},
            {QStringLiteral("survey named"),
             QStringLiteral("insert into public.site_surveys (company_id, contact_name, first_name, status)"
                            " values ($1::uuid, 'Anna', 'Anna', 'open') returning id::text as id")},
            {QStringLiteral("survey of customer"),
             QStringLiteral("insert into public.site_surveys (company_id, customer_id, contact_name, status)"
                            " values ($1::uuid, $2::uuid, 'Cliente', 'open') returning id::text as id")},
            {QStringLiteral("check draft"),
             QStringLiteral("insert into public.contract_checks (company_id, customer_id, status, check_items)"
                            " values ($1::uuid, $2::uuid, 'draft', '[{\"label\":\"Sirena\",\"result\":\"ok\"}]')"
                            " returning id::text as id")},
            {QStringLiteral("rental"),
             QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year, title)"
                            " values ($1::uuid, $2::uuid, 2025, 'Noleggio centrale') returning id::text as id")},
        };
        // value() returns an empty string for an unknown key, so a misspelt name shows up as an
        // empty statement.
        const QString sql = rows.value(kind);
        // The number of parameters follows the statement. "survey named" has no customer and no
        // $2, so it gets the company's id alone.
        const QStringList params = sql.contains(QLatin1String("$2")) ? QStringList{m_company.id, m_customerId}
                                                                     : QStringList{m_company.id};
        return m_backend->sql(sql, params).first().value("id").toString();
    }

    // Takes the snapshot that is compared before and after a request. Without an id it is the
    // company's number of rows in the table, which is how a new row is noticed; with an id it is
    // the whole row as JSON, so a change in any column shows. The table's name is put into the
    // text because SQL takes no parameter there; it comes from the cases in this file.
    QString rowText(const QString &table, const QString &id)
    {
        if (id.isEmpty()) {
            return m_backend
                ->sql(QStringLiteral("select count(*)::text as n from public.%1 where company_id = $1::uuid").arg(table),
                      {m_company.id})
                .first()
                .value("n")
                .toString();
        }
        return m_backend
            ->sql(QStringLiteral("select to_jsonb(t)::text as row from public.%1 t where id = $1::uuid").arg(table), {id})
            .first()
            .value("row")
            .toString();
    }

    // Makes one test row for each pair of role and case. The interventions, for example, have 12
    // fixed cases and 8 for blank texts, so with 5 roles they give 100 rows.
    static void addCases(const QString &table, const QStringList &principals, const QList<RuleCase> &cases)
    {
        for (const QString &principal : principals) {
            for (const RuleCase &each : cases) {
                // Table, role and case together keep the names distinct and tell which role
                // failed. The values must be streamed in the order in which
                // refusedAsTheDialogRefuses_data adds its columns.
                QTest::addRow("%s %s: %s", qPrintable(table), qPrintable(principal), each.name.constData())
                    << principal << table << QString::fromLatin1(each.verb) << QString::fromLatin1(each.seed)
                    << QString::fromUtf8(each.body) << each.status << each.message
                    << QString::fromLatin1(each.storedStatus);
            }
        }
    }

private slots:
    void initTestCase()
    {
        // Caught here, a failed preparation becomes an ordinary failure with its message, and the
        // tests that need these members are skipped.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            // createCompany does not make these two roles, so each gets a user, an active
            // membership and a signed-in client by hand. The user comes first because the
            // membership refers to its id.
            for (const QString &role : {QStringLiteral("office"), QStringLiteral("technical_manager")}) {
                const TestUser user = m_backend->createUser();
                m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, email)"
                                              " values ($1::uuid, $2::uuid, $3, true, $4)"),
                               {m_company.id, user.id, role, user.email});
                std::unique_ptr<BackendClient> client = m_backend->newClient();
                m_backend->signIn(*client, user.email, user.password);
                // The map takes over the client. unique_ptr cannot be copied, which suits
                // std::map.
                m_others.emplace(role, std::move(client));
            }
            // One customer serves all the cases; they attach it to rows or take it away, but do
            // not change the customer itself.
            m_customerId = m_backend
                               ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name,"
                                                    " last_name) values ($1::uuid, 'private', 'Anna', 'Rossi')"
                                                    " returning id::text as id"),
                                     {m_company.id})
                               .first()
                               .value("id")
                               .toString();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Lists the cases table by table. The bodies keep placeholders because a starting row gets its
    // id only when its case runs.
    void refusedAsTheDialogRefuses_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("storedStatus");

        const QByteArray newIntervention =
            R"("company_id":"{company}","customer_id":"{customer}","request_received_at":"2025-03-04T08:30:00Z")";
        // A started intervention without a date is refused, but a scheduled one without a date is
        // accepted and stored as "awaiting_schedule". The "intervention done" row is still in
        // progress with everything filled in, so each refused update fails for the one field it
        // spoils. The last case shows that a stored row which breaks the rules can still be edited
        // elsewhere.
        QList<RuleCase> interventions{
            {"started without a plan", "insert", "",
             R"({"status":"in_progress","description":"Sirena",)" + newIntervention + "}", 400, kStart},
            {"no customer", "insert", "",
             R"({"status":"awaiting_schedule","description":"Sirena","company_id":"{company}","customer_id":null})", 400,
             kCustomer},
            {"customer taken away", "update", "intervention planned", R"({"customer_id":null})", 400, kCustomer},
            {"planned without a date waits for one", "insert", "",
             R"({"status":"scheduled","description":"Sirena",)" + newIntervention + "}", 0, {}, "awaiting_schedule"},
            {"planned with a date", "insert", "",
             R"({"status":"scheduled","scheduled_at":"2025-03-05T08:00:00Z","description":"Sirena",)" + newIntervention
                 + "}",
             0, {}, "scheduled"},
            {"started, plan removed", "update", "intervention done", R"({"scheduled_at":null})", 400, kStart},
            {"planned one started without its plan", "update", "intervention planned",
             R"({"status":"in_progress","scheduled_at":null})", 400, kStart},
            {"plan removed, waits for one", "update", "intervention planned", R"({"scheduled_at":null})", 0, {},
             "awaiting_schedule"},
            {"handed in without a signer", "update", "intervention done",
             R"({"status":"awaiting_validation","signed_by_name":" \u200b"})", 400, kSigner},
            {"handed in without a signature", "update", "intervention done",
             R"({"status":"awaiting_validation","signature_base64":null})", 400, kSignature},
            {"handed in whole", "update", "intervention done", R"({"status":"awaiting_validation"})", 0, {},
             "awaiting_validation"},
            {"a row stored unplanned keeps taking notes", "update", "intervention started unplanned",
             R"({"notes":"citofonare"})", 0, {}, "in_progress"},
        };
        // Tries each blank text in two places: the description of a new intervention, and the work
        // performed when one is handed in.
        for (const char *blank : kBlanks) {
            // Adds only the quotes. The backslashes stay, so the case's name shows a readable
            // escape and the JSON parser makes the character.
            const QByteArray text = QByteArray("\"") + blank + "\"";
            interventions.append({"blank description " + text, "insert", "",
                                  R"({"status":"awaiting_schedule","description":)" + text + "," + newIntervention + "}",
                                  400, kDescription});
            interventions.append({"blank work handed in " + text, "update", "intervention done",
                                  R"({"status":"awaiting_validation","work_performed":)" + text + "}", 400, kWork});
        }
        // All five roles may write interventions, so each of them must get the same answers.
        addCases(QStringLiteral("interventions"),
                 {"owner", "admin", "office", "technical_manager", "technician"}, interventions);

        // A customer, a first name or a business name is enough on its own, but contact_name does
        // not count: "survey of customer" has one and is still refused when the customer goes.
        // With no date, the stored status is "open".
        QList<RuleCase> surveys{
            {"a name to visit", "insert", "", R"({"company_id":"{company}","contact_name":"Anna","first_name":"Anna"})",
             0, {}, "open"},
            {"scheduled without a date is open", "insert", "",
             R"({"company_id":"{company}","contact_name":"Anna","company_name":"Rossi Srl","status":"scheduled"})", 0, {},
             "open"},
            {"customer taken away", "update", "survey of customer", R"({"customer_id":null})", 400, kContact},
        };
        // The insert blanks all three names at once, since one filled name would be enough. The
        // update needs to blank only the first name, the single one that "survey named" has.
        for (const char *blank : kBlanks) {
            const QByteArray text = QByteArray("\"") + blank + "\"";
            surveys.append({"nobody to visit " + text, "insert", "",
                            R"({"company_id":"{company}","contact_name":"Cliente","first_name":)" + text
                                + R"(,"last_name":)" + text + R"(,"company_name":)" + text + "}",
                            400, kContact});
            surveys.append({"name blanked " + text, "update", "survey named", R"({"first_name":)" + text + "}", 400, kContact});
        }
        // The technician is left out: the cases are meant for members who may write the table, so
        // that the refusal comes from the rule.
        addCases(QStringLiteral("site_surveys"), {"owner", "admin", "office", "technical_manager"}, surveys);

        // The new checks are drafts. A draft needs a verification but neither a signer nor a
        // signature.
        const QByteArray newCheck = R"("company_id":"{company}","customer_id":"{customer}","status":"draft")";
        // An item counts by its label: one labelled only with blanks does not, even with a result.
        // Completing needs both a signer and a signature, and each refused case lacks one of them.
        // The two archive calls pass the company's id as p_document_id; they expect the refusal
        // about the signer or the signature, not one about the document.
        const QList<RuleCase> checks{
            {"a draft with its verification", "insert", "",
             R"({"check_items":[{"label":"Sirena","result":"ok","notes":null}],)" + newCheck + "}", 0, {}, "draft"},
            {"no verification", "insert", "", R"({"check_items":[],)" + newCheck + "}", 400, kItems},
            {"only unnamed verifications", "insert", "",
             R"({"check_items":[{"label":"\u200b","result":"ok"},{"label":"\u00a0\u0007","result":"ko"}],)" + newCheck
                 + "}",
             400, kItems},
            {"verifications emptied", "update", "check draft", R"({"check_items":[]})", 400, kItems},
            {"completed without a signer", "update", "check draft",
             R"({"status":"completed","signed_by_name":"\u00a0","signature_base64":"iVBORw0KGgo="})", 400, kCheckSigner},
            {"completed without a signature", "update", "check draft",
             R"({"status":"completed","signed_by_name":"Anna Rossi"})", 400, kSignature},
            {"completed whole", "update", "check draft",
             R"({"status":"completed","signed_by_name":"Anna Rossi","signature_base64":"iVBORw0KGgo="})", 0, {},
             "completed"},
            {"archived on the company server without a signer", "rpc:native_contract_check_archive", "check draft",
             R"({"p_check_id":"{row}","p_document_id":"{company}","p_signed_by":"\u200b","p_signature":"iVBORw0KGgo="})",
             400, kCheckSigner},
            {"archived on the company server without a signature", "rpc:native_contract_check_archive", "check draft",
             R"({"p_check_id":"{row}","p_document_id":"{company}","p_signed_by":"Anna Rossi","p_signature":""})", 400,
             kSignature},
        };
        addCases(QStringLiteral("contract_checks"), {"owner", "admin", "office", "technical_manager", "technician"},
                 checks);

        // This already holds a year, so the 1899 case writes out its own company and year instead
        // of adding this and naming the year twice.
        const QByteArray newRental = R"("company_id":"{company}","contract_year":2025,"status":"active")";
        // The years tried lie one outside each end of 1900 to 2100, and the fee is one cent below
        // zero, so a limit that is off by one step would show. A blank title is refused both on
        // insert and on update.
        const QList<RuleCase> rentals{
            {"customer and description", "insert", "",
             R"({"customer_id":"{customer}","title":"Noleggio centrale",)" + newRental + "}", 0, {}, "active"},
            {"no customer", "insert", "", R"({"customer_id":null,"title":"Noleggio centrale",)" + newRental + "}", 400,
             kRental},
            {"blank description", "insert", "", R"({"customer_id":"{customer}","title":"\u200b\u3000",)" + newRental + "}",
             400, kRental},
            {"description blanked", "update", "rental", R"({"title":"\u00a0"})", 400, kRental},
            {"year before 1900", "insert", "",
             R"({"customer_id":"{customer}","title":"Noleggio","company_id":"{company}","contract_year":1899})", 400,
             kYear},
            {"year after 2100", "update", "rental", R"({"contract_year":2101})", 400, kYear},
            {"fee below zero", "update", "rental", R"({"fee":-0.01})", 400, kFee},
        };
        // A shorter list of roles again, for the members who may write rental contracts.
        addCases(QStringLiteral("rental_contracts"), {"owner", "admin", "office"}, rentals);

        // The event's fields that do not matter here. It follows the title, and the times come
        // after it.
        const QByteArray event = R"("description":"","location":"","allDay":false,"deleted":false)";
        // p_id and p_revision are null for a new appointment, so no starting row is named and the
        // number of rows shows the effect. The last case runs from 08:00 to 08:00: an end equal to
        // the start is refused, it has to be later.
        const QList<RuleCase> appointments{
            {"an appointment", "rpc:calendar_entry_save", "",
             R"({"p_company_id":"{company}","p_id":null,"p_revision":null,"p_event":{"title":"Sopralluogo",)" + event
                 + R"(,"start":"2025-03-05T08:00:00.000Z","end":"2025-03-05T09:00:00.000Z"}})",
             0, {}},
            {"blank title", "rpc:calendar_entry_save", "",
             R"({"p_company_id":"{company}","p_id":null,"p_revision":null,"p_event":{"title":"\u200b\u00a0",)" + event
                 + R"(,"start":"2025-03-05T08:00:00.000Z","end":"2025-03-05T09:00:00.000Z"}})",
             400, kAppointment},
            {"end at the start", "rpc:calendar_entry_save", "",
             R"({"p_company_id":"{company}","p_id":null,"p_revision":null,"p_event":{"title":"Sopralluogo",)" + event
                 + R"(,"start":"2025-03-05T08:00:00.000Z","end":"2025-03-05T08:00:00.000Z"}})",
             400, kAppointment},
        };
        addCases(QStringLiteral("calendar_entries"), {"owner", "admin"}, appointments);
    }

    // Runs one case: prepare, send, then compare the answer and the table. A refusal must give the
    // exact status and text and change nothing; a write must give neither and leave a change.
    void refusedAsTheDialogRefuses()
    {
        QFETCH(QString, principal);
        QFETCH(QString, table);
        QFETCH(QString, verb);
        QFETCH(QString, seed);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, storedStatus);

        // The local variable hides the method of the same name, hence this->. The row is stored
        // before the snapshot is taken, so that storing it is not mistaken for the effect of the
        // request.
        const QString rowId = seed.isEmpty() ? QString() : this->seed(seed);
        // The placeholders are replaced before parsing. A case without a starting row has an empty
        // id here, so its body must not use {row}.
        body.replace(QLatin1String("{company}"), m_company.id)
            .replace(QLatin1String("{customer}"), m_customerId)
            .replace(QLatin1String("{row}"), rowId);
        // Malformed text would parse to an empty object, and the backend might refuse that for
        // some other reason. The check stops a mistyped case before anything is sent.
        QJsonParseError parsed;
        const QJsonObject values = QJsonDocument::fromJson(body.toUtf8(), &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, qPrintable(body));
        // A write to a stored row is seen in the row, an insert or a new appointment in the company's
        // count of rows.
        const QString updated = rowId;
        // Has to be read right before the request, because earlier cases have left their rows in
        // the same company. An insert might go from "7" to "8"; a refused one must stay at "7".
        const QString before = rowText(table, updated);

        BackendClient &client = clientOf(principal);
        // These starting values are the expected ones for a write that goes through: status 0 and
        // an empty message. Only the catch block changes them.
        int answered = 0;
        QString said;
        QString written;
        try {
            if (verb == QLatin1String("insert")) {
                // Asks for the new row's id, with which the stored status is read afterwards.
                const QList<QJsonObject> rows =
                    awaitTask(client.from(table).insert(values).select(QStringLiteral("id")).rows());
                QCOMPARE(rows.size(), 1);
                written = rows.first().value("id").toString();
            } else if (verb == QLatin1String("update")) {
                const QList<QJsonObject> rows = awaitTask(
                    client.from(table).update(values).eq(QStringLiteral("id"), rowId).select(QStringLiteral("id")).rows());
                // An update that matches no row the member may change can return without an error.
                // Requiring one row back keeps that from passing as a write.
                QCOMPARE(rows.size(), 1);
                written = rowId;
            } else {
                // Turns "rpc:calendar_entry_save" into "calendar_entry_save". The id of what a
                // call writes is not kept.
                awaitTask(client.rpc(verb.mid(4), values).execute());
            }
        } catch (const BackendException &error) {
            // Kept for the comparison below instead of failing here, since for most cases the
            // refusal is the expected result. Exceptions of other types are not caught and fail
            // the test.
            answered = error.status();
            said = error.message();
        }
        // The status alone would not show which rule answered, as the refused cases all expect
        // 400; the text tells them apart.
        QCOMPARE(answered, status);
        QCOMPARE(said, message);
        // A refused request must leave the row, or the number of rows, as it was. The return is
        // needed because the check that follows demands a difference.
        if (status != 0) {
            QCOMPARE(rowText(table, updated), before);
            return;
        }
        QVERIFY(rowText(table, updated) != before);
        if (!storedStatus.isEmpty()) {
            // Reads the status from the table instead of assuming the one sent, since the backend
            // may store another: an intervention sent as "scheduled" without a date is kept as
            // "awaiting_schedule".
            const QString stored = m_backend
                                       ->sql(QStringLiteral("select status from public.%1 where id = $1::uuid").arg(table),
                                             {written})
                                       .first()
                                       .value("status")
                                       .toString();
            QCOMPARE(stored, storedStatus);
        }
    }

    // The backend's blank is the application's: the same characters of the planes that hold any
    // (the basic plane, the supplementary one and the tags').
    void blankIsTheApplicationsBlank()
    {
        // Starts at 1 because PostgreSQL text cannot hold character 0, and leaves out 55296 to
        // 57343, the surrogates, which are not characters on their own. 131071 is 0x1ffff, the end
        // of the second plane; 917504 to 917759 is 0xe0000 to 0xe00ff. coalesce gives an empty
        // text where string_agg would give null for no matches.
        const QList<QJsonObject> rows = m_backend->sql(QStringLiteral(
            "select coalesce(string_agg(to_hex(c), ' ' order by c), '') as blanks from ("
            " select generate_series(1, 131071) as c union all select generate_series(917504, 917759)) s"
            " where (c < 55296 or c > 57343) and public.text_is_blank(chr(c))"));
        // Collects the application's blanks in the form the query uses, lowercase hexadecimal
        // without leading zeros, so U+00A0 is "a0" on both sides.
        QStringList application;
        const auto note = [&application](char32_t c) {
            // Kept in a named variable because the view below points into it. A character above
            // 0xffff takes two UTF-16 units, so a single QChar could not hold it.
            const auto text = QChar::fromUcs4(c);
            const QStringView view = text;
            if (isBlankText(view))
                application.append(QString::number(uint(c), 16));
        };
        // Both loops go upwards and in the same order as the query sorts, so the two lists can be
        // compared as plain text. The surrogates are skipped here as they are there.
        for (char32_t c = 1; c <= 131071; ++c) {
            if (c < 0xd800 || c > 0xdfff)
                note(c);
        }
        for (char32_t c = 917504; c <= 917759; ++c)
            note(c);
        // A character that only one side counts as blank makes the texts differ, and the failure
        // message prints both lists.
        QCOMPARE(rows.first().value("blanks").toString(), application.join(u' '));
        // A text with anything shown is not blank, to either.
        QVERIFY(!isBlankText(u"\u200bx"));
        // A zero-width space followed by a visible letter. The cast to text makes PostgreSQL
        // return the word "false", which is what is compared.
        QCOMPARE(m_backend->sql(QStringLiteral("select public.text_is_blank($1)::text as b"), {QStringLiteral("\u200bx")})
                     .first()
                     .value("b")
                     .toString(),
                 QStringLiteral("false"));
    }
};

// The include below takes its name from this source file, so renaming the file means changing the
// include as well.
MORVANE_TEST_GUILESS_MAIN(DialogRulesBackendTest)
#include "dialog_rules_backend_test.moc"
