/*
 * Tests device approval from end to end on the local backend: the service calls and their
 * refusals, the gate that hides the application until the device is approved, the administrators'
 * page and the vault page opened from it. The gate and the pages use the process-wide client,
 * which goes through a gateway that can refuse calls, while the other members act through clients
 * of their own. Polling follows a fake clock that the cases advance, but the backend's answers
 * take real time, hence the QTRY waits. The clock and the secure storage are new for every case;
 * the backend and the gateway last for the whole run.
 */
#include "l10n/translate_ui_literal.h"
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/devices/app_device_session.h"
#include "models/company/company.h"
#include "pages/devices/app_device_access_gate.h"
#include "pages/devices/device_access_page.h"
#include "pages/vault/vault_setup_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/devices/app_device_access_service.h"
#include "services/devices/app_device_identity.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_secure_storage.h"
#include "support/forwarding_gateway.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"
#include "widgets/section/unified_section_actions.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QFrame>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A device of its own for one member: its own secure storage and identity.
struct MemberDevice
{
    // Declared before the identity, whose callbacks use it, so it is built first and destroyed
    // last.
    FakeSecureStorage storage;
    // The callbacks hold `this`, so a device must stay where it was built: the identity of a copy
    // would still read and write the storage of the original.
    AppDeviceIdentity identity{[this](QString key) { return storage.read(std::move(key)); },
                               [this](QString key, QString value) { return storage.write(std::move(key), std::move(value)); }};
};

AppDeviceSession sessionOf(const BackendClient &client)
{
    // The client must be signed in, as the session is dereferenced unchecked.
    return AppDeviceSession::fromSession(*client.currentSession());
}

QString stateOf(const AppDeviceRecord &record)
{
    return record.stateText();
}

// Turns an expected refusal into a value, so that a case can compare its code and message. Any
// other kind of exception passes through to the caller.
template <typename T>
BackendException backendFailure(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const BackendException &error) {
        return error;
    }
    // A call that succeeds has to stop the case. QFAIL cannot do that here, because it returns
    // without a value.
    throw std::runtime_error("the backend accepted the call");
}

// Between the process-wide client and the backend: can refuse the device procedure for this
// client alone, as a backend that briefly fails would (other tests keep using the procedure).
class DeviceCommandGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;
    // The gateway outlives the single case, so a case that sets this has to clear it again, also
    // when it fails halfway.
    bool refuseDeviceCommand = false;

protected:
    // Giving no answer lets the request go on to the backend; an answer given here is returned in
    // its place.
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        // Compares only the start of the target, so a query string after the procedure's name does
        // not matter. Sign-in and the other calls still go through.
        if (!refuseDeviceCommand || !target.startsWith("/rest/v1/rpc/app_device_command"))
            return std::nullopt;
        Answer answer;
        answer.status = 403;
        answer.contentType = "application/json";
        // Has the form of a PostgREST error, so the client reports it as a backend refusal and not
        // as an unreadable answer.
        answer.body = R"({"code":"42501","message":"permission denied for function app_device_command"})";
        return answer;
    }
};

// Collects the texts below `root` that are not hidden within its window. isVisibleTo is used
// because it also holds for a window that is not on screen itself. The order is that of the widget
// tree, which pageListsSearchesAndDecides relies on when it takes a card's last text.
QStringList allTexts(const QWidget *root)
{
    QStringList out;
    for (const Text *text : root->findChildren<Text *>())
        if (text->isVisibleTo(root->window()))
            out.append(text->literal());
    return out;
}

} // namespace

