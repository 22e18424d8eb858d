/*
 * Drives a session context through sign-in, invitations, device approval, company changes, failure
 * and destruction, using a real client on a local backend. After a sign-in the context resolves
 * the account and lets the invitation prompt run; a member then waits for the device, and only its
 * approval starts the background services. State changes, prompts and service starts and stops go
 * into one shared list, so their order can be compared as well as their number. Other tests check
 * that a failed load can be repeated, that waiting coroutines end, and that the presence row
 * follows the services.
 */
#include "support/await.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "models/permissions/member_permission.h"
#include "models/company/received_invitation.h"
#include "runner/test_entry.h"
#include "services/company/company_invitation_service.h"
#include "services/permissions/member_permission_service.h"
#include "services/session/presence_service.h"
#include "services/session/presence_session_service.h"
#include "services/session/session_context.h"
#include "services/session/session_services.h"

#include <QMetaEnum>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {

// Gives the enumerator's name, so the expected lists can be written with plain state names and a
// failed comparison stays readable.
QString nameOf(SessionContext::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<SessionContext::State>().valueToKey(static_cast<int>(state)));
}

// Writes its starts (with the company it was started for, by letter) and stops into the log
// the state changes go to, so one list shows their order.
class RecordingService final : public SessionService
{
public:
    // Both arguments are kept by reference, so the list and the table of letters must outlive the
    // service.
    RecordingService(QStringList &log, const QHash<QString, QString> &letters)
        : m_log(log)
        , m_letters(letters)
    {
    }

    void start(const SessionContext &context) override
    {
        // The context is examined at the moment of the start. A start in any other state, or
        // without an approved device, is logged with a suffix, which then fails the comparison
        // with the expected list.
        const bool member = context.state() == SessionContext::State::Member && context.isDeviceApproved();
        // The context must have a company by the time a service starts. An id missing from the
        // table would appear as a start without a letter.
        m_log.append(QStringLiteral("start ") + m_letters.value(context.company()->id())
                     + (member ? QString() : QStringLiteral(" (not a member!)")));
    }
    void stop() override { m_log.append(QStringLiteral("stop")); }

private:
    QStringList &m_log;
    const QHash<QString, QString> &m_letters;
};

// The invitation prompt as the application shows it, answered at once: every one accepted.
QCoro::Task<bool> acceptAll(BackendClient &client, QStringList &log)
{
    CompanyInvitationService invitations(client);
    auto reading = invitations.getReceivedInvitations();
    const QList<ReceivedInvitation> received = co_await std::move(reading);
    // Invitations are accepted one after the other. If one fails, the exception leaves the
    // coroutine before the log line, so the prompt is then missing from the list.
    for (const ReceivedInvitation &invitation : received) {
        const QString id = invitation.id();
        auto accepting = invitations.acceptInvitation(id);
        co_await std::move(accepting);
    }
    log.append(received.isEmpty() ? QStringLiteral("prompt") : QStringLiteral("prompt accepted"));
    // Reports whether any membership was gained: false for the plain contact, who stays a contact,
    // and true for the invited user, who goes on as a member of A.
    co_return !received.isEmpty();
}

} // namespace

// The session's life against the local backend: every state a sign-in goes through, and where
// the background services start and stop.
class SessionContextTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the other slots and matches each _data slot to its
    // test by name, so the two must be renamed together.
    void initTestCase();
    void transitions_data();
    void transitions();
    void failedResolutionIsReadAgainOnDemand();
    void waitersEndWhenTheContextGoesMidLoad();
    void presenceRowFollowsTheMemberSession_data();
    void presenceRowFollowsTheMemberSession();

private:
    // Shared by all tests and rows. Each of them creates its own companies and users, so earlier
    // rows in the database do not count.
    std::unique_ptr<TestBackend> m_backend;
};

void SessionContextTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
}

