/*
 * Drives a SafeSession on a hand-moved clock and checks when its grant is accepted, expires, is
 * replaced or is disposed of. The Harness gives the session three callbacks, for reading the time,
 * arming a timer and reporting a lock; a case then moves `now` and reads `timers` and `locks`.
 * Moving through advance() fires the armed timer on the way, while writing `now` directly leaves
 * it silent, so locking by timer and locking by check are tested apart. Refusals are compared as
 * the text that outcome() makes of the exception.
 */
#include "safe_test_support.h"

#include "safe_session.h"

#include "runner/test_entry.h"

#include <QTest>

using namespace morvane::safe;
using namespace std::chrono_literals;
using safetest::outcome;

namespace {

const SafeScope kCompanyScope("mvsafe1:backend", "company-1", false, "user-1");
// Differs from kCompanyScope only in the third argument, so cases that mix the two show that this
// flag alone makes another scope.
const SafeScope kPersonalScope("mvsafe1:backend", "company-1", true, "user-1");

// The session's surroundings: a clock that moves only when told, the timers it armed (with
// their delays), and the locks it reported.
struct Harness
{
    // Shared between the `timers` list and the session's Handle, so `cancelled` can still be read
    // after the session has dropped its handle.
    struct PendingTimer
    {
        std::chrono::milliseconds delay;
        SafeTime due;
        std::function<void()> fire;
        bool cancelled = false;
    };
    class Handle final : public SafeSession::Timer
    {
    public:
        explicit Handle(std::shared_ptr<PendingTimer> timer) : m_timer(std::move(timer)) {}
        // Dropping the handle is how the session disarms a timer; pending() then returns nullptr.
        ~Handle() override { m_timer->cancelled = true; }

    private:
        std::shared_ptr<PendingTimer> m_timer;
    };

    // 20000 days after the clock's zero, so a case can set the time back and stay above zero.
    SafeTime now = SafeTime(std::chrono::hours(24 * 20000));
    std::vector<std::shared_ptr<PendingTimer>> timers;
    std::vector<SafeLockReason> locks;
    // Declared last: its callbacks reach the members above through `this`, and reverse destruction
    // order keeps those alive until the session is gone. The captured `this` also means that a
    // Harness must stay where it was built.
    SafeSession session{
        [this] { return now; },
        [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            timers.push_back(std::make_shared<PendingTimer>(PendingTimer{delay, now + delay, std::move(fire)}));
            return std::make_unique<Handle>(timers.back());
        },
        [this](SafeLockReason reason) { locks.push_back(reason); }};

    // Validity counts from the harness's clock, not the real one. A negative value gives a grant
    // that has already expired.
    SafeGrant grant(std::chrono::milliseconds validity, bool writable = true, const SafeScope &scope = kCompanyScope)
    {
        return SafeGrant(scope, now + validity, true, writable);
    }
    // The armed timer, if any.
    std::shared_ptr<PendingTimer> pending() const
    {
        // Only the newest timer counts, since each arming appends one and re-arming leaves the
        // older entries in the list.
        return timers.empty() || timers.back()->cancelled ? nullptr : timers.back();
    }
    // Moves the clock on and fires the armed timer when it falls due on the way.
    void advance(std::chrono::milliseconds by)
    {
        const SafeTime target = now + by;
        const auto timer = pending();
        if (timer && timer->due <= target) {
            // The clock stands exactly at the due time while the callback runs, so the session's
            // own check sees the limit reached. One call fires at most one timer; one armed by the
            // callback waits for the next call.
            now = timer->due;
            timer->fire();
        }
        now = target;
    }
};

} // namespace

class SafeSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void timerDelay_data();
    void timerDelay();
    void idleLockOnce();
    void checksHoldWithoutTheTimer_data();
    void checksHoldWithoutTheTimer();
    void activityForTheOtherScope();
    void openReplacesAndRefuses();
    void guardAcrossLockAndReopen();
    void readOnlyGrantRefusesWrites();
    void disposeTwice();
    void scopeTexts_data();
    void scopeTexts();
};

void SafeSessionTest::timerDelay_data()
{
    QTest::addColumn<int>("validityMs");
    QTest::addColumn<int>("delayMs"); // -1: the opening is refused, no timer
    QTest::newRow("30 s left") << 30000 << 30000;
    QTest::newRow("just under the idle limit") << 119999 << 119999;
    // The delay is the smaller of the grant's remaining time and the idle limit: 600000 ms left is
    // cut to 120000.
    QTest::newRow("10 min left") << 600000 << 120000;
    QTest::newRow("1 ms left") << 1 << 1;
    QTest::newRow("already past") << -1000 << -1;
    // A grant whose expiry equals the current time already counts as expired.
    QTest::newRow("expiring now") << 0 << -1;
}

