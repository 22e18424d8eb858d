/*
 * Runs the presence reporter against a test backend and checks its work by reading the presence
 * rows with SQL. The service tests build a company, a fake clock and a PresenceService on a
 * member's client, then move the clock by hand to make heartbeats due. The time in a row comes
 * from the database, so tests let a few real milliseconds pass before expecting a later stamp.
 * Starts and stops are awaited, while beats sent by the timer have no task to await and are polled
 * for. The data-driven test at the end leaves the service out and tries the table's row policies
 * directly.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/session/presence_service.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class PresenceServiceTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void heartbeatAtStartAndEvery45Seconds();
    void sameCompanyWritesOneBeatWithoutSecondTimer();
    void newCompanyKeepsThePreviousRow();
    void stopWithoutRemovalKeepsTheRow();
    void signOutRemovesTheRow();
    void rowPolicies_data();
    void rowPolicies();

private:
    // last_seen_at of the user's row in the company, as UTC; invalid when there is none. The
    // backend stamps it with its own clock, whatever the reporter's clock says.
    QDateTime lastSeen(const QString &companyId, const QString &userId);
    void addMembership(const QString &companyId, const QString &userId, const QString &role);

    // Shared by the tests after initTestCase. Nothing is cleaned between them: each test creates
    // its own companies, so rows left by one cannot disturb another.
    std::unique_ptr<TestBackend> m_backend;
};

void PresenceServiceTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
}

QDateTime PresenceServiceTest::lastSeen(const QString &companyId, const QString &userId)
{
    // Converting to UTC inside the query keeps the text independent of the database session's time
    // zone.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select to_char(last_seen_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US') as seen"
                       " from public.user_presence where company_id = $1::uuid and user_id = $2::uuid"),
        {companyId, userId});
    if (rows.isEmpty())
        return {};
    // The text has six decimals, as in 2026-01-15T09:00:00.123456; the first 23 characters stop
    // after the milliseconds. Two beats within one millisecond would therefore compare as equal.
    QDateTime seen = QDateTime::fromString(rows.first().value(QLatin1String("seen")).toString().left(23),
                                           Qt::ISODateWithMs);
    // The text names no zone, so Qt parses it as local time. This relabels the same reading as UTC
    // without shifting it.
    seen.setTimeSpec(Qt::UTC);
    return seen;
}

void PresenceServiceTest::addMembership(const QString &companyId, const QString &userId, const QString &role)
{
    m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, email)"
                                  " values ($1::uuid, $2::uuid, $3, true, 'x@example.invalid')"),
                   {companyId, userId, role});
}

void PresenceServiceTest::heartbeatAtStartAndEvery45Seconds()
{
    TestCompany company = m_backend->createCompany();
    FakeClock clock;
    // The clock is declared before the service that is given its address, so it outlives the
    // service.
    PresenceService presence(company.technician.client.get(), &clock);

    awaitTask(presence.start(company.id));
    // No polling here: the first row has to be in place by the time the task of start() finishes.
    QDateTime seen = lastSeen(company.id, company.technician.user.id);
    QVERIFY(seen.isValid());

    for (int beat = 0; beat < 2; ++beat) {
        QTest::qWait(5); // the database's clock moves on between beats
        clock.advance(45s);
        // The comparison is strict, so the old stamp cannot satisfy it; only a new beat ends the
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(lastSeen(company.id, company.technician.user.id) > seen, 10000);
        seen = lastSeen(company.id, company.technician.user.id);
    }
    // Nothing between beats: 44 more seconds leave the last beat in place.
    clock.advance(44s);
    // One second short of the interval nothing is due. The real wait gives a beat sent too early
    // time to reach the database before the comparison.
    QTest::qWait(200);
    QCOMPARE(lastSeen(company.id, company.technician.user.id), seen);

    awaitTask(presence.stop());
    QVERIFY(!presence.isRunning());
    QVERIFY(!presence.companyId());
    // Without an argument stop() also deletes the row, unlike stop(false).
    QVERIFY(!lastSeen(company.id, company.technician.user.id).isValid());
    // A stopped reporter writes nothing more.
    clock.advance(90s);
    // 90 seconds are two whole intervals, so a timer left running would have written the row again
    // by now.
    QTest::qWait(200);
    QVERIFY(!lastSeen(company.id, company.technician.user.id).isValid());
}

void PresenceServiceTest::sameCompanyWritesOneBeatWithoutSecondTimer()
{
    TestCompany company = m_backend->createCompany();
    FakeClock clock;
    PresenceService presence(company.owner.client.get(), &clock);
    awaitTask(presence.start(company.id));
    const QDateTime first = lastSeen(company.id, company.owner.user.id);
    QTest::qWait(5);
    clock.advance(10s);
    // Only 10 of the 45 seconds have passed, so the newer stamp below can come only from this
    // second start, not from the timer.
    awaitTask(presence.start(company.id));
    QVERIFY(lastSeen(company.id, company.owner.user.id) > first);
    // A second timer would double the beats from here on.
    QCOMPARE(clock.activeTimerCount(), 1);
    awaitTask(presence.stop());
}

void PresenceServiceTest::newCompanyKeepsThePreviousRow()
{
    TestCompany first = m_backend->createCompany();
    TestCompany second = m_backend->createCompany();
    // The first company's administrator becomes a member of the second one too, so one client can
    // report for both in turn.
    addMembership(second.id, first.admin.user.id, QStringLiteral("office"));
    // Signed in again, the session registers its device in the new company too.
    m_backend->signIn(*first.admin.client, first.admin.user.email, first.admin.user.password);
    FakeClock clock;
    PresenceService presence(first.admin.client.get(), &clock);
    awaitTask(presence.start(first.id));
    const QDateTime firstSeen = lastSeen(first.id, first.admin.user.id);
    QVERIFY(firstSeen.isValid());
    clock.advance(5s);
    awaitTask(presence.start(second.id));
    QCOMPARE(presence.companyId(), std::optional<QString>(second.id));
    QCOMPARE(clock.activeTimerCount(), 1);
    // Moving to another company neither deletes nor refreshes the old row; it keeps its last
    // stamp.
    QCOMPARE(lastSeen(first.id, first.admin.user.id), firstSeen);
    const QDateTime secondSeen = lastSeen(second.id, first.admin.user.id);
    QVERIFY(secondSeen.isValid());
    // The heartbeat now runs for the second company only.
    QTest::qWait(5);
    clock.advance(45s);
    QTRY_VERIFY_WITH_TIMEOUT(lastSeen(second.id, first.admin.user.id) > secondSeen, 10000);
    // Checked after the second company's beat has landed, so a beat for the first one from the
    // same clock step would have had its chance.
    QCOMPARE(lastSeen(first.id, first.admin.user.id), firstSeen);
    awaitTask(presence.stop());
    QVERIFY(!lastSeen(second.id, first.admin.user.id).isValid());
    QCOMPARE(lastSeen(first.id, first.admin.user.id), firstSeen);
}

void PresenceServiceTest::stopWithoutRemovalKeepsTheRow()
{
    TestCompany company = m_backend->createCompany();
    FakeClock clock;
    PresenceService presence(company.owner.client.get(), &clock);
    awaitTask(presence.start(company.id));
    awaitTask(presence.stop(false));
    QVERIFY(lastSeen(company.id, company.owner.user.id).isValid());
    // No timer is left, so the row that stays is not refreshed any more.
    QCOMPARE(clock.activeTimerCount(), 0);
}

void PresenceServiceTest::signOutRemovesTheRow()
{
    TestCompany company = m_backend->createCompany();
    FakeClock clock;
    PresenceService presence(company.technician.client.get(), &clock);
    // A second reporter in the same company and on the same clock serves as the control: its row
    // has to survive the other's sign-out.
    PresenceService colleague(company.admin.client.get(), &clock);
    awaitTask(presence.start(company.id));
    awaitTask(colleague.start(company.id));
    QVERIFY(lastSeen(company.id, company.technician.user.id).isValid());

    // The sign-out goes through the client and not through the service, which has to notice it by
    // itself.
    awaitTask(company.technician.client->signOut(SignOutScope::local));
    QVERIFY(!presence.isRunning());
    QVERIFY(!presence.companyId());
    // The reporter's state is already cleared when signOut() finishes, but the row may disappear a
    // little later, so it is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(!lastSeen(company.id, company.technician.user.id).isValid(), 20000);
    QVERIFY(lastSeen(company.id, company.admin.user.id).isValid()); // only the signed-out member's row
    // What the shell does once it hears of the sign-out: nothing left to do, nothing fails.
    awaitTask(presence.stop());
    // The interval is due for both reporters on this clock; the signed-out one must not write its
    // row again.
    clock.advance(45s);
    QTest::qWait(200);
    QVERIFY(!lastSeen(company.id, company.technician.user.id).isValid());
    awaitTask(colleague.stop());
}

void PresenceServiceTest::rowPolicies_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("rowCompany"); // "own" or "foreign"
    QTest::addColumn<QString>("rowUser");    // "self" or "colleague"
    QTest::addColumn<bool>("takesEffect");

    // A member writes only their own row in their own company, and reads a colleague's row there
    // without being able to write or delete it.
    QTest::newRow("write own row in own company")       << "upsert" << "own"     << "self"      << true;
    QTest::newRow("write own row in foreign company")   << "upsert" << "foreign" << "self"      << false;
    QTest::newRow("write a colleague's row")            << "upsert" << "own"     << "colleague" << false;
    QTest::newRow("read a colleague's row")             << "read"   << "own"     << "colleague" << true;
    QTest::newRow("read a row of a foreign company")    << "read"   << "foreign" << "self"      << false;
    QTest::newRow("delete a colleague's row")           << "delete" << "own"     << "colleague" << false;
}

void PresenceServiceTest::rowPolicies()
{
    QFETCH(QString, action);
    QFETCH(QString, rowCompany);
    QFETCH(QString, rowUser);
    QFETCH(bool, takesEffect);

    TestCompany own = m_backend->createCompany();
    TestCompany foreign = m_backend->createCompany();
    BackendClient &actor = *own.technician.client;
    const QString companyId = rowCompany == QLatin1String("own") ? own.id : foreign.id;
    // "self" is the technician of the own company whatever the row's company is; "colleague" is
    // the administrator of the row's company.
    const QString userId = rowUser == QLatin1String("self") ? own.technician.user.id
                         : rowCompany == QLatin1String("own") ? own.admin.user.id
                                                               : foreign.admin.user.id;
    const QString stamp = QStringLiteral("2026-01-15T09:00:00Z");
    // Reads and deletions need a row to aim at, or a refusal would look like an empty table. An
    // upsert starts without one, so a row found afterwards proves the write.
    if (action != QLatin1String("upsert"))
        m_backend->sql(QStringLiteral("insert into public.user_presence (company_id, user_id, last_seen_at)"
                                      " values ($1::uuid, $2::uuid, $3::timestamptz)"),
                       {companyId, userId, stamp});

    bool effect = false;
    if (action == QLatin1String("upsert")) {
        QJsonObject row;
        row.insert(QStringLiteral("company_id"), companyId);
        row.insert(QStringLiteral("user_id"), userId);
        row.insert(QStringLiteral("last_seen_at"), stamp);
        // A refused write may arrive as an exception. It is swallowed because the verdict comes
        // from the table and not from the call.
        try {
            awaitTask(actor.from(QStringLiteral("user_presence")).upsert(row, QStringLiteral("company_id,user_id")).execute());
        } catch (const PostgrestException &) {
        }
        effect = lastSeen(companyId, userId).isValid();
    } else if (action == QLatin1String("read")) {
        // No exception is expected here: a policy hides a row from a select, and the answer is
        // then an empty list.
        const QList<QJsonObject> rows = awaitTask(actor.from(QStringLiteral("user_presence"))
                                                      .select()
                                                      .eq(QStringLiteral("company_id"), companyId)
                                                      .eq(QStringLiteral("user_id"), userId)
                                                      .rows());
        effect = rows.size() == 1;
    } else {
        try {
            awaitTask(actor.from(QStringLiteral("user_presence"))
                          .remove()
                          .eq(QStringLiteral("company_id"), companyId)
                          .eq(QStringLiteral("user_id"), userId)
                          .execute());
        } catch (const PostgrestException &) {
        }
        // A deletion that the policy filters can succeed while matching no row, so only the row's
        // absence counts as an effect.
        effect = !lastSeen(companyId, userId).isValid();
    }
    QCOMPARE(effect, takesEffect);
}

// The class is declared in this .cpp, so its generated meta-object code has to be included after
// it.
MORVANE_TEST_MAIN(PresenceServiceTest)
#include "presence_service_test.moc"
