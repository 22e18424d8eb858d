/*
 * Checks who may open a section and what the gate around it shows while it asks, after a refusal
 * and after a failure. One group of tests puts the access question to the local backend, as a
 * cloud or an on-premise server; the other gives the gate a scripted check and moves a fake clock
 * to trigger its repeated checks. Preferences, clock, backend client and one company are set up
 * once and shared. Before each row the server choice goes back to cloud and the technician is
 * signed in again, so a test may change either one freely.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/shared_company.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/permissions/member_access_check.h"
#include "utils/app_exception.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

// Lets the status be a column of the data tables. It has to stand at global scope, before the type
// is first used in QFETCH or addColumn.
Q_DECLARE_METATYPE(MemberAccessStatus)

namespace {

// A scripted answer for a gate's own check: each call takes the next entry.
struct Script
{
    enum class Answer { yes, no, fail };
    // When the calls outnumber the entries the last one repeats, and an empty list fails. With
    // {yes, fail, yes} the calls 0, 1 and 2 take their own entries and call 3 gets yes again.
    QList<Answer> answers;
    int calls = 0;

    // The returned check points back to this object to count its calls, so the script must stay
    // where it is and outlive the gate. The tests declare it first for that reason.
    MemberFeatureGate::Check check()
    {
        return [this]() -> QCoro::Task<bool> {
            const Answer answer = answers.value(calls, answers.isEmpty() ? Answer::fail : answers.last());
            // Counted before the throw, so failed checks are in the total too.
            ++calls;
            // Thrown inside a coroutine, the exception travels in the task and comes out where the
            // gate awaits it, much as a failed request would.
            if (answer == Answer::fail)
                throw AppException(QStringLiteral("Rete assente"));
            co_return answer == Answer::yes;
        };
    }
};

// Builds the page behind the gate. The parent owns it, and the tests look for its object name to
// see whether the page exists at all.
QWidget *makeBody(QWidget *parent)
{
    auto *body = new QLabel(QStringLiteral("Corpo della sezione"), parent);
    body->setObjectName(QStringLiteral("sectionBody"));
    return body;
}

} // namespace

class FeatureGateTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void accessStatusAgainstBackend_data();
    void accessStatusAgainstBackend();
    void serverProcedureAgreesWithMemberRule_data();
    void serverProcedureAgreesWithMemberRule();

    void gateShowsBodyOrMessage_data();
    void gateShowsBodyOrMessage();
    void memberWithoutCompanySeesUnavailable();
    void ownCheckDecides_data();
    void ownCheckDecides();
    void transientFailureKeepsShownPage();
    void deniedRecheckRemovesShownPage();
    void retryBringsPageBack();
    void resumeRechecksAtOnce();
    void checkDuringCheckIsDropped();

private:
    void useOnPremise(bool onPremise);
    void signInAs(const TestUser &user);
    // An empty check leaves the decision to the backend; a given one replaces it.
    std::unique_ptr<MemberFeatureGate> gate(const QString &capability, MemberFeatureGate::Check check = {});
    static QString shownMessage(const MemberFeatureGate &gate);

    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeClock> m_clock;
    // Optional because the company can be made only after the backend is running, in initTestCase.
    // From then on it holds a value for the whole run.
    std::optional<TestCompany> m_company;
    SharedCompany m_strangers;
};

void FeatureGateTest::initTestCase()
{
    qRegisterMetaType<MemberAccessStatus>();
    m_backend = std::make_unique<TestBackend>();
    m_preferences = std::make_unique<FakePreferences>();
    m_clock = std::make_unique<FakeClock>();
    // Installed before the client is initialized and before any gate is made, so that code asking
    // Platform for a clock or preferences gets the fakes.
    Platform::setPreferences(m_preferences.get());
    Platform::setClock(m_clock.get());
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    m_company = m_backend->createCompany();
}

void FeatureGateTest::cleanupTestCase()
{
    // Platform holds plain pointers to objects this fixture owns, so they are withdrawn before the
    // fixture destroys them.
    Platform::setClock(nullptr);
    Platform::setPreferences(nullptr);
}

void FeatureGateTest::init()
{
    // Undoes what the previous row may have left, such as an on-premise configuration or another
    // user's session.
    useOnPremise(false);
    signInAs(m_company->technician.user);
}

void FeatureGateTest::useOnPremise(bool onPremise)
{
    BackendConfigurationService configurations;
    // The on-premise choice uses the same local backend, with its own address and key. The rows
    // therefore differ in how the application treats the server, not in the data behind it.
    if (onPremise)
        awaitTask(configurations.saveOnPremise(QStringLiteral("Sede"), m_backend->anonKey(), m_backend->url().toString()));
    else
        awaitTask(configurations.saveCloud());
}

void FeatureGateTest::signInAs(const TestUser &user)
{
    BackendClient &client = BackendClient::instance();
    // This runs before each row, so a sign-in is spared when the right user is already there.
    // Before the first one there is no current user, hence the null check.
    if (client.currentUser() && client.currentUser()->id == user.id)
        return;
    m_backend->signIn(client, user.email, user.password);
}

std::unique_ptr<MemberFeatureGate> FeatureGateTest::gate(const QString &capability, MemberFeatureGate::Check check)
{
    // The gate receives the function that builds the page, not a finished page, so a refused
    // section is never built.
    auto gate = std::make_unique<MemberFeatureGate>(capability, makeBody, std::move(check));
    gate->resize(500, 400);
    gate->show();
    return gate;
}

QString FeatureGateTest::shownMessage(const MemberFeatureGate &gate)
{
    const auto *message = gate.findChild<Text *>(QStringLiteral("accessMessage"));
    // isVisibleTo() asks whether the label would show if the gate did, whatever the state of the
    // window. No message gives an empty string, which is also what the rows without one expect.
    return message && message->isVisibleTo(&gate) ? message->text() : QString();
}

// One row for each combination of server kind, member and capability, with the procedure to ask.
// The same question can have different answers: reports.view is denied in the cloud and not
// implemented on premise.
void FeatureGateTest::accessStatusAgainstBackend_data()
{
    QTest::addColumn<bool>("onPremise");
    QTest::addColumn<QString>("member"); // "technician", "admin" or "stranger" (member of another company)
    QTest::addColumn<QString>("capability");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<MemberAccessStatus>("expected");

    const QString server = QStringLiteral("native_capability_status");
    QTest::newRow("cloud: module flag granted") << false << "technician" << "can_view_interventions" << server
                                                << MemberAccessStatus::allowed;
    QTest::newRow("cloud: refusal is final") << false << "technician" << "can_view_rental_contracts" << server
                                             << MemberAccessStatus::denied;
    QTest::newRow("cloud: unknown section is just denied") << false << "technician" << "reports.view" << server
                                                           << MemberAccessStatus::denied;
    QTest::newRow("server: feature granted") << true << "admin" << "audit.view" << server
                                             << MemberAccessStatus::allowed;
    QTest::newRow("server: refusal confirmed") << true << "technician" << "audit.view" << server
                                               << MemberAccessStatus::denied;
    QTest::newRow("server: section not offered") << true << "technician" << "reports.view" << server
                                                 << MemberAccessStatus::notImplemented;
    QTest::newRow("server: module flag not offered") << true << "technician" << "can_view_reports" << server
                                                     << MemberAccessStatus::notImplemented;
    QTest::newRow("server: not a member") << true << "stranger" << "can_view_customers" << server
                                          << MemberAccessStatus::denied;
    // A procedure name the server does not know stands in for an older installation. It has to be
    // reported as a needed update, not as a refusal.
    QTest::newRow("server lacking the procedure") << true << "technician" << "audit.view"
                                                  << "native_capability_status_missing"
                                                  << MemberAccessStatus::serverUpdateRequired;
}

void FeatureGateTest::accessStatusAgainstBackend()
{
    QFETCH(bool, onPremise);
    QFETCH(QString, member);
    QFETCH(QString, capability);
    QFETCH(QString, procedure);
    QFETCH(MemberAccessStatus, expected);

    // Has to come before the question, because the kind of server changes the answer, as the two
    // reports.view rows show.
    useOnPremise(onPremise);
    // The rows only read: the stranger's company is made once for all of them.
    BackendClient &client = member == QLatin1String("admin")    ? *m_company->admin.client
                          : member == QLatin1String("stranger") ? *m_strangers.forThisFunction(*m_backend).technician.client
                                                                : *m_company->technician.client;
    // The company is the shared one in every row and the client decides who asks. The stranger
    // therefore asks about a company he does not belong to.
    const MemberAccessStatus status =
        awaitTask(member_access_detail::accessStatus(client, m_company->id, capability, procedure));
    QCOMPARE(status, expected);
}

void FeatureGateTest::serverProcedureAgreesWithMemberRule_data()
{
    QTest::addColumn<QString>("capability");
    // The capability is also the row's name, so a failure says which one the two procedures
    // disagree on.
    for (const char *capability :
         {"can_view_customers", "can_view_rental_contracts", "can_manage_users", "chat.view", "calendar.manage",
          "statistics.view", "contracts.edit", "audit.view", "company.manage", "import"})
        QTest::newRow(capability) << QString::fromLatin1(capability);
}

void FeatureGateTest::serverProcedureAgreesWithMemberRule()
{
    QFETCH(QString, capability);
    // The technician has a stored row with some flags off; an explicit grant and refusal join in.
    m_backend->sql(QStringLiteral("update public.company_member_permissions set feature_permissions ="
                                  " '{\"import\": true, \"chat.view\": false}'::jsonb"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {m_company->id, m_company->technician.user.id});
    BackendClient &client = *m_company->technician.client;
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), m_company->id);
    params.insert(QStringLiteral("p_capability"), capability);
    // The expected answer is not written in the table. It is read from the member rule itself, so
    // the test holds whatever the rule says and fails only when the two procedures differ.
    const bool allowed = awaitTask(client.rpc(QStringLiteral("member_feature_allowed"), params).execute()).toBool();
    const QJsonValue answer = awaitTask(client.rpc(QStringLiteral("native_capability_status"), params).execute());
    // Only "allowed" and "denied" can match. An answer without a status reads as an empty string
    // and fails the comparison.
    QCOMPARE(answer.toObject().value(QLatin1String("status")).toString(),
             allowed ? QStringLiteral("allowed") : QStringLiteral("denied"));
    // The company is shared with the tests that follow, so the stored permissions are emptied
    // again.
    m_backend->sql(QStringLiteral("update public.company_member_permissions set feature_permissions = '{}'::jsonb"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {m_company->id, m_company->technician.user.id});
}

// The messages are written out in full instead of taken from messageFor(), so a change of wording
// shows up here.
void FeatureGateTest::gateShowsBodyOrMessage_data()
{
    QTest::addColumn<bool>("onPremise");
    QTest::addColumn<QString>("capability");
    QTest::addColumn<bool>("bodyShown");
    QTest::addColumn<QString>("message");

    QTest::newRow("allowed shows the body") << false << "can_view_interventions" << true << QString();
    QTest::newRow("denied") << false << "can_view_rental_contracts" << false
                            << QStringLiteral("Funzione non abilitata per questo account.\nContatta "
                                              "l’amministrazione per i permessi.");
    QTest::newRow("not offered by the server") << true << "reports.view" << false
                                               << QStringLiteral("Questa sezione non è ancora disponibile nella "
                                                                 "versione On-Premise installata.");
}

void FeatureGateTest::gateShowsBodyOrMessage()
{
    QFETCH(bool, onPremise);
    QFETCH(QString, capability);
    QFETCH(bool, bodyShown);
    QFETCH(QString, message);

    useOnPremise(onPremise);
    auto g = gate(capability);
    // Checked before the event loop has had a chance to bring the backend's answer: until then the
    // gate shows its progress.
    QVERIFY(g->findChild<QWidget *>(QStringLiteral("accessProgress"))->isVisibleTo(g.get()));
    // The status stays empty until the first answer is in, so having a value marks the end of the
    // check, whatever the result.
    QTRY_VERIFY_WITH_TIMEOUT(g->status().has_value(), 10000);
    QCOMPARE(g->isBodyShown(), bodyShown);
    // Looks for the widget itself as well: when access is refused the page must not exist, not
    // merely be hidden.
    QCOMPARE(g->findChild<QWidget *>(QStringLiteral("sectionBody")) != nullptr, bodyShown);
    QCOMPARE(shownMessage(*g), message);
    if (!bodyShown) {
        QVERIFY(g->findChild<QPushButton *>(QStringLiteral("accessRetry"))->isVisibleTo(g.get()));
        QVERIFY(!g->findChild<QWidget *>(QStringLiteral("accessProgress"))->isVisibleTo(g.get()));
    }
}

void FeatureGateTest::memberWithoutCompanySeesUnavailable()
{
    // A new user with no company, so there is no membership to ask about. That gives unavailable,
    // not denied. The next init signs the technician in again.
    const TestUser loner = m_backend->createUser();
    signInAs(loner);
    auto g = gate(QStringLiteral("can_view_customers"));
    QTRY_VERIFY_WITH_TIMEOUT(g->status().has_value(), 10000);
    QCOMPARE(*g->status(), MemberAccessStatus::unavailable);
    QCOMPARE(shownMessage(*g), MemberFeatureGate::messageFor(MemberAccessStatus::unavailable));
    QVERIFY(shownMessage(*g).contains(QLatin1Char('\n')));
}

void FeatureGateTest::ownCheckDecides_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<MemberAccessStatus>("expected");
    // The backend would allow "can_view_interventions"; the page's own check overrides it.
    QTest::newRow("own check refuses") << int(Script::Answer::no) << MemberAccessStatus::denied;
    QTest::newRow("own check fails") << int(Script::Answer::fail) << MemberAccessStatus::unavailable;
    QTest::newRow("own check allows") << int(Script::Answer::yes) << MemberAccessStatus::allowed;
}

void FeatureGateTest::ownCheckDecides()
{
    QFETCH(int, answer);
    QFETCH(MemberAccessStatus, expected);
    // A single entry answers this check and any later one.
    Script script{{Script::Answer(answer)}};
    auto g = gate(QStringLiteral("can_view_interventions"), script.check());
    QTRY_VERIFY_WITH_TIMEOUT(g->status().has_value(), 10000);
    QCOMPARE(*g->status(), expected);
    // In the row that allows access no message is visible, so messageFor() has to return an empty
    // text for that status.
    QCOMPARE(shownMessage(*g), MemberFeatureGate::messageFor(expected));
}

void FeatureGateTest::transientFailureKeepsShownPage()
{
    // Opens the page, fails at 30 s and recovers at 60 s.
    Script script{{Script::Answer::yes, Script::Answer::fail, Script::Answer::yes}};
    auto g = gate(QStringLiteral("tickets.view"), script.check());
    const QSignalSpy regained(g.get(), &MemberFeatureGate::accessRegained);
    QTRY_VERIFY(g->isBodyShown());
    // Kept to compare identity later. A page that was rebuilt would look the same but would have
    // lost what the user was doing.
    QWidget *const body = g->body();
    QCOMPARE(regained.count(), 0); // the first answer is no return

    // The gate asks again every 30 s by the fake clock. The answer is handled through the event
    // loop, so the results are polled.
    m_clock->advance(30s);
    QTRY_COMPARE(script.calls, 2);
    // The status is the latest answer, not a description of the screen: here it says unavailable
    // while the page stays open.
    QTRY_COMPARE(g->status(), std::optional(MemberAccessStatus::unavailable));
    QVERIFY(g->isBodyShown());
    QCOMPARE(g->body(), body); // the same page, with whatever the user had open
    QVERIFY(g->isNoticeShown());
    // The notice over an open page is separate from the full message that takes the page's place.
    QCOMPARE(shownMessage(*g), QString());

    m_clock->advance(30s);
    QTRY_COMPARE(script.calls, 3);
    QTRY_VERIFY(!g->isNoticeShown());
    QCOMPARE(g->body(), body);
    QCOMPARE(regained.count(), 1); // the page may now read again what failed meanwhile
}

void FeatureGateTest::deniedRecheckRemovesShownPage()
{
    Script script{{Script::Answer::yes, Script::Answer::no}};
    auto g = gate(QStringLiteral("tickets.view"), script.check());
    QTRY_VERIFY(g->isBodyShown());
    // 29 s must not trigger the next check and the 30th second must, which fixes the interval from
    // both sides.
    m_clock->advance(29s);
    QCOMPARE(script.calls, 1);
    m_clock->advance(1s);
    QTRY_COMPARE(g->status(), std::optional(MemberAccessStatus::denied));
    // A refusal, unlike a failure, takes an open page away: the gate holds no body any more and
    // the widget is gone from its tree.
    QVERIFY(!g->body());
    QVERIFY(!g->findChild<QWidget *>(QStringLiteral("sectionBody")));
    QCOMPARE(shownMessage(*g), MemberFeatureGate::messageFor(MemberAccessStatus::denied));
}

void FeatureGateTest::retryBringsPageBack()
{
    // The very first check fails, so there is no page to keep and the message with its retry
    // button takes the place.
    Script script{{Script::Answer::fail, Script::Answer::yes}};
    auto g = gate(QStringLiteral("tickets.view"), script.check());
    // A page whose own title bar is in its body keeps one, with the way back, while the body is away.
    g->setTitleBar(QStringLiteral("Ticket"));
    const QSignalSpy regained(g.get(), &MemberFeatureGate::accessRegained);
    QTRY_COMPARE(g->status(), std::optional(MemberAccessStatus::unavailable));
    QVERIFY(!g->isBodyShown());
    auto *bar = g->findChild<QWidget *>(QStringLiteral("topBar"));
    QVERIFY(bar);
    QTRY_VERIFY(bar->isVisibleTo(g.get()));
    QVERIFY(bar->findChild<QWidget *>(QStringLiteral("sectionBackButton")));
    QCOMPARE(bar->findChild<Text *>(QStringLiteral("accessBarTitle"))->literal(), QStringLiteral("Ticket"));
    // The clock is not moved in this test, so the second call can come only from the button.
    QTest::mouseClick(g->findChild<QPushButton *>(QStringLiteral("accessRetry")), Qt::LeftButton);
    QTRY_VERIFY(g->isBodyShown());
    QCOMPARE(script.calls, 2);
    // Access that opens after a failed first check counts as regained, whereas a first answer that
    // allows does not.
    QCOMPARE(regained.count(), 1);
}

void FeatureGateTest::resumeRechecksAtOnce()
{
    Script script{{Script::Answer::yes}};
    auto g = gate(QStringLiteral("tickets.view"), script.check());
    QTRY_COMPARE(script.calls, 1);
    // Emitting the application's own signal reaches the gate through its normal connection,
    // without the window really changing state.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(script.calls, 1); // going to the background asks nothing
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // No time has passed on the fake clock, so this call comes from the return to the foreground
    // and not from the 30 s tick. The script's one entry serves both calls.
    QTRY_COMPARE(script.calls, 2);
}

void FeatureGateTest::checkDuringCheckIsDropped()
{
    // A check that never answers on its own: the tick and "Riprova" during it are dropped.
    int calls = 0;
    // Answers after 300 ms of real time, which the fake clock does not influence. Advancing that
    // clock by 30 s therefore fires the tick while this check is still waiting.
    MemberFeatureGate::Check slow = [&calls]() -> QCoro::Task<bool> {
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        co_return true;
    };
    auto g = gate(QStringLiteral("tickets.view"), slow);
    // The first check is already running when the gate has been shown, with no need for the event
    // loop.
    QVERIFY(g->isChecking());
    m_clock->advance(30s);
    g->check();
    // Compared before the event loop runs again, while the first check is pending: neither the
    // tick nor the direct call has started a second one.
    QCOMPARE(calls, 1);
    // Dropping the others does not disturb the first check: it still finishes, opens the page and
    // leaves the gate ready for the next one.
    QTRY_VERIFY(g->isBodyShown());
    QVERIFY(!g->isChecking());
}

MORVANE_TEST_MAIN(FeatureGateTest)
#include "feature_gate_test.moc"