void SafeSessionTest::timerDelay()
{
    QFETCH(int, validityMs);
    QFETCH(int, delayMs);
    Harness h;
    const QString result =
        outcome([&] { h.session.open(kCompanyScope, h.grant(std::chrono::milliseconds(validityMs))); });
    if (delayMs < 0) {
        QCOMPARE(result, QStringLiteral("locked"));
        QVERIFY(!h.pending());
        QVERIFY(!h.session.holdsGrant());
        return;
    }
    QCOMPARE(result, QStringLiteral("ok"));
    QVERIFY(h.pending());
    QCOMPARE(h.pending()->delay.count(), delayMs);
}

void SafeSessionTest::idleLockOnce()
{
    Harness h;
    h.session.open(kCompanyScope, h.grant(10min));
    // Activity after 100 s re-arms the full idle window.
    h.advance(100s);
    h.session.activity(kCompanyScope);
    QCOMPARE(h.pending()->delay, std::chrono::milliseconds(120s));
    // The activity at 100 s moved the end of the window to 220 s. This step stops at 219.999 s,
    // and the 1 ms after it fires the timer.
    h.advance(119999ms);
    QVERIFY(h.session.allows(kCompanyScope));
    QVERIFY(h.locks.empty());
    h.advance(1ms);
    // The idle limit reports `expired` too, although the ten-minute grant itself still had time
    // left.
    QCOMPARE(h.locks, std::vector<SafeLockReason>{SafeLockReason::expired});
    QVERIFY(!h.session.holdsGrant());
    QVERIFY(!h.session.allows(kCompanyScope));
    // A further lock moves the generation on and reports nothing.
    const auto generation = h.session.generation();
    h.session.lock();
    QCOMPARE(h.session.generation(), generation + 1);
    QCOMPARE(h.locks.size(), std::size_t(1));
}

void SafeSessionTest::checksHoldWithoutTheTimer_data()
{
    QTest::addColumn<int>("moveMs");
    QTest::addColumn<int>("validityMs");
    QTest::addColumn<bool>("allowed");
    // The timer never fires here, as in a suspended process: the check alone must lock.
    QTest::newRow("idle limit reached") << 120000 << 600000 << false;
    QTest::newRow("just before the idle limit") << 119999 << 600000 << true;
    // 30 s is far below the idle limit, so here the grant's own expiry decides.
    QTest::newRow("grant expired") << 30000 << 30000 << false;
    // With the clock behind the last activity, the idle time would come out negative and so look
    // well within the limit. The session has to lock instead.
    QTest::newRow("clock set back a minute") << -60000 << 600000 << false;
    QTest::newRow("clock set back 1 ms") << -1 << 600000 << false;
}

void SafeSessionTest::checksHoldWithoutTheTimer()
{
    QFETCH(int, moveMs);
    QFETCH(int, validityMs);
    QFETCH(bool, allowed);
    Harness h;
    h.session.open(kCompanyScope, h.grant(std::chrono::milliseconds(validityMs)));
    // Bypasses advance(), which would have fired the timer in the first and third rows.
    h.now += std::chrono::milliseconds(moveMs);
    // This call is expected to do the locking, so it has to come before the grant and the reported
    // locks are looked at.
    QCOMPARE(h.session.allows(kCompanyScope), allowed);
    QCOMPARE(h.session.holdsGrant(), allowed);
    QCOMPARE(h.locks, allowed ? std::vector<SafeLockReason>{} : std::vector<SafeLockReason>{SafeLockReason::expired});
    if (!allowed)
        QVERIFY(!h.pending());
}

void SafeSessionTest::activityForTheOtherScope()
{
    Harness h;
    h.session.open(kPersonalScope, h.grant(10min, true, kPersonalScope));
    h.advance(100s);
    QVERIFY(!h.session.allows(kCompanyScope));
    h.session.activity(kCompanyScope);
    // The personal grant stays, and its idle window was not extended.
    QVERIFY(h.session.allows(kPersonalScope));
    QVERIFY(h.locks.empty());
    // Brings the clock to 120 s after opening. Had the company's activity counted, the window
    // would have run until 220 s and nothing would be locked yet.
    h.advance(20s);
    QCOMPARE(h.locks, std::vector<SafeLockReason>{SafeLockReason::expired});
}