void SessionContextTest::transitions_data()
{
    QTest::addColumn<QString>("account"); // "member" of A, "contact", "invited" to A, "operator" (and member of A)
    // The names match the branches in transitions(). A step no branch knows does nothing and
    // raises no error, so a misspelt one shows only through the expected list.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // state changes, prompts and service starts and stops, in order

    // A sign-in alone stops at AwaitingDevice; the services start only after the approval has made
    // the session a Member one.
    QTest::newRow("sign-in, device approved")
        << "member" << QStringList{"signIn", "approve"}
        << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member", "start A"};
    // The new state is logged before the stop it causes, and a second approval starts the services
    // again without another Resolving or prompt.
    QTest::newRow("device pending, then approved, then revoked")
        << "member" << QStringList{"signIn", "approve", "revoke", "approve"}
        << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member",         "start A",
                       "AwaitingDevice", "stop", "Member",       "start A"};
    // The approval given for A does not carry over to B. The switch leads back to AwaitingDevice
    // and stops the services, and only the second approval starts them for B.
    QTest::newRow("company switch")
        << "member" << QStringList{"signIn", "approve", "join B", "approve"}
        << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member", "start A", "AwaitingDevice", "stop",
                       "Member", "start B"};
    // Nothing is logged for the withdrawal, since the state remains Member; the changed rights are
    // checked at the end of transitions().
    QTest::newRow("rights withdrawn, found by an access check (the services keep running)")
        << "member" << QStringList{"signIn", "approve", "withdraw"}
        << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member", "start A"};
    QTest::newRow("sign-out") << "member" << QStringList{"signIn", "approve", "signOut"}
                              << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member", "start A",
                                             "SignedOut", "stop"};
    QTest::newRow("token refresh reads nothing again")
        << "member" << QStringList{"signIn", "approve", "refresh"}
        << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member", "start A"};
    // The second account signs in over the first without a sign-out, so SignedOut never appears.
    // The services stop once Resolving is entered, and the new account belongs to no company and
    // ends as Contact.
    QTest::newRow("another account signs in") << "member" << QStringList{"signIn", "approve", "signIn other"}
                                              << QStringList{"Resolving", "prompt", "AwaitingDevice", "Member",
                                                             "start A", "Resolving", "stop", "prompt", "Contact"};
    QTest::newRow("contact") << "contact" << QStringList{"signIn"} << QStringList{"Resolving", "prompt", "Contact"};
    QTest::newRow("contact with a pending invitation")
        << "invited" << QStringList{"signIn", "approve"}
        << QStringList{"Resolving", "prompt accepted", "AwaitingDevice", "Member", "start A"};
    // Although also a member of A, the operator sees no prompt and starts no services, and the
    // approval that follows adds nothing to the list.
    QTest::newRow("operator") << "operator" << QStringList{"signIn", "approve"}
                              << QStringList{"Resolving", "Operator"};
}