// Device access against the local backend: the procedures and their rules, the
// gate around the application and the administrators' page.
class DeviceAccessTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    // Stands in for the computer's secure storage. The gate finds its device credential here,
    // which unreadableCredentialIsReplacedAfterConsent uses to plant a bad one.
    std::unique_ptr<FakeSecureStorage> m_storage;
    std::unique_ptr<DeviceCommandGateway> m_gateway;

    // Registers `member`'s device (its own client and identity) and gives the record.
    AppDeviceRecord registerDevice(BackendClient &client, const QString &companyId, MemberDevice &device)
    {
        // The service exists only for this call, so the task is awaited before the function
        // returns.
        AppDeviceAccessService service(&client, &device.identity);
        return awaitTask(service.registerDevice(sessionOf(client), companyId));
    }

    // Asks the backend anew each time and gives the user's first device; the cases register one
    // device per user. A user without a device throws, so a missing record cannot pass for some
    // state.
    AppDeviceRecord listed(BackendClient &admin, const QString &companyId, const QString &userId)
    {
        AppDeviceAccessService service(&admin);
        for (const AppDeviceRecord &record : awaitTask(service.devices(sessionOf(admin), companyId)))
            if (record.userId == userId)
                return record;
        throw std::runtime_error("no device listed for the user");
    }

    // Lists the record again just before deciding, because the backend refuses a decision on a
    // record that has changed since it was read.
    void decideAs(BackendClient &admin, const QString &companyId, const QString &userId, const QString &state)
    {
        AppDeviceAccessService service(&admin);
        awaitTask(service.decide(sessionOf(admin), companyId, listed(admin, companyId, userId), state));
    }

    // The gate's own flows start from a first sign-in: members without the test support's devices.
    TestCompany newCompany() { return m_backend->createCompany({}, TestDevice::None); }

    // Replaces whatever account the process-wide client holds. Several cases call it while a gate
    // is showing, to change the account under it.
    void signInMain(const TestUser &user)
    {
        m_backend->signIn(BackendClient::instance(), user.email, user.password, TestDevice::None);
    }

    void signOutMain()
    {
        // Some cases end signed out, so the sign-out is made only when there is a session.
        if (BackendClient::instance().currentSession())
            awaitTask(BackendClient::instance().signOut());
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        AuthOptions options;
        // With automatic refresh off, the token changes only where a case asks for it.
        options.autoRefresh = false;
        m_gateway = std::make_unique<DeviceCommandGateway>(m_backend->url());
        // The client is given the gateway's URL, not the backend's; otherwise its calls would
        // bypass intercept(). This URL is therefore also the one in its storage keys.
        awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), options));
    }

    void init()
    {
        m_clock = std::make_unique<FakeClock>();
        m_storage = std::make_unique<FakeSecureStorage>();
        // Platform keeps plain pointers, so the objects are made first and stay alive until
        // cleanup() has cleared both.
        Platform::setClock(m_clock.get());
        Platform::setSecureStorage(m_storage.get());
    }

    void cleanup()
    {
        // The sign-out comes first, while the clock and the storage are still in place. The two
        // Platform pointers are then cleared before the objects behind them are destroyed.
        signOutMain();
        Platform::setSecureStorage(nullptr);
        Platform::setClock(nullptr);
        m_storage.reset();
        m_clock.reset();
    }

    void bootstrapTellsWhoNeedsADeviceCheck()
    {
        const TestCompany company = newCompany();
        AppDeviceAccessService member(company.technician.client.get());
        QJsonObject answer = awaitTask(member.bootstrap(sessionOf(*company.technician.client)));
        QCOMPARE(answer.value(QLatin1String("company_id")).toString(), company.id);
        QVERIFY(answer.value(QLatin1String("kind")).toString() != QLatin1String("external"));

        // This user belongs to no company.
        const TestUser outsider = m_backend->createUser();
        auto client = m_backend->newClient();
        m_backend->signIn(*client, outsider.email, outsider.password);
        AppDeviceAccessService external(client.get());
        QCOMPARE(awaitTask(external.bootstrap(sessionOf(*client))).value(QLatin1String("kind")).toString(),
                 QStringLiteral("external"));
        // The same signed-in session is asked again after the insert, so the kind is worked out at
        // each call and not fixed at sign-in.
        m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                       {outsider.id});
        QCOMPARE(awaitTask(external.bootstrap(sessionOf(*client))).value(QLatin1String("kind")).toString(),
                 QStringLiteral("developer"));
    }

    void registerThenDecide()
    {
        const TestCompany company = newCompany();
        // Three separate devices, each with its own storage, so every member registers a different
        // credential.
        MemberDevice ownerDevice, adminDevice, techDevice;
        // Nobody could approve a company's first administrator device: it passes at once.
        AppDeviceRecord owner = registerDevice(*company.owner.client, company.id, ownerDevice);
        QCOMPARE(stateOf(owner), QStringLiteral("approved"));
        QVERIFY(owner.allowed);
        // Being an administrator is not enough: only the company's first administrator device
        // passes at once, and the owner has just taken that place.
        QCOMPARE(stateOf(registerDevice(*company.admin.client, company.id, adminDevice)), QStringLiteral("pending"));
        AppDeviceRecord tech = registerDevice(*company.technician.client, company.id, techDevice);
        QCOMPARE(stateOf(tech), QStringLiteral("pending"));
        QVERIFY(!tech.allowed);
        // The credential itself never reaches the database.
        const QString credential = awaitTask(techDevice.identity.get(company.technician.client->url().toString(),
                                                                     company.id, QStringLiteral("windows"),
                                                                     company.technician.user.id))
                                       .credential;
        QVERIFY(m_backend->sql(QStringLiteral("select 1 from public.app_devices where credential_hash = $1 "
                                              "or label = $1 or platform = $1"),
                               {credential})
                    .isEmpty());
        // Registering again is the same record.
        QVERIFY(!tech.id.isEmpty());
        QCOMPARE(registerDevice(*company.technician.client, company.id, techDevice).id, tech.id);

        // Uses the identity the technician registered with, so status() asks about that very
        // device.
        AppDeviceAccessService techService(company.technician.client.get(), &techDevice.identity);
        const AppDeviceSession techSession = sessionOf(*company.technician.client);
        // A member lists nothing and decides nothing; it reads its own device's status only.
        QCOMPARE(backendFailure(techService.devices(techSession, company.id)).code(), QStringLiteral("42501"));
        QCOMPARE(backendFailure(techService.decide(techSession, company.id, tech, QStringLiteral("approved"))).code(),
                 QStringLiteral("42501"));
        QCOMPARE(stateOf(awaitTask(techService.status(techSession, company.id))), QStringLiteral("pending"));

        // Kept on purpose from before the approval: further down it serves as the outdated record.
        const AppDeviceRecord listedTech = listed(*company.owner.client, company.id, company.technician.user.id);
        QCOMPARE(listedTech.userName, QStringLiteral("Test technician"));
        QCOMPARE(listedTech.userEmail, company.technician.user.email);
        decideAs(*company.owner.client, company.id, company.technician.user.id, QStringLiteral("approved"));
        const AppDeviceRecord status = awaitTask(techService.status(techSession, company.id));
        QCOMPARE(stateOf(status), QStringLiteral("approved"));
        QVERIFY(status.allowed);

        // A decision on the record as it was listed before is refused.
        AppDeviceAccessService ownerService(company.owner.client.get());
        // The approval changed the record after listedTech was read, so this decision rests on an
        // old state. PT409 is a conflict, unlike the 42501 of a missing right.
        QCOMPARE(backendFailure(ownerService.decide(sessionOf(*company.owner.client), company.id, listedTech,
                                                    QStringLiteral("revoked")))
                     .code(),
                 QStringLiteral("PT409"));
        // Choices the page does not offer for a state are refused too.
        QCOMPARE(backendFailure(ownerService.decide(sessionOf(*company.owner.client), company.id,
                                                    listed(*company.owner.client, company.id, company.technician.user.id),
                                                    QStringLiteral("denied")))
                     .code(),
                 QStringLiteral("22023"));
        // Another company's administrator cannot touch these devices.
        const TestCompany other = newCompany();
        // The stranger owns a company, but asks with the id of the first one.
        AppDeviceAccessService stranger(other.owner.client.get());
        QCOMPARE(backendFailure(stranger.devices(sessionOf(*other.owner.client), company.id)).code(),
                 QStringLiteral("42501"));

        // An administrator on a pending device decides nothing: it could approve itself.
        AppDeviceAccessService pendingAdmin(company.admin.client.get(), &adminDevice.identity);
        QCOMPARE(backendFailure(pendingAdmin.devices(sessionOf(*company.admin.client), company.id)).code(),
                 QStringLiteral("42501"));
        // Once approved, the same administrator can decide, as the next call shows by deleting the
        // technician's device.
        decideAs(*company.owner.client, company.id, company.admin.user.id, QStringLiteral("approved"));
        // "deleted" goes as the action "delete": the record is gone and the session reads revoked.
        decideAs(*company.admin.client, company.id, company.technician.user.id, QStringLiteral("deleted"));
        QVERIFY(m_backend->sql(QStringLiteral("select 1 from public.app_devices where id = $1::uuid"),
                               {tech.id})
                    .isEmpty());
        // The technician's session still gets an answer after the deletion and not an error, so a
        // gate in use can tell the user that access was withdrawn.
        const AppDeviceRecord afterDelete = awaitTask(techService.status(techSession, company.id));
        QCOMPARE(stateOf(afterDelete), QStringLiteral("revoked"));
        QVERIFY(!afterDelete.allowed);
    }

    // Only an explicit true lets a device in; a state that is not text is none, so the gate
    // reads the status as unavailable rather than as some state.
    void recordReading_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("state");
        QTest::newRow("approved") << R"({"allowed":true,"state":"approved"})" << true << "approved";
        QTest::newRow("allowed as text") << R"({"allowed":"true","state":"approved"})" << false << "approved";
        // The number 1 is not taken for true, and the absent state comes out as "(none)".
        QTest::newRow("allowed as a number") << R"({"allowed":1})" << false << "(none)";
        QTest::newRow("state not text") << R"({"allowed":false,"state":3})" << false << "(none)";
        // "allowed" is missing here and reads as false. The empty state stays a value of its own,
        // different from an absent one.
        QTest::newRow("empty state is a state") << R"({"state":""})" << false << "";
    }

    void recordReading()
    {
        QFETCH(QString, answer);
        QFETCH(bool, allowed);
        QFETCH(QString, state);
        const AppDeviceRecord record = AppDeviceRecord::fromMap(QJsonDocument::fromJson(answer.toUtf8()).object());
        QCOMPARE(record.allowed, allowed);
        // "(none)" stands for an absent state, so that the column can tell it apart from an empty
        // text.
        QCOMPARE(record.state.value_or(QStringLiteral("(none)")), state);
    }

    void statusNeedsTheRegisteringSession()
    {
        const TestCompany company = newCompany();
        MemberDevice device;
        registerDevice(*company.technician.client, company.id, device);
        // A new sign-in of the same user has registered nothing yet.
        auto client = m_backend->newClient();
        m_backend->signIn(*client, company.technician.user.email, company.technician.user.password, TestDevice::None);
        // The user and the device identity are the ones that registered; only the session is new.
        // The refusal therefore shows that status depends on the session as well.
        AppDeviceAccessService service(client.get(), &device.identity);
        const BackendException error = backendFailure(service.status(sessionOf(*client), company.id));
        QCOMPARE(error.code(), QStringLiteral("42501"));
        QCOMPARE(error.message(), QStringLiteral("Sessione non valida"));
    }

    void callsAreBoundToTheirSession()
    {
        const TestCompany company = newCompany();
        signInMain(company.technician.user);
        AppDeviceAccessService service;
        // A copy of the technician's session, which stays as it was when the client changes
        // account.
        const AppDeviceSession before = *service.session();
        // Refused before calling once another account signed in.
        signInMain(company.admin.user);
        try {
            awaitTask(service.bootstrap(before));
            QFAIL("a call for the previous account went through");
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Account cambiato."));
        }
        // Refused after the answer when the account changed while it was on its way. The change
        // must not wait for a round trip, which the answer could overtake: a sign-out drops the
        // session before its call to the server goes out.
        const AppDeviceSession admin = *service.session();
        // The call is already on its way here, since the task starts at once. Awaiting it only
        // after the account changed tests the second check, the one made when the answer arrives.
        QCoro::Task<QJsonObject> pending = service.bootstrap(admin);
        awaitTask(BackendClient::instance().signOut(SignOutScope::local));
        signInMain(company.owner.user);
        try {
            awaitTask(std::move(pending));
            QFAIL("an answer for the previous account was given");
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Account cambiato."));
        }
    }

    void expiredTokenIsRefusedWithPgrst301()
    {
        const TestCompany company = newCompany();
        signInMain(company.technician.user);
        AppDeviceAccessService service;
        const AppDeviceSession real = *service.session();
        // The user and session ids are the real ones and just the token is altered, so the service
        // lets the call go and it is the backend that refuses it. The token is spoilt, not aged.
        const AppDeviceSession broken(real.userId(), real.sessionId(), real.accessToken() + QStringLiteral("x"));
        QCOMPARE(backendFailure(service.bootstrap(broken)).code(), QStringLiteral("PGRST301"));
    }

    // The gate's messages and the page's state labels reach the screen through helpers, out of
    // the literal scan's sight: each has its row, so English, French and German users read them
    // in their language.
    void everyMessageHasItsRow()
    {
        // Gathers the texts from the functions that produce them, so a changed message is looked
        // up in its new wording. "other" stands for a state the page does not know, whose label
        // needs a row too.
        QStringList texts;
        for (const char *state : {"pending", "denied", "revoked", "loading", "session_expired", "identity_invalid",
                                  "unavailable"})
            texts.append(AppDeviceAccessGate::messageFor(QString::fromLatin1(state)));
        for (const char *state : {"pending", "approved", "denied", "revoked", "other"})
            texts.append(DeviceAccessPage::stateLabel(QString::fromLatin1(state)));
        for (const QString &text : std::as_const(texts)) {
            QVERIFY2(hasUiLiteralRow(text), qPrintable(text));
            // A row that only repeats the Italian text would satisfy the check above; requiring a
            // different English text rules that out.
            QVERIFY2(translateUiLiteral(text, QStringLiteral("en")) != text, qPrintable(text));
        }
    }

    void gateOpensOnApprovalWithoutRestart()
    {
        const TestCompany company = newCompany();
        MemberDevice ownerDevice;
        // The owner registers first, so that someone with an approved device can decide about the
        // technician.
        registerDevice(*company.owner.client, company.id, ownerDevice);
        signInMain(company.technician.user);
        int approvals = 0;
        auto *child = new QLabel(QStringLiteral("application"));
        // The callback counts how often the gate opens, which the checks below use to tell an
        // opening from a repeated check.
        AppDeviceAccessGate gate(company.technician.user.id, [&approvals] { ++approvals; }, child);
        gate.resize(800, 600);
        gate.show();
        QTRY_COMPARE(gate.state(), QStringLiteral("pending"));
        QVERIFY(!child->isVisible());
        QVERIFY(allTexts(&gate).contains(AppDeviceAccessGate::messageFor(QStringLiteral("pending"))));
        QCOMPARE(approvals, 0);
        QVERIFY(saveScreenshot(&gate, QStringLiteral("device_gate_pending")));

        decideAs(*company.owner.client, company.id, company.technician.user.id, QStringLiteral("approved"));
        // The gate checks every 10 s. After 9 s nothing may happen, and the last second makes the
        // check due.
        m_clock->advance(9s);
        // Real time, not the fake clock: it gives a check started too early the chance to answer
        // and be noticed.
        QTest::qWait(200);
        QCOMPARE(gate.state(), QStringLiteral("pending")); // no check before the tick
        m_clock->advance(1s);
        QTRY_VERIFY(gate.showsChild());
        QVERIFY(child->isVisible());
        QCOMPARE(approvals, 1);

        // A refreshed token of the same sign-in changes nothing.
        const QString sessionId = BackendClient::instance().currentSession()->sessionId();
        // The access token is new but the session id stays the same, and the gate must not take
        // that for another account.
        awaitTask(BackendClient::instance().refreshSession());
        QCOMPARE(BackendClient::instance().currentSession()->sessionId(), sessionId);
        QVERIFY(gate.showsChild());
        QVERIFY(!gate.isCheckRunning());
        // A routine check that finds the device still approved leaves the application open and
        // does not call the callback again, so the count stays at 1.
        m_clock->advance(10s);
        QTRY_VERIFY(!gate.isCheckRunning());
        QVERIFY(gate.showsChild());
        QCOMPARE(approvals, 1);

        // Revocation closes it at the next tick; a new approval opens it again.
        decideAs(*company.owner.client, company.id, company.technician.user.id, QStringLiteral("revoked"));
        // The child is hidden again, and the second approval counts as a new opening: the callback
        // has then run twice.
        m_clock->advance(10s);
        QTRY_COMPARE(gate.state(), QStringLiteral("revoked"));
        QVERIFY(!gate.showsChild());
        QVERIFY(!child->isVisible());
        decideAs(*company.owner.client, company.id, company.technician.user.id, QStringLiteral("approved"));
        m_clock->advance(10s);
        QTRY_VERIFY(gate.showsChild());
        QCOMPARE(approvals, 2);
    }

    void anotherAccountGetsAFreshCheck()
    {
        const TestCompany company = newCompany();
        signInMain(company.owner.user); // the company's first administrator device: approved
        auto *child = new QLabel(QStringLiteral("application"));
        AppDeviceAccessGate gate(company.owner.user.id, {}, child);
        gate.show();
        QTRY_VERIFY(gate.showsChild());

        // The account changes with no sign-out in between. The gate was built for the owner, whose
        // approval must not carry over.
        signInMain(company.technician.user);
        // At once: nothing of the previous account shows while the new one is checked.
        QVERIFY(!gate.showsChild());
        QVERIFY(!gate.isApproved());
        QTRY_COMPARE(gate.state(), QStringLiteral("pending"));
        QVERIFY(!child->isVisible());
    }

    void staleAnswerIsDropped()
    {
        const TestCompany company = newCompany();
        signInMain(company.owner.user);
        int approvals = 0;
        AppDeviceAccessGate gate(company.owner.user.id, [&approvals] { ++approvals; }, new QLabel);
        gate.show();
        // The check starts as soon as the gate is shown; were it not running yet, the sign-out
        // below would not overtake any answer.
        QVERIFY(gate.isCheckRunning());
        // The owner's answer ("approved") is on its way when the account changes: the sign-out
        // drops the session before anything can come back, then the technician signs in.
        awaitTask(BackendClient::instance().signOut(SignOutScope::local));
        signInMain(company.technician.user);
        QTRY_COMPARE(gate.state(), QStringLiteral("pending"));
        // Leaves time for the owner's late answer to arrive. Had it been applied, the gate would
        // now be open and the count would be 1.
        QTest::qWait(300);
        QCOMPARE(gate.state(), QStringLiteral("pending"));
        QVERIFY(!gate.isApproved());
        QCOMPARE(approvals, 0);
    }

    void gateClosedDuringItsCheckLeavesTheAnswerAlone()
    {
        const TestCompany company = newCompany();
        signInMain(company.technician.user);
        // The empty callback is spelled out as a std::function because make_unique cannot deduce a
        // type from plain braces.
        auto gate = std::make_unique<AppDeviceAccessGate>(company.technician.user.id, std::function<void()>(),
                                                          new QLabel);
        gate->show();
        QVERIFY(gate->isCheckRunning());
        gate.reset(); // as a sign-out or a rebuilt window does, with the answer on its way
        // Later calls on the same client come back after it: by then the orphaned answer was handled.
        AppDeviceAccessService service;
        const QJsonObject boot = awaitTask(service.bootstrap(*service.session()));
        QCOMPARE(boot.value(QLatin1String("company_id")).toString(), company.id);
        const AppDeviceRecord registered = awaitTask(service.registerDevice(*service.session(), company.id));
        QCOMPARE(stateOf(registered), QStringLiteral("pending"));
        // A last turn for anything still queued: work that reached for the destroyed gate would
        // fail while the test is still running.
        QTest::qWait(200);
    }

    void resumeKeepsTheApplicationWhileItRechecks()
    {
        const TestCompany company = newCompany();
        signInMain(company.owner.user);
        auto *child = new QLabel(QStringLiteral("application"));
        AppDeviceAccessGate gate(company.owner.user.id, {}, child);
        gate.show();
        QTRY_VERIFY(gate.showsChild());
        // Becomes null if the label is destroyed, which comparing plain pointers would not reveal.
        const QPointer<QLabel> kept(child);
        gate.onResumed();
        // Read without waiting: onResumed() must hide the application at once, before the backend
        // has answered.
        QCOMPARE(gate.state(), QStringLiteral("loading"));
        QVERIFY(gate.isChildHidden());
        QVERIFY(!child->isVisible());
        QTRY_VERIFY(gate.showsChild());
        QVERIFY(kept); // the same application, not a new one
    }

    void transientFailureKeepsAnApprovedDevice()
    {
        const TestCompany company = newCompany();
        signInMain(company.owner.user);
        // An approved device and a waiting one meet the same failure in this case: the first keeps
        // its application, the second is told that the check is unavailable.
        AppDeviceAccessGate gate(company.owner.user.id, {}, new QLabel);
        gate.show();
        QTRY_VERIFY(gate.showsChild());
        m_gateway->refuseDeviceCommand = true;
        // Clears the flag even when a check below returns early; otherwise the following cases
        // would be refused as well.
        auto restore = qScopeGuard([this] { m_gateway->refuseDeviceCommand = false; });
        m_clock->advance(10s);
        QTRY_VERIFY(!gate.isCheckRunning());
        // The check has ended with a refusal, yet the earlier approval holds, so a short failure
        // of the backend does not interrupt someone at work.
        QVERIFY(gate.showsChild());
        m_gateway->refuseDeviceCommand = false;

        // Not approved yet: the same failure shows the unavailable card and polling goes on.
        signInMain(company.technician.user);
        // With the procedure working again, the technician is first brought to a known answer, so
        // the failure that follows meets a device that is waiting for approval.
        QTRY_COMPARE(gate.state(), QStringLiteral("pending"));
        m_gateway->refuseDeviceCommand = true;
        m_clock->advance(10s);
        QTRY_COMPARE(gate.state(), QStringLiteral("unavailable"));
        QVERIFY(allTexts(&gate).contains(QStringLiteral("Verifica dell’autorizzazione non disponibile. Riprova.")));
    }

    void expiredSessionOffersSignInAgain()
    {
        const TestCompany company = newCompany();
        signInMain(company.technician.user);
        AppDeviceAccessGate gate(company.technician.user.id, {}, new QLabel);
        gate.show();
        QTRY_COMPARE(gate.state(), QStringLiteral("pending"));
        // The registering session's row is gone: the backend no longer knows this sign-in.
        m_backend->sql(QStringLiteral("delete from public.app_device_sessions where user_id = $1::uuid"),
                       {company.technician.user.id});
        m_clock->advance(10s);
        QTRY_COMPARE(gate.state(), QStringLiteral("session_expired"));
        auto *verify = gate.findChild<QPushButton *>(QStringLiteral("verifyButton"));
        auto *exit = gate.findChild<QPushButton *>(QStringLiteral("exitButton"));
        // Checking again is not offered in this state; the other button takes over with a text of
        // its own and signs out.
        QVERIFY(!verify->isVisibleTo(&gate));
        QCOMPARE(exit->text(), QStringLiteral("Accedi di nuovo"));
        exit->click();
        QTRY_VERIFY(!BackendClient::instance().currentSession());
    }

    void unreadableCredentialIsReplacedAfterConsent()
    {
        const TestCompany company = newCompany();
        // Built with the process-wide client's URL, because that is the one the gate uses to look
        // up its record.
        const QString key = AppDeviceIdentity::storageKey(BackendClient::instance().url().toString(), company.id,
                                                          company.technician.user.id);
        // Planted before the gate exists, so its first read already meets it. "broken" has 6
        // characters instead of 43.
        m_storage->values.insert(key, QStringLiteral("{\"credential\":\"broken\",\"label\":\"x\"}"));
        signInMain(company.technician.user);
        auto *window = new QWidget;
        window->resize(800, 600);
        std::unique_ptr<QWidget> holder(window);
        // The gate sits inside a window here because the dialog is looked up among that window's
        // children.
        auto *gate = new AppDeviceAccessGate(company.technician.user.id, {}, new QLabel, window);
        gate->resize(800, 600);
        window->show();
        QTRY_COMPARE(gate->state(), QStringLiteral("identity_invalid"));
        auto *replace = gate->findChild<QPushButton *>(QStringLiteral("identityButton"));
        QVERIFY(replace->isVisibleTo(gate));
        // Declining keeps the stored record.
        replace->click();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<QDialog *>(QStringLiteral("replaceIdentityDialog"))));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(),
                 QStringLiteral("Crea nuova identità"));
        dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        // Gives a replacement made in spite of the refusal time to reach the storage before the
        // record is compared.
        QTest::qWait(100);
        QCOMPARE(m_storage->values.value(key), QStringLiteral("{\"credential\":\"broken\",\"label\":\"x\"}"));
        replace->click();
        QTRY_VERIFY((dialog = window->findChild<QDialog *>(QStringLiteral("replaceIdentityDialog"))));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        // Confirming does more than write a record: the gate goes on to register the new identity,
        // and the technician's device then waits for approval like any other.
        QTRY_COMPARE(gate->state(), QStringLiteral("pending"));
        QVERIFY(m_storage->values.value(key) != QStringLiteral("{\"credential\":\"broken\",\"label\":\"x\"}"));
    }

    void pageForAMemberShowsOnlyThisDevice()
    {
        const TestCompany company = newCompany();
        signInMain(company.technician.user);
        // The temporary device lives until the end of this statement, which is enough because
        // registerDevice() waits for the answer before returning.
        registerDevice(BackendClient::instance(), company.id, *std::make_unique<MemberDevice>());
        DeviceAccessPage page(Company(company.id, company.name, QStringLiteral("technician")));
        page.show();
        QTRY_VERIFY(!page.isBusy());
        QVERIFY(!page.error());
        QCOMPARE(page.devices().size(), 1);
        const QList<QFrame *> cards = page.findChildren<QFrame *>(QStringLiteral("deviceCard"));
        QCOMPARE(cards.size(), 1);
        // A member sees the state of the device but gets no button to decide on it.
        QVERIFY(cards.first()->findChildren<QPushButton *>().isEmpty());
        // A layout shows a card's texts a turn of the event loop after it was built.
        QTRY_VERIFY(allTexts(cards.first()).contains(QStringLiteral("Test technician")));
    }

    void pageListsSearchesAndDecides()
    {
        const TestCompany company = newCompany();
        MemberDevice ownerDevice, techDevice;
        // The owner registers first and passes at once, the technician stays pending, and the
        // administrator is approved further down: one pending and two approved devices for the
        // order check.
        registerDevice(*company.owner.client, company.id, ownerDevice);
        registerDevice(*company.technician.client, company.id, techDevice);
        signInMain(company.admin.user);
        MemberDevice adminDevice;
        registerDevice(BackendClient::instance(), company.id, adminDevice);
        // The page is behind the gate: the administrator's device is approved.
        decideAs(*company.owner.client, company.id, company.admin.user.id, QStringLiteral("approved"));

        QWidget window;
        window.resize(900, 700);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        // The host runs on the fake clock, so a snack bar leaves when the case advances the time
        // and not after a real delay.
        MessageHost host(&window, m_clock.get());
        auto *page = new DeviceAccessPage(Company(company.id, company.name, QStringLiteral("admin")));
        navigator->setFirstPage(page);
        window.show();
        QTRY_COMPARE(page->devices().size(), 3);
        // Pending first, whatever the backend's order.
        const QList<AppDeviceRecord> shown = page->shownDevices();
        QCOMPARE(stateOf(shown.at(0)), QStringLiteral("pending"));
        QCOMPARE(stateOf(shown.at(1)), QStringLiteral("approved"));
        QCOMPARE(stateOf(shown.at(2)), QStringLiteral("approved"));
        QVERIFY(saveScreenshot(&window, QStringLiteral("device_access_page")));

        // The state label is searched too.
        page->setSearchShown(true);
        // The search ignores the spaces around the text and the case of the letters: "  ATTESA "
        // finds the one pending device through its label.
        page->setSearchText(QStringLiteral("  ATTESA "));
        QCOMPARE(page->shownDevices().size(), 1);
        page->setSearchText(company.owner.user.email);
        QCOMPARE(page->shownDevices().size(), 1);
        // Hiding the search also drops its text, so all three devices are listed again.
        page->setSearchShown(false);
        QCOMPARE(page->shownDevices().size(), 3);

        // Looks the card up by the technician's address at every use, because a reload may replace
        // the cards and a kept pointer would dangle.
        const auto techCard = [page, &company]() -> QFrame * {
            for (QFrame *card : page->findChildren<QFrame *>(QStringLiteral("deviceCard")))
                if (allTexts(card).contains(company.technician.user.email))
                    return card;
            return nullptr;
        };
        QTRY_VERIFY(techCard());
        // Cancelling sends nothing.
        techCard()->findChild<QPushButton *>(QStringLiteral("decision_approved"))->click();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("decisionDialog"))));
        QVERIFY(dialog->findChild<Text *>(QStringLiteral("confirmText"))
                    ->literal()
                    .endsWith(QStringLiteral("La decisione riguarda soltanto questo utente su questo dispositivo.")));
        dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QTest::qWait(200);
        // Asks through the owner's client, so the backend's state is checked and not the page's
        // copy of it.
        QCOMPARE(stateOf(listed(*company.owner.client, company.id, company.technician.user.id)),
                 QStringLiteral("pending"));

        techCard()->findChild<QPushButton *>(QStringLiteral("decision_approved"))->click();
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("decisionDialog"))));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_COMPARE(host.visibleTexts(), QStringList{QStringLiteral("Autorizzazione aggiornata.")});
        QCOMPARE(stateOf(listed(*company.owner.client, company.id, company.technician.user.id)),
                 QStringLiteral("approved"));
        // Once approved, the card offers revocation. Waiting for that button makes sure the
        // reloaded card is there before the next step clicks it.
        QTRY_VERIFY(techCard() && techCard()->findChild<QPushButton *>(QStringLiteral("decision_revoked")));

        // A decision on a record changed meanwhile is refused and the list reloads.
        decideAs(*company.owner.client, company.id, company.technician.user.id, QStringLiteral("revoked"));
        techCard()->findChild<QPushButton *>(QStringLiteral("decision_revoked"))->click();
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("decisionDialog"))));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        // Without this the first message would still be in front, and the check below reads just
        // the first visible text.
        m_clock->advance(4s); // the first snack bar goes
        QTRY_VERIFY(!host.visibleTexts().isEmpty()
                    && host.visibleTexts().first().startsWith(QStringLiteral("Decisione non applicata")));
        // A revoked device offers no second revocation, so the missing button shows that the list
        // was read again after the refusal.
        QTRY_VERIFY(techCard() && !techCard()->findChild<QPushButton *>(QStringLiteral("decision_revoked")));
        QVERIFY(allTexts(techCard()).last().endsWith(QStringLiteral(" · Revocato")));

        // The vault's devices open on the same navigator.
        auto *toolbar = page->findChild<UnifiedSectionActions *>();
        bool opened = false;
        // The entry is found by its label and its action awaited directly, so the navigation is
        // done when the loop ends. The flag catches a renamed label, which would otherwise go
        // unnoticed here.
        for (const UnifiedSectionActions::Entry &entry : toolbar->entries()) {
            if (entry.label == QLatin1String("Chiavi del Vault")) {
                awaitTask(entry.onSelected());
                opened = true;
            }
        }
        QVERIFY(opened);
        auto *vault = qobject_cast<VaultSetupPage *>(navigator->currentPage());
        QVERIFY(vault);
        // The page opened must belong to the company of the list it was opened from.
        QCOMPARE(vault->company().id(), company.id);
    }

    // A technician given a vault level reaches the vault's devices from his own authorisations,
    // registers this device there, and once a vault administrator approved it holds the
    // company's vault key on it.
    void technicianRegistersWithTheVault()
    {
        // Unlike newCompany(), this keeps the devices the test support registers, since approval
        // of the application's own device is not the subject here.
        const TestCompany company = m_backend->createCompany();
        // Written as an insert or update, because the technician may already have a row of
        // permissions in this company.
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id, vault_access)"
                                      " values ($1::uuid, $2::uuid, 'view') on conflict (company_id, user_id)"
                                      " do update set vault_access = 'view'"),
                       {company.id, company.technician.user.id});
        // The owner's device name and vault keys share this storage, separate from the
        // technician's in m_storage, so the two act as different devices.
        FakeSecureStorage ownerStorage;
        const QString ownerDevice = awaitTask(VaultDeviceIdentityService(&ownerStorage).getDeviceName());
        // The vault must exist before the technician's device can be given its key, and this owner
        // device is the one that will pass it on.
        awaitTask(VaultCompanyKeyService(*company.owner.client, &ownerStorage).initializeOwnerVault(company.id, ownerDevice));
        m_backend->signIn(BackendClient::instance(), company.technician.user.email, company.technician.user.password);

        QWidget window;
        window.resize(900, 700);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        MessageHost host(&window, m_clock.get());
        auto *page = new DeviceAccessPage(Company(company.id, company.name, QStringLiteral("technician")));
        navigator->setFirstPage(page);
        window.show();
        QTRY_VERIFY(!page->isBusy());
        // A missing entry is not checked here; the page below would then not be a VaultSetupPage
        // and the cast would give null.
        for (const UnifiedSectionActions::Entry &entry : page->findChild<UnifiedSectionActions *>()->entries())
            if (entry.label == QLatin1String("Chiavi del Vault"))
                awaitTask(entry.onSelected());
        auto *vault = qobject_cast<VaultSetupPage *>(navigator->currentPage());
        QVERIFY(vault);
        // Waits up to 15 s, longer than the default, here and for the registration below.
        QTRY_VERIFY_WITH_TIMEOUT(!vault->isLoading(), 15000);
        QVERIFY2(!vault->errorMessage(), qPrintable(vault->errorMessage().value_or(QString())));
        auto *registering = vault->findChild<QPushButton *>(QStringLiteral("vaultRegisterButton"));
        QVERIFY(registering && registering->isVisible());
        registering->click();
        QTRY_VERIFY_WITH_TIMEOUT(!host.visibleTexts().isEmpty() &&
                                     host.visibleTexts().first().startsWith(QStringLiteral("Dispositivo registrato.")),
                                 15000);
        const QList<VaultDeviceRecord> devices =
            awaitTask(VaultDeviceRegistryService(*company.owner.client, &ownerStorage).getCompanyDevices(company.id));
        // The owner's device from the vault's creation and the one just registered.
        QCOMPARE(devices.size(), 2);
        const VaultDeviceRecord pending = devices.first(); // newest first
        // Registering alone gives no access to the key: the new device is neither approved nor
        // revoked yet.
        QVERIFY(!pending.approved() && !pending.revoked());
        // The order of the list is not proof enough, so the row's user is read from the table
        // before that device is authorised.
        QCOMPARE(m_backend->sql(QStringLiteral("select user_id::text as u from public.vault_devices where id = $1::uuid"),
                                {pending.id()})
                     .first()
                     .value(QLatin1String("u"))
                     .toString(),
                 company.technician.user.id);

        // Uses the owner's storage, as this device set up the vault and can hand its key to the
        // technician's device.
        awaitTask(VaultCompanyKeyService(*company.owner.client, &ownerStorage).authorizeDevice(company.id, pending));
        // The authorisation was made through another client, so the page has to load again before
        // it can show it.
        awaitTask(vault->load());
        QVERIFY(vault->currentDeviceIsAuthorized());
        // Being authorised is not the whole result: the company's key must also be available on
        // this device.
        QVERIFY(vault->snapshot().keyAvailable);
    }
};

MORVANE_TEST_MAIN(DeviceAccessTest)
#include "device_access_test.moc"
