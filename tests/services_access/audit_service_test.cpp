/*
 * Runs the audit log's client against a local backend and checks both sides: what AuditService
 * writes and reads, and what the backend refuses or overrides when a member writes to the table
 * directly. One TestBackend is made first and shared, while each test that touches the database
 * makes its own company, so the rows it counts are its own and the tests do not depend on each
 * other's order. Rows are prepared and read back with plain SQL; the behaviour under test goes
 * through a member's client. The last test parses rows built in memory, spoiling one column at a
 * time.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/company/audit_service.h"
#include "support/await.h"
#include "support/parse_json.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

namespace {

// The base row for fromMap_checksEveryColumn, which must stay acceptable as it stands: every
// refused case there differs from it in one column. Two nullable columns are null, and the time
// has milliseconds and an offset so that the conversion is checked too.
QJsonObject validRow()
{
    return parseObject(QStringLiteral("{\"id\":\"e1\",\"company_id\":\"c1\",\"actor_user_id\":\"u1\",\"actor_email\":null,"
                                "\"event_type\":\"user.invite\",\"entity_type\":\"user\",\"entity_id\":null,"
                                "\"entity_label\":\"Ada Neri\",\"metadata\":{\"role\":\"viewer\"},"
                                "\"created_at\":\"2026-03-01T10:15:30.123+01:00\"}"));
}

} // namespace

// The activity log against the local backend.
class AuditServiceTest : public QObject
{
    Q_OBJECT

private:
    // Null until initTestCase has run. The tests use it unchecked because Qt Test skips them when
    // initTestCase fails.
    std::unique_ptr<TestBackend> m_backend;

    // Reads the company's log by SQL instead of through a member's client, so the answer does not
    // depend on who may view the log. The query sets no order: callers may rely on the number of
    // rows, or on the one row there is.
    QList<QJsonObject> entries(const QString &companyId)
    {
        // The cast makes metadata arrive as a string holding JSON, so a caller compares that text
        // or parses it once more.
        return m_backend->sql(QStringLiteral("select actor_user_id::text, actor_email, event_type, entity_type, entity_id,"
                                             " entity_label, metadata::text as metadata, created_at::text as created_at"
                                             " from public.audit_events where company_id = $1::uuid"),
                              {companyId});
    }

private slots:
    void initTestCase()
    {
        // An exception must not leave the slot. Caught here, a backend that cannot start becomes
        // an ordinary failure with its own message.
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void log_writesTheEightColumns_data()
    {
        // The flag chooses between the two forms of the call, so that the defaults of log are
        // exercised as well as its full argument list.
        QTest::addColumn<bool>("withOptionals");
        QTest::newRow("only the required arguments") << false;
        QTest::newRow("entity and metadata given") << true;
    }

    // Writes one entry as the admin and reads it back with entries. The actor's id and e-mail are
    // not among the arguments given to log, yet they must be stored as those of the client's user.
    void log_writesTheEightColumns()
    {
        QFETCH(bool, withOptionals);
        const TestCompany company = m_backend->createCompany();
        AuditService audit(*company.admin.client);
        // A text and a number, so that a number stored as text would show. The order of the keys
        // does not matter: QJsonObject compares by key.
        QJsonObject metadata;
        metadata.insert(QStringLiteral("email"), QStringLiteral("a@b.it"));
        metadata.insert(QStringLiteral("count"), 3);
        // The label of an invitation's entry is the invited person's name: the invitation exists.
        m_backend->sql(QStringLiteral("insert into public.company_invitations (company_id, email, first_name, last_name, role,"
                                      " invited_by) values ($1::uuid, 'a@b.it', 'Ada', 'Neri', 'technician', $2::uuid)"),
                       {company.id, company.admin.user.id});
        // The short form leaves the last three arguments out altogether; passing empty values for
        // them would not test the defaults.
        if (withOptionals)
            awaitTask(audit.log(company.id, QStringLiteral("user"), QStringLiteral("user.invite"),
                                QStringLiteral("id-1"), QStringLiteral("Ada Neri"), metadata));
        else
            awaitTask(audit.log(company.id, QStringLiteral("user"), QStringLiteral("user.invite")));
        const QList<QJsonObject> rows = entries(company.id);
        // Has to come before first(), which needs a list that is not empty. A failed QCOMPARE
        // returns from the test.
        QCOMPARE(rows.size(), 1);
        const QJsonObject &row = rows.first();
        QCOMPARE(row.value(QLatin1String("actor_user_id")).toString(), company.admin.user.id);
        QCOMPARE(row.value(QLatin1String("actor_email")).toString(), company.admin.user.email);
        QCOMPARE(row.value(QLatin1String("event_type")).toString(), QStringLiteral("user.invite"));
        QCOMPARE(row.value(QLatin1String("entity_type")).toString(), QStringLiteral("user"));
        if (withOptionals) {
            QCOMPARE(row.value(QLatin1String("entity_id")).toString(), QStringLiteral("id-1"));
            QCOMPARE(row.value(QLatin1String("entity_label")).toString(), QStringLiteral("Ada Neri"));
            QCOMPARE(parseObject(row.value(QLatin1String("metadata")).toString()), metadata);
        } else {
            // What was left out is stored as a null, not as an empty text, while metadata becomes
            // an empty object. A column absent from the answer fails here too, because an
            // undefined value is not null.
            QVERIFY(row.value(QLatin1String("entity_id")).isNull());
            QVERIFY(row.value(QLatin1String("entity_label")).isNull());
            QCOMPARE(row.value(QLatin1String("metadata")).toString(), QStringLiteral("{}"));
        }
    }

    // Writing an entry never fails the caller: no user, or a refused insert, write nothing and report nothing.
    void log_dropsWhatItCannotWrite()
    {
        // There is no try block on purpose: an exception from log would fail the test. The second
        // company supplies a user who is signed in, and even an owner, but not in the company
        // being written to.
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        // This client is never signed in, so log has no user to name as the actor.
        auto signedOut = m_backend->newClient();
        AuditService anonymous(*signedOut);
        awaitTask(anonymous.log(company.id, QStringLiteral("session"), QStringLiteral("auth.login")));
        AuditService outsider(*other.owner.client);
        awaitTask(outsider.log(company.id, QStringLiteral("session"), QStringLiteral("auth.login")));
        QCOMPARE(entries(company.id).size(), 0);
    }

    // The backend keeps members from writing entries in someone else's name.
    void insert_cannotNameAnotherActor_data()
    {
        // The columns hold words instead of ids because the users do not exist yet when the table
        // is built; the test turns each word into the user's value.
        QTest::addColumn<QString>("actor");   // "self" or "owner"
        QTest::addColumn<QString>("email");   // "self", "owner" or "none"
        QTest::addColumn<bool>("accepted");
        // Each refused case changes one field of this accepted one, so a refusal points at the id
        // or at the e-mail alone.
        QTest::newRow("own id and e-mail") << "self" << "self" << true;
        QTest::newRow("own id without e-mail") << "self" << "none" << true;
        QTest::newRow("another member's id") << "owner" << "self" << false;
        QTest::newRow("another member's e-mail") << "self" << "owner" << false;
    }

    // Inserts with the technician's own client, past AuditService, since the calls to log carry no
    // actor and could not state a false one.
    void insert_cannotNameAnotherActor()
    {
        QFETCH(QString, actor);
        QFETCH(QString, email);
        QFETCH(bool, accepted);
        const TestCompany company = m_backend->createCompany();
        const TestUser &self = company.technician.user;
        const TestUser &owner = company.owner.user;
        QJsonObject row;
        row.insert(QStringLiteral("company_id"), company.id);
        row.insert(QStringLiteral("actor_user_id"), actor == QLatin1String("self") ? self.id : owner.id);
        // The "none" case sends an explicit null instead of leaving the column out. Both branches
        // are wrapped in QJsonValue to give the conditional one type.
        row.insert(QStringLiteral("actor_email"), email == QLatin1String("none") ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(email == QLatin1String("self") ? self.email : owner.email));
        // An entry any member may cause: only the actor is in question here.
        row.insert(QStringLiteral("event_type"), QStringLiteral("auth.logout"));
        row.insert(QStringLiteral("entity_type"), QStringLiteral("session"));
        try {
            // The line after this one is reached only if the insert was accepted; a refusal goes
            // to the catch block.
            awaitTask(company.technician.client->from(QStringLiteral("audit_events")).insert(row).execute());
            QVERIFY2(accepted, "the backend accepted the entry");
        } catch (const PostgrestException &error) {
            QVERIFY2(!accepted, qPrintable(error.description()));
            // 42501 is PostgreSQL's code for insufficient privilege. Checking it keeps an insert
            // that failed for another reason, such as a broken constraint, from passing as the
            // expected refusal.
            QCOMPARE(error.code(), QStringLiteral("42501"));
        }
        // Checked for both outcomes, by SQL: a refused entry must leave nothing behind, an
        // accepted one exactly one row.
        QCOMPARE(entries(company.id).size(), accepted ? 1 : 0);
    }

    // The backend stamps the time; a member cannot backdate an entry, nor change one.
    void entries_areStampedAndAppendOnly()
    {
        // The admin writes in their own name, so the time is the only thing in the row that is
        // untrue.
        const TestCompany company = m_backend->createCompany();
        QJsonObject row;
        row.insert(QStringLiteral("company_id"), company.id);
        row.insert(QStringLiteral("actor_user_id"), company.admin.user.id);
        row.insert(QStringLiteral("actor_email"), company.admin.user.email);
        row.insert(QStringLiteral("event_type"), QStringLiteral("customer.create"));
        row.insert(QStringLiteral("entity_type"), QStringLiteral("customer"));
        row.insert(QStringLiteral("created_at"), QStringLiteral("2001-01-01T00:00:00Z"));
        awaitTask(company.admin.client->from(QStringLiteral("audit_events")).insert(row).execute());
        // The database compares the time with its own clock, so the test machine's clock plays no
        // part. An hour leaves room for a slow run, while the 2001 date, had it been kept, would
        // give false.
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select (created_at > now() - interval '1 hour') as recent from public.audit_events"
                           " where company_id = $1::uuid"),
            {company.id});
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].value(QLatin1String("recent")).toBool());

        // insert_cannotNameAnotherActor shows that a member may write this event type, so what is
        // refused here is the change and not the value.
        QJsonObject change;
        change.insert(QStringLiteral("event_type"), QStringLiteral("auth.logout"));
        // The backend has to answer with an error. An update that matched no row and returned
        // quietly would fail this check.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.admin.client->from(QStringLiteral("audit_events"))
                                               .update(change)
                                               .eq(QStringLiteral("company_id"), company.id)
                                               .execute()));
    }

    // The rows go in oldest first, the reverse of the expected answer, so the insertion order
    // cannot pass for sorting by time: minutes 3, 2 and 1 ago must come back as 1, 2 and 3.
    void getEvents_newestFirstOptionallyOfOneType()
    {
        const TestCompany company = m_backend->createCompany();
        // Three entries a minute apart, written as the database owner to fix their times.
        m_backend->sql(QStringLiteral("insert into public.audit_events (company_id, actor_user_id, actor_email, event_type,"
                                      " entity_type, entity_label, created_at) values"
                                      " ($1::uuid, $2::uuid, null, 'user.invite', 'user', 'Primo', now() - interval '3 minutes'),"
                                      " ($1::uuid, $2::uuid, 'a@b.it', 'auth.login', 'session', null, now() - interval '2 minutes'),"
                                      " ($1::uuid, $2::uuid, null, 'user.invite', 'user', 'Terzo', now() - interval '1 minute')"),
                       {company.id, company.owner.user.id});
        AuditService audit(*company.admin.client);
        const QList<AuditEvent> all = awaitTask(audit.getEvents(company.id));
        QCOMPARE(all.size(), 3);
        // Comparing with an optional that holds a value tells a missing label from an empty one.
        QCOMPARE(all[0].entityLabel(), std::optional<QString>(QStringLiteral("Terzo")));
        QCOMPARE(all[1].eventType(), QStringLiteral("auth.login"));
        QCOMPARE(all[1].actorEmail(), std::optional<QString>(QStringLiteral("a@b.it")));
        QCOMPARE(all[2].entityLabel(), std::optional<QString>(QStringLiteral("Primo")));
        QVERIFY(all[0].createdAt() > all[1].createdAt());

        // The login entry lies between the two invitations in time, so the filter has to drop it
        // from the middle.
        const QList<AuditEvent> invites = awaitTask(audit.getEvents(company.id, QStringLiteral("user.invite")));
        QCOMPARE(invites.size(), 2);
        for (const AuditEvent &event : invites)
            QCOMPARE(event.eventType(), QStringLiteral("user.invite"));

        // Without "audit.view", and in another company, a member reads none of them.
        AuditService technician(*company.technician.client);
        // Reading is filtered, not refused: the call must return normally with an empty list. An
        // exception would fail the test.
        QCOMPARE(awaitTask(technician.getEvents(company.id)).size(), 0);
        const TestCompany other = m_backend->createCompany();
        AuditService outsider(*other.owner.client);
        QCOMPARE(awaitTask(outsider.getEvents(company.id)).size(), 0);
    }

    // Stores one row more than the limit. Row i is i seconds old and labelled i, so the newest is
    // "1" and the one to be cut off is the oldest, "1001".
    void getEvents_givesTheThousandNewest()
    {
        const TestCompany company = m_backend->createCompany();
        // now() keeps one value for the whole statement, so the times are exactly a second apart
        // and no two are equal, which makes the order certain.
        m_backend->sql(QStringLiteral("insert into public.audit_events (company_id, actor_user_id, event_type, entity_type,"
                                      " entity_label, created_at)"
                                      " select $1::uuid, $2::uuid, 'auth.login', 'session', i::text,"
                                      " now() - make_interval(secs => i) from generate_series(1, 1001) as i"),
                       {company.id, company.owner.user.id});
        AuditService audit(*company.owner.client);
        const QList<AuditEvent> events = awaitTask(audit.getEvents(company.id));
        QCOMPARE(events.size(), AuditService::kMaxEvents);
        QCOMPARE(events.first().entityLabel(), std::optional<QString>(QStringLiteral("1")));
        // Ties the limit to 1000 in effect: if kMaxEvents changes, this label must change with it,
        // and a higher limit needs more rows above.
        QCOMPARE(events.last().entityLabel(), std::optional<QString>(QStringLiteral("1000")));
    }

    void fromMap_checksEveryColumn_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value"); // undefined: column removed
        QTest::addColumn<bool>("valid");
        // With an empty column name the row is left as it is. QJsonValue() is a JSON null, which
        // is not the undefined value that removes a column.
        QTest::newRow("as the backend sends it") << "" << QJsonValue() << true;
        QTest::newRow("metadata null") << "metadata" << QJsonValue() << true;
        QTest::newRow("entity id null") << "entity_id" << QJsonValue() << true;
        // Null is fine for metadata and the entity's id, but not for the actor's id or, further
        // down, the time.
        QTest::newRow("actor user id null") << "actor_user_id" << QJsonValue() << false;
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("entity id a number") << "entity_id" << QJsonValue(12) << false;
        QTest::newRow("actor e-mail a bool") << "actor_email" << QJsonValue(true) << false;
        QTest::newRow("metadata a list") << "metadata" << QJsonValue(QJsonArray()) << false;
        QTest::newRow("created at not a date") << "created_at" << QJsonValue(QStringLiteral("ieri")) << false;
        QTest::newRow("created at null") << "created_at" << QJsonValue() << false;
    }

    void fromMap_checksEveryColumn()
    {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        QJsonObject row = validRow();
        // Three ways: an undefined value removes the column, a named column gets the value, and an
        // empty name changes nothing. "entity id a number", for one, puts 12 where the null was.
        if (value.isUndefined())
            row.remove(column);
        else if (!column.isEmpty())
            row.insert(column, value);
        // fromMap must either return an event or throw FormatException. Another exception is not
        // caught here and fails the test, even for a malformed row.
        try {
            const AuditEvent event = AuditEvent::fromMap(row);
            QVERIFY2(valid, "a malformed row was accepted");
            QCOMPARE(event.eventType(), QStringLiteral("user.invite"));
            QCOMPARE(event.entityLabel(), std::optional<QString>(QStringLiteral("Ada Neri")));
            QCOMPARE(event.actorEmail(), std::nullopt);
            // 10:15:30.123 at +01:00 is 09:15:30.123 UTC. QDateTime compares moments, so this
            // checks the instant down to the millisecond, not the zone the event keeps.
            QCOMPARE(event.createdAt(), QDateTime(QDate(2026, 3, 1), QTime(9, 15, 30, 123), Qt::UTC));
        } catch (const FormatException &error) {
            QVERIFY2(!valid, qPrintable(error.message()));
        }
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; its
// meta-object code has to be compiled here.
MORVANE_TEST_GUILESS_MAIN(AuditServiceTest)
#include "audit_service_test.moc"
