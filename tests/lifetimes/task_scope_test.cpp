#include "runner/test_entry.h"
#include "screen/task_scope.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <utility>

namespace {

// A wait the test ends by hand, so a call can be held while its page goes. Copies share the
// waiting coroutine: the awaiting side may await a copy.
class HeldWait
{
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { *m_waiting = waiting; }
    void await_resume() const noexcept {}
    bool isWaiting() const { return bool(*m_waiting); }
    void release() { std::exchange(*m_waiting, {}).resume(); }

private:
    std::shared_ptr<std::coroutine_handle<>> m_waiting = std::make_shared<std::coroutine_handle<>>();
};

// A service whose coroutine touches its own members after its wait, as the real ones do.
class CountingService
{
public:
    QCoro::Task<int> read(std::shared_ptr<HeldWait> held)
    {
        HeldWait &wait = *held;
        co_await wait;
        ++m_reads;
        co_return m_value;
    }

    int reads() const { return m_reads; }

private:
    int m_reads = 0;
    int m_value = 42;
};

// A page as the pages hold their work: a shared service kept by the scope, the scope last.
class ScopedPage final : public QWidget
{
public:
    explicit ScopedPage(std::shared_ptr<CountingService> service)
        : m_service(std::move(service))
    {
        m_scope.keep(m_service);
        m_menuButton = new QPushButton(this);
    }

    QCoro::Task<> load(std::shared_ptr<HeldWait> held)
    {
        const auto self = m_scope.self(this);
        auto reading = m_service->read(std::move(held));
        const int value = co_await std::move(reading);
        if (!self)
            co_return;
        m_shown = value;
    }

    void endWork() { m_scope.end(); }
    long running() const { return m_scope.running(); }
    int shown() const { return m_shown; }
    QPushButton *menuButton() const { return m_menuButton; }

private:
    std::shared_ptr<CountingService> m_service;
    QPushButton *m_menuButton;
    int m_shown = 0;
    TaskScope m_scope;
};

} // namespace

// What a page's scope keeps and ends: a call held on its wait while the page stays, goes (from
// outside or inside a click of its own) or ends its work.
class TaskScopeTest : public QObject
{
    Q_OBJECT

private slots:
    void pageLeavesMidCall_data()
    {
        QTest::addColumn<QString>("during"); // what happens while the call waits
        QTest::addColumn<bool>("lands");
        QTest::newRow("the page stays") << "stay" << true;
        QTest::newRow("the page is deleted") << "delete" << false;
        QTest::newRow("the page is deleted inside its own click") << "click" << false;
        QTest::newRow("the page ends its work") << "end" << false;
    }

    void pageLeavesMidCall()
    {
        QFETCH(QString, during);
        QFETCH(bool, lands);
        auto service = std::make_shared<CountingService>();
        const std::weak_ptr<CountingService> serviceSeen = service;
        auto *page = new ScopedPage(std::move(service));
        const QPointer<ScopedPage> pageSeen(page);
        auto held = std::make_shared<HeldWait>();
        auto loading = page->load(held);
        QVERIFY(held->isWaiting());
        QCOMPARE(page->running(), 1);

        if (during == QLatin1String("delete")) {
            delete page;
        } else if (during == QLatin1String("click")) {
            connect(page->menuButton(), &QPushButton::clicked, page, [page] { delete page; });
            page->menuButton()->click();
        } else if (during == QLatin1String("end")) {
            page->endWork();
        }
        // The service outlives the page for as long as the call runs: its coroutine still has a wait.
        QVERIFY(!serviceSeen.expired());
        QCOMPARE(serviceSeen.lock()->reads(), 0);

        held->release();
        QVERIFY(loading.isReady());
        if (lands) {
            QVERIFY(pageSeen);
            QCOMPARE(page->shown(), 42);
            QCOMPARE(serviceSeen.lock()->reads(), 1);
            QCOMPARE(page->running(), 0);
            delete page;
        } else if (pageSeen) {
            QCOMPARE(page->shown(), 0); // ended: the answer does not land
            delete page;
        }
        // The work has ended and the page has gone: nothing keeps the service any more.
        QVERIFY(serviceSeen.expired());
    }
};

MORVANE_TEST_MAIN(TaskScopeTest)
#include "task_scope_test.moc"