void SafeSessionTest::openReplacesAndRefuses()
{
    Harness h;
    h.session.open(kCompanyScope, h.grant(10min));
    // An expired grant: the previous one is withdrawn first, then the opening fails.
    QCOMPARE(outcome([&] { h.session.open(kCompanyScope, h.grant(-1s)); }), QStringLiteral("locked"));
    // Replacing a grant is reported as `identityChanged`, even though both grants name the same
    // scope.
    QCOMPARE(h.locks, std::vector<SafeLockReason>{SafeLockReason::identityChanged});
    QVERIFY(!h.session.holdsGrant());
    // A grant for another scope than the one named.
    QCOMPARE(outcome([&] { h.session.open(kPersonalScope, h.grant(10min)); }), QStringLiteral("locked"));
    QVERIFY(!h.session.holdsGrant());
    // Still one: no grant was held at the second refusal, so there was nothing to withdraw or
    // report.
    QCOMPARE(h.locks.size(), std::size_t(1));
}

void SafeSessionTest::guardAcrossLockAndReopen()
{
    Harness h;
    h.session.open(kCompanyScope, h.grant(10min));
    const auto generation = h.session.beginGuarded(kCompanyScope);
    // While the save waits, the page locks and opens again: a valid grant exists, yet the save
    // it started must not report success.
    h.session.lock();
    h.session.open(kCompanyScope, h.grant(10min));
    QVERIFY(h.session.allows(kCompanyScope, true));
    QCOMPARE(outcome([&] { h.session.finishGuarded(kCompanyScope, generation); }), QStringLiteral("locked"));
    // Unchanged, it passes.
    const auto current = h.session.beginGuarded(kCompanyScope);
    h.advance(5s);
    QCOMPARE(outcome([&] { h.session.finishGuarded(kCompanyScope, current); }), QStringLiteral("ok"));
    // Past the idle limit while waiting: refused.
    const auto late = h.session.beginGuarded(kCompanyScope);
    // The timer stays silent here, so finishGuarded() must notice by itself that the 120 s limit
    // has passed.
    h.now += 121s;
    QCOMPARE(outcome([&] { h.session.finishGuarded(kCompanyScope, late); }), QStringLiteral("locked"));
}

void SafeSessionTest::readOnlyGrantRefusesWrites()
{
    Harness h;
    h.session.open(kCompanyScope, h.grant(10min, false));
    QVERIFY(h.session.allows(kCompanyScope));
    QVERIFY(!h.session.allows(kCompanyScope, true));
    QCOMPARE(outcome([&] { h.session.beginGuarded(kCompanyScope); }), QStringLiteral("locked"));
    // A refused write does not lock: the grant stays and can still be used for reading.
    QVERIFY(h.session.holdsGrant());
}

void SafeSessionTest::disposeTwice()
{
    Harness h;
    h.session.open(kCompanyScope, h.grant(10min));
    h.session.dispose();
    h.session.dispose();
    QCOMPARE(h.locks, std::vector<SafeLockReason>{SafeLockReason::disposed});
    QVERIFY(!h.pending());
    QCOMPARE(outcome([&] { h.session.open(kCompanyScope, h.grant(10min)); }), QStringLiteral("locked"));
    QVERIFY(!h.session.allows(kCompanyScope));
    QCOMPARE(toString(SafeLockReason::disposed), std::string_view("SafeLockReason.disposed"));
}

void SafeSessionTest::scopeTexts_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("valid");
    QTest::newRow("company of 1024") << QString(1024, 'c') << "u" << true;
    QTest::newRow("company of 1025") << QString(1025, 'c') << "u" << false;
    // An emoji outside the basic plane takes two UTF-16 units, so 512 of them make exactly 1024.
    // In the UTF-8 string handed over they are 2048 bytes, so the limit counts units and not
    // bytes.
    QTest::newRow("512 emoji are 1024 units") << QStringLiteral("😀").repeated(512) << "u" << true;
    QTest::newRow("512 emoji and one more") << QStringLiteral("😀").repeated(512) + "c" << "u" << false;
    QTest::newRow("empty user") << "c" << "" << false;
}

void SafeSessionTest::scopeTexts()
{
    QFETCH(QString, company);
    QFETCH(QString, user);
    QFETCH(bool, valid);
    QCOMPARE(outcome([&] { SafeScope("mvsafe1:backend", company.toStdString(), false, user.toStdString()); }),
             valid ? QStringLiteral("ok") : QStringLiteral("argument: Invalid safe scope"));
}

MORVANE_TEST_APPLESS_MAIN(SafeSessionTest)
#include "safe_session_test.moc"
