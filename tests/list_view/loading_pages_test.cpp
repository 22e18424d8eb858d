/*
 * Takes three page types built on LoadingPage through a refused read and then a successful one,
 * against a backend that initTestCase prepares once. Each data row carries a factory, so one test
 * body can build a different page. The body opens the page with a signed-out client, waits for the
 * error, signs that same client in and clicks the retry button. Backend, company and preferences
 * last for the whole run, while client and window are made anew for each row.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/platform/developer_console_page.h"
#include "pages/platform/developer_release_management_page.h"
#include "pages/support/support_access_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

using LoadingPageFactory = std::function<LoadingPage *(const Company &company, BackendClient *client)>;

} // namespace

// Lets a factory travel as a column of the test table, from addColumn to QFETCH. The macro has to
// stand at global scope, so it follows the closed unnamed namespace.
Q_DECLARE_METATYPE(LoadingPageFactory)

// The pages that read through the loading frame, each against the local backend: a read that
// failed shows "Riprova", which reads again and lands once the backend answers.
class LoadingPagesTest : public QObject
{
    Q_OBJECT

private:
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    std::unique_ptr<QWidget> m_window;

    // The visible "Riprova" of `page`, or none.
    static QPushButton *retryOf(QWidget *page)
    {
        // A hidden button is still a child of the page, so the text alone would not tell whether
        // the retry is on offer.
        for (QPushButton *button : page->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == QLatin1String("Riprova"))
                return button;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // A std::exception from the setup becomes a failure of initTestCase, and Qt Test then
        // skips the rows instead of running them without a backend.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            // The owner is an operator too, so every page below may read once signed in.
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {m_company.owner.user.id});
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Runs after each data row, also when a failed check ended it early, so no window stays open
    // into the next row.
    void cleanup() { m_window.reset(); }

    void retryReadsAgain_data()
    {
        QTest::addColumn<LoadingPageFactory>("factory");
        QTest::newRow("support access") << LoadingPageFactory([](const Company &company, BackendClient *client) -> LoadingPage * {
            return new SupportAccessPage(company, nullptr, client);
        });
        QTest::newRow("console") << LoadingPageFactory([](const Company &, BackendClient *client) -> LoadingPage * {
            const SessionContext context(*client);
            return new DeveloperConsolePage(context, nullptr, client);
        });
        QTest::newRow("releases") << LoadingPageFactory([](const Company &, BackendClient *client) -> LoadingPage * {
            return new DeveloperReleaseManagementPage(nullptr, client);
        });
    }

    // Opened signed out, the page's read is refused; signed in meanwhile, "Riprova" lands it.
    void retryReadsAgain()
    {
        QFETCH(LoadingPageFactory, factory);
        std::unique_ptr<BackendClient> client = m_backend->newClient();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator;
        LoadingPage *page = factory(Company(m_company.id, m_company.name, QStringLiteral("owner")), client.get());
        navigator->setFirstPage(page);
        layout->addWidget(navigator);
        new MessageHost(m_window.get());
        m_window->resize(1100, 800);
        m_window->show();
        // The read answers through the event loop, so the error means something only once loading
        // has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        QVERIFY(page->error());
        QTRY_VERIFY(retryOf(page));

        // The page was built with this client, so signing it in is enough for the retry and the
        // page need not be rebuilt.
        m_backend->signIn(*client, m_company.owner.user.email, m_company.owner.user.password);
        retryOf(page)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
        QTRY_VERIFY(!retryOf(page));
    }
};

MORVANE_TEST_MAIN(LoadingPagesTest)
#include "loading_pages_test.moc"