// Prepares the account the row names, plays the steps one by one on a single client and context,
// and compares the whole log only at the end.
void SessionContextTest::transitions()
{
    QFETCH(QString, account);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    const TestCompany a = m_backend->createCompany();
    const TestCompany b = m_backend->createCompany();
    const QHash<QString, QString> letters{{a.id, QStringLiteral("A")}, {b.id, QStringLiteral("B")}};
    // Members and operators use the technician that A already has. The contact and the invited
    // user need an account without any membership, so a fresh one replaces it.
    TestUser user = a.technician.user;
    if (account != QLatin1String("member") && account != QLatin1String("operator"))
        user = m_backend->createUser();
    if (account == QLatin1String("operator"))
        m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"), {user.id});
    if (account == QLatin1String("invited")) {
        // The invitation is sent from the owner's client before the invited user signs in, so it
        // is already waiting when the prompt runs.
        CompanyInvitationService invitations(*a.owner.client);
        awaitTask(invitations.inviteUser(a.id, user.email, QStringLiteral("Ada"), QStringLiteral("Neri"),
                                         rolePermission(a.id, QStringLiteral("technician"),
                                                                           QStringLiteral("pending-invitation")),
                                         QStringLiteral("technician")));
    }

    std::unique_ptr<BackendClient> client = m_backend->newClient();
    SessionContext context(*client);
    QStringList log;
    // Qt runs the slots of a signal in the order they were connected. Connecting the log before
    // SessionServices exists puts the state name ahead of whatever a later slot on the same signal
    // appends.
    connect(&context, &SessionContext::stateChanged, this,
            [&log](SessionContext::State state) { log.append(nameOf(state)); });
    // The invitation prompt as the application shows it, answered at once: accept every one.
    context.setInvitationPrompt([&log, &client] { return acceptAll(*client, log); });
    // Declared after the log, so it is destroyed first and the recording service never holds a
    // reference to a list that is gone.
    SessionServices services(context);
    services.add(std::make_unique<RecordingService>(log, letters));

    for (const QString &step : steps) {
        // The refresh step checks which tables were read during that step alone, so requests from
        // the earlier steps, which did read the company, must not count towards it.
        m_backend->restCalls(user.id, true);
        if (step == QLatin1String("signIn")) {
            // The device is left unapproved here, so that the approve step decides when the
            // session becomes a Member one.
            m_backend->signIn(*client, user.email, user.password, TestDevice::None);
        } else if (step == QLatin1String("signIn other")) {
            const TestUser other = m_backend->createUser();
            m_backend->signIn(*client, other.email, other.password, TestDevice::None);
        } else if (step == QLatin1String("approve") || step == QLatin1String("revoke")) {
            // What the device gate tells the context after the backend's answer on this device.
            if (context.company())
                context.setDeviceApproved(context.company()->id(), step == QLatin1String("approve"));
        } else if (step == QLatin1String("join B")) {
            m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active,"
                                          " joined_at) values ($1::uuid, $2::uuid, 'technician', true, now())"),
                           {b.id, user.id});
            // Found where the application looks again on its own: a section's access check.
            awaitTask(context.accessStatus(QStringLiteral("can_view_customers")));
        } else if (step == QLatin1String("withdraw")) {
            // The statement works whether or not the member already has a permission row: it
            // inserts one or, on a conflict over company and user, changes only the one right.
            const QString companyId = context.company()->id();
            m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                          " can_view_customers) values ($1::uuid, $2::uuid, false) on conflict"
                                          " (company_id, user_id) do update set can_view_customers = false"),
                           {companyId, user.id});
            // The context still grants the right from what it loaded earlier, although the
            // database has just withdrawn it. The access check that follows is what makes it read
            // again.
            QVERIFY(context.grants(QStringLiteral("can_view_customers")));
            awaitTask(context.accessStatus(QStringLiteral("can_view_customers")));
        } else if (step == QLatin1String("refresh")) {
            // The refresh must renew the tokens within the same session. The unchanged session id
            // rules out that the step quietly became a new sign-in.
            const QString sessionId = client->currentSession()->sessionId();
            awaitTask(client->refreshSession());
            QCOMPARE(client->currentSession()->sessionId(), sessionId);
        } else if (step == QLatin1String("signOut")) {
            awaitTask(client->signOut());
        }
        // Every step has to settle before the next one: approve and withdraw use the context's
        // company, which is not known until loading ends. Steps that load nothing pass at once.
        QTRY_VERIFY_WITH_TIMEOUT(!context.isLoading(), kLoadWaitMs);
        if (step == QLatin1String("refresh")) {
            const QHash<QString, int> calls = m_backend->restCalls(user.id);
            // The keys consist of method and table. On a failure they are all printed, showing
            // what the refresh read.
            QVERIFY2(!calls.contains(QStringLiteral("GET companies")) && !calls.contains(QStringLiteral("GET company_members")),
                     qPrintable(QStringList(calls.keys()).join(QLatin1Char(' '))));
        }
    }
    // The lists must match in full, so an extra, missing or misplaced entry fails the row even
    // when the final state is right.
    QCOMPARE(log, expected);
    // The services must be running in Member and in no other final state, which also covers rows
    // where nothing was ever started.
    QCOMPARE(services.isRunning(), context.state() == SessionContext::State::Member);
    if (context.state() == SessionContext::State::Member) {
        // The member's rights are those the backend holds for the company it is a member of now.
        QVERIFY(context.permission());
        QCOMPARE(context.permission()->companyId(), context.company()->id());
        QCOMPARE(context.userId(), std::optional<QString>(user.id));
        MemberPermissionService permissions(*client);
        // Read anew from the backend rather than from the context. After withdraw the stored set
        // has can_view_customers false, so a context that kept its old rights fails the
        // comparison.
        const MemberPermission stored =
            awaitTask(permissions.getCurrentPermission(context.company()->id()));
        QVERIFY(*context.permission() == stored);
    }
    if (account == QLatin1String("contact"))
        QVERIFY(!context.company() && !context.permission());
}

