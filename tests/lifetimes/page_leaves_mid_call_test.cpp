#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/customers/customers_page.h"
#include "pages/documents/documents_page.h"
#include "pages/documents/manual_library_page.h"
#include "pages/statistics/statistics_page.h"
#include "pages/systems/systems_page.h"
#include "pages/team/audit_log_page.h"
#include "pages/team/team_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/task_scope.h"
#include "services/session/session_context.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

using PageFactory = std::function<QWidget *(const TestCompany &)>;

SessionContext ownerContext(const TestCompany &company)
{
    return SessionContext(Company(company.id, company.name, company.owner.role), std::nullopt);
}

} // namespace

Q_DECLARE_METATYPE(PageFactory)

// A page that goes while its first read waits on the backend: its work holds the page's scope
// (and the services it keeps) until the held answer arrives, then ends without touching the page.
// Run under the sanitizer, a continuation that touched the freed page or service would show.
class PageLeavesMidCallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_preferences = std::make_unique<FakePreferences>();
        Platform::setPreferences(m_preferences.get());
        m_gateway = std::make_unique<ForwardingGateway>(m_backend->url());
        awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        m_company = m_backend->createCompany();
        m_backend->signIn(BackendClient::instance(), m_company->owner.user.email, m_company->owner.user.password);
    }

    void cleanupTestCase()
    {
        Platform::setPreferences(nullptr);
    }

    void pageGoesWhileItsReadWaits_data()
    {
        QTest::addColumn<PageFactory>("open");
        QTest::newRow("customers") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new CustomersPage(ownerContext(c));
        });
        QTest::newRow("systems") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new SystemsPage(ownerContext(c));
        });
        QTest::newRow("documents") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new DocumentsPage(ownerContext(c));
        });
        QTest::newRow("manuals") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new ManualLibraryPage(ownerContext(c));
        });
        QTest::newRow("statistics") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new StatisticsPage(ownerContext(c));
        });
        QTest::newRow("audit log") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new AuditLogPage(ownerContext(c));
        });
        QTest::newRow("team") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new TeamPage(Company(c.id, c.name, c.owner.role));
        });
    }

    void pageGoesWhileItsReadWaits()
    {
        QFETCH(PageFactory, open);
        const int scopesBefore = TaskScope::liveScopes();
        m_gateway->holdUntilReleased("GET", "/rest/v1/");
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        QWidget *page = open(*m_company);
        const QPointer<QWidget> pageSeen(page);
        layout->addWidget(page);
        window->resize(1280, 800);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->heldCount() > 0, 10000);

        window.reset();
        QVERIFY(!pageSeen);
        // The read still runs and holds the page's scope: what it calls into is alive.
        QVERIFY(TaskScope::liveScopes() > scopesBefore);

        m_gateway->release();
        // Once the answers are in, every piece of the page's work has ended and let its scope go.
        QTRY_COMPARE_WITH_TIMEOUT(TaskScope::liveScopes(), scopesBefore, 60000);
    }

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<ForwardingGateway> m_gateway;
    std::optional<TestCompany> m_company;
};

MORVANE_TEST_MAIN(PageLeavesMidCallTest)
#include "page_leaves_mid_call_test.moc"
