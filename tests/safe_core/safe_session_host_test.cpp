/*
 * Tests SafeSessionHost, which opens a scope under a timed grant, locks it again and runs
 * asynchronous actions through guarded. Time comes from a fake clock, so a test starts a task,
 * moves the clock by hand and then awaits the result without real waiting. The main rule checked
 * is that guarded hands over a result only if the session it started in is still open at the end.
 * The last test covers callSafeCore, which turns the core's exceptions into the application's own.
 */
#include "runner/test_entry.h"
#include "services/safe/safe_authentication_failure.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_session_host.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "utils/invalid_argument_exception.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace morvane::safe;
using namespace std::chrono_literals;

namespace {

const SafeScope kScope("mvsafe1:backend", "company-1", false, "user-1");

// How a call ended, by the application's exception classes.
template <typename Call>
QString appOutcome(Call call)
{
    // Handlers are tried from top to bottom, so std::exception has to stay last; higher up it
    // would catch any class below that derives from it and the name would be lost.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const SafeLocked &error) {
        return QStringLiteral("SafeLocked: ") + error.message();
    } catch (const SafeAuthenticationFailure &error) {
        return QStringLiteral("SafeAuthenticationFailure: ") + error.message();
    } catch (const FormatException &error) {
        return QStringLiteral("FormatException: ") + error.message();
    } catch (const StateException &error) {
        return QStringLiteral("StateException: ") + error.message();
    } catch (const InvalidArgumentException &error) {
        return QStringLiteral("InvalidArgumentException: ") + error.message();
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

// The clock and the lock list are declared before the host, so they are destroyed after it and
// outlive its use of them. The callback captures this, so a Fixture must stay where it was built.
struct Fixture
{
    FakeClock clock;
    std::vector<SafeLockReason> locks;
    std::unique_ptr<SafeSessionHost> host =
        std::make_unique<SafeSessionHost>([this](SafeLockReason reason) { locks.push_back(reason); }, clock);

    // The grant lasts ten minutes, far beyond the two-minute idle lock, so in these tests it is
    // never the grant that runs out.
    void open(bool writable = true) { host->open(kScope, SafeGrant(kScope, host->now() + 10min, true, writable)); }

    // A save that waits one second on the clock, then answers 7.
    std::function<QCoro::Task<int>()> save(bool &ran)
    {
        // Captures live in the lambda object, not in the coroutine frame, so nothing after the
        // co_await touches them. ran must outlive the start of the action.
        return [this, &ran]() -> QCoro::Task<int> {
            ran = true;
            co_await clock.delay(1s);
            co_return 7;
        };
    }
};

} // namespace

class SafeSessionHostTest : public QObject
{
    Q_OBJECT

private slots:
    void guardedPassesTheResult();
    void guardedAcrossLockAndReopen();
    void guardedWithoutWritableGrant();
    void guardedActionFailurePassesUnchanged();
    void guardedOutlivesTheHost();
    void idleLockOnTheClock();
    void coreErrorsMapped();
};

void SafeSessionHostTest::guardedPassesTheResult()
{
    Fixture f;
    f.open();
    bool ran = false;
    // A QCoro task runs at once up to its first wait, so the one-second delay is already
    // registered when the clock moves. Advancing first would leave the task waiting.
    auto task = f.host->guarded(kScope, f.save(ran));
    f.clock.advance(1s);
    QCOMPARE(awaitTask(std::move(task)), 7);
    QVERIFY(ran);
}

void SafeSessionHostTest::guardedAcrossLockAndReopen()
{
    Fixture f;
    f.open();
    bool ran = false;
    auto task = f.host->guarded(kScope, f.save(ran));
    f.host->lock();
    f.open();
    f.clock.advance(1s);
    // The scope is open and writable again by now, so asking only for the present state would let
    // the result through. guarded must instead notice that the session the save began in has
    // ended; the save did run, but its 7 is withheld.
    QVERIFY(f.host->allows(kScope, true));
    QCOMPARE(appOutcome([&] { awaitTask(std::move(task)); }),
             QStringLiteral("SafeLocked: Cassaforte bloccata. Aprila nuovamente con il PIN."));
    QVERIFY(ran);
}

void SafeSessionHostTest::guardedWithoutWritableGrant()
{
    Fixture f;
    f.open(false);
    bool ran = false;
    auto task = f.host->guarded(kScope, f.save(ran));
    QCOMPARE(appOutcome([&] { awaitTask(std::move(task)); }),
             QStringLiteral("SafeLocked: Cassaforte bloccata. Aprila nuovamente con il PIN."));
    // Refused before the action started.
    QVERIFY(!ran);
}

void SafeSessionHostTest::guardedActionFailurePassesUnchanged()
{
    Fixture f;
    f.open();
    auto task = f.host->guarded(kScope, []() -> QCoro::Task<void> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is therefore stored in the task and appears when it is awaited, not when the
        // action is called.
        throw StateException(QStringLiteral("Risposta non valida."));
        co_return;
    });
    QCOMPARE(appOutcome([&] { awaitTask(std::move(task)); }), QStringLiteral("StateException: Risposta non valida."));
    QVERIFY(f.host->allows(kScope, true));
}

void SafeSessionHostTest::guardedOutlivesTheHost()
{
    Fixture f;
    f.open();
    bool ran = false;
    auto task = f.host->guarded(kScope, f.save(ran));
    // The page closes while the save waits.
    f.host.reset();
    f.clock.advance(1s);
    QCOMPARE(appOutcome([&] { awaitTask(std::move(task)); }),
             QStringLiteral("SafeLocked: Cassaforte bloccata. Aprila nuovamente con il PIN."));
}

void SafeSessionHostTest::idleLockOnTheClock()
{
    Fixture f;
    f.open();
    // One second short of the limit nothing may happen; at 120 seconds exactly one lock is
    // reported, and no timer may be left running on the clock.
    f.clock.advance(119s);
    QVERIFY(f.locks.empty());
    f.clock.advance(1s);
    QCOMPARE(f.locks, std::vector<SafeLockReason>{SafeLockReason::expired});
    QCOMPARE(f.clock.activeTimerCount(), 0);
}

void SafeSessionHostTest::coreErrorsMapped()
{
    // Texts given to FormatError and StateError must arrive unchanged, while Locked and
    // AuthenticationFailure take no text and get a fixed one. The last row lets a real constructor
    // fail on an empty first argument.
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[] { throw Locked(); }, "SafeLocked: Cassaforte bloccata. Aprila nuovamente con il PIN."},
        {[] { throw AuthenticationFailure(); }, "SafeAuthenticationFailure: Il contenuto cifrato non è verificabile."},
        {[] { throw FormatError("Chiave non valida."); }, "FormatException: Chiave non valida."},
        {[] { throw StateError("Generatore casuale non disponibile."); },
         "StateException: Generatore casuale non disponibile."},
        {[] { SafeScope("", "c", false, "u"); }, "InvalidArgumentException: Invalid safe scope"},
    };
    for (const auto &[call, expected] : cases)
        QCOMPARE(appOutcome([&] { callSafeCore(call); }), expected);
    // callSafeCore also has to pass a return value through, besides accepting the void calls
    // above.
    QCOMPARE(callSafeCore([] { return 5; }), 5);
}

MORVANE_TEST_GUILESS_MAIN(SafeSessionHostTest)
#include "safe_session_host_test.moc"