// Makes the first load fail in the database, checks what the context reports, then removes the
// cause and loads again within the same session.
void SessionContextTest::failedResolutionIsReadAgainOnDemand()
{
    const TestCompany company = m_backend->createCompany();
    const TestUser &user = company.admin.user;
    // The membership read fails for this user alone, so parallel tests are not touched.
    const QString policy = TestBackend::uniqueName(QStringLiteral("refuse"));
    // A restrictive policy is added to the existing ones with AND. For other users the first
    // condition holds; for this one a row with a 36-character id leads to 1 / (0 * 36), a division
    // by zero. The read then fails, whereas a plain false would return no rows and look like a
    // user without a company. Using a column keeps PostgreSQL from evaluating the division while
    // planning.
    m_backend->sql(QStringLiteral("create policy %1 on public.company_members as restrictive for select to "
                                  "authenticated using (auth.uid() <> '%2'::uuid"
                                  " or (1 / (0 * length(company_id::text))) = 1)")
                       .arg(policy, user.id));
    // A failed check returns from the function early, and the policy would then stay in the shared
    // database. The guard drops it on every such path.
    auto dropPolicy = qScopeGuard(
        [&] { m_backend->sql(QStringLiteral("drop policy if exists %1 on public.company_members").arg(policy)); });

    std::unique_ptr<BackendClient> client = m_backend->newClient();
    SessionContext context(*client);
    m_backend->signIn(*client, user.email, user.password, TestDevice::None);
    bool refused = false;
    try {
        awaitTask(context.ready());
    } catch (const std::exception &) {
        refused = true;
    }
    QVERIFY(refused);
    QVERIFY(context.hasFailed());
    // A failed load stays in Resolving and is not taken for a contact or a signed-out user;
    // hasFailed() is what tells it from a load still running.
    QCOMPARE(context.state(), SessionContext::State::Resolving);
    QVERIFY(!context.company());

    // The policy has to go before the reload, not at the end of the test, so it is dropped here
    // and the guard is dismissed to avoid a second drop.
    dropPolicy.dismiss();
    m_backend->sql(QStringLiteral("drop policy %1 on public.company_members").arg(policy));
    awaitTask(context.reload());
    QVERIFY(!context.hasFailed());
    QCOMPARE(context.state(), SessionContext::State::AwaitingDevice);
    QCOMPARE(context.company()->id(), company.id);
    // The administrator's rights are already known while the device still awaits approval.
    QVERIFY(context.isAdministrator());
}

// A window closed while its session still resolves: whoever waits for the session must end,
// not stay suspended for ever with everything its frame holds.
void SessionContextTest::waitersEndWhenTheContextGoesMidLoad()
{
    const TestCompany company = m_backend->createCompany();
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    // Held by pointer so that the test can destroy the context at a chosen moment, while the
    // client lives on.
    auto context = std::make_unique<SessionContext>(*client);
    m_backend->signIn(*client, company.admin.user.email, company.admin.user.password, TestDevice::None);
    if (!context->isLoading())
        context->reload(); // resolved already: a reload keeps it loading just the same
    // Without a load in progress ready() could finish at once, and the test would pass without
    // ever having a suspended waiter.
    QVERIFY(context->isLoading());

    auto ended = std::make_shared<bool>(false);
    // The lambda captures nothing: its parameters are copied into the coroutine's frame, while
    // captures would belong to the lambda object. The session pointer is used only before the
    // suspension, so nothing touches the destroyed context afterwards.
    auto waiting = [](SessionContext *session, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        auto readying = session->ready();
        co_await std::move(readying);
        *flag = true;
    };
    // The coroutine runs at once up to its wait. The returned task is dropped, so the shared flag
    // is the only sign of how it ended.
    waiting(context.get(), ended);
    QVERIFY(!*ended);
    context.reset();
    // The flag is set after the co_await, so a waiter that stays suspended and one ended by an
    // exception both time out here: ready() has to return normally when its context is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(*ended, kLoadWaitMs);
}

void SessionContextTest::presenceRowFollowsTheMemberSession_data()
{
    // Names the way the session stops being a Member one. The test treats any value other than
    // signOut and revoke as the switch.
    QTest::addColumn<QString>("end");
    QTest::newRow("sign-out (the session is gone before the services hear of it)") << "signOut";
    QTest::newRow("device revoked") << "revoke";
    QTest::newRow("company switch") << "switch";
}

void SessionContextTest::presenceRowFollowsTheMemberSession()
{
    QFETCH(QString, end);
    const TestCompany company = m_backend->createCompany();
    const TestUser &user = company.technician.user;
    // Queries the table anew on each call, which the polling checks below rely on. It looks at the
    // first company only, so a row for the company switched to would not count.
    const auto rows = [&] {
        return m_backend
            ->sql(QStringLiteral("select 1 from public.user_presence where company_id = $1::uuid and user_id = $2::uuid"),
                  {company.id, user.id})
            .size();
    };
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    // Declared before the services, which hold a pointer to it through PresenceSessionService, and
    // therefore destroyed after them.
    PresenceService presence(client.get());
    SessionContext context(*client);
    SessionServices services(context);
    services.add(std::make_unique<PresenceSessionService>(&presence));

    m_backend->signIn(*client, user.email, user.password); // this session's device is approved
    QTRY_VERIFY_WITH_TIMEOUT(!context.isLoading(), kLoadWaitMs);
    // Approval in the backend is not enough: the context waits until setDeviceApproved tells it,
    // and presence must not run before that.
    QCOMPARE(context.state(), SessionContext::State::AwaitingDevice);
    QVERIFY(!presence.isRunning());
    context.setDeviceApproved(company.id, true);
    QVERIFY(presence.isRunning());
    // The service runs as soon as the approval is set, but its row arrives through a request, so
    // the table is polled while isRunning() is checked directly.
    QTRY_COMPARE_WITH_TIMEOUT(rows(), 1, kLoadWaitMs);

    if (end == QLatin1String("signOut")) {
        // The session has already ended when the services are told to stop, yet the row must still
        // disappear, so its removal cannot depend on the client's current session.
        awaitTask(client->signOut(SignOutScope::local));
    } else if (end == QLatin1String("revoke")) {
        context.setDeviceApproved(company.id, false);
    } else {
        const TestCompany other = m_backend->createCompany();
        // The new membership is written behind the context's back, so nothing changes until the
        // reload. It then moves to the other company, where the device is not approved, and
        // presence stops.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active,"
                                      " joined_at) values ($1::uuid, $2::uuid, 'technician', true, now())"),
                       {other.id, user.id});
        awaitTask(context.reload());
        QCOMPARE(context.company()->id(), other.id);
        QCOMPARE(context.state(), SessionContext::State::AwaitingDevice);
    }
    QVERIFY(!presence.isRunning());
    // Stopping takes effect at once, but the row is deleted by a request that may still be under
    // way, hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(rows(), 0, kLoadWaitMs);
}

// As the Q_OBJECT class is defined in a source file, its moc output has to follow the class and is
// included last.
MORVANE_TEST_MAIN(SessionContextTest)
#include "session_context_test.moc"
