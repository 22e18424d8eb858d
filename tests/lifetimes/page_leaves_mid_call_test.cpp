#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/activities/activities_page.h"
#include "pages/contracts/rental_contracts_page.h"
#include "pages/customers/customers_page.h"
#include "pages/documents/documents_page.h"
#include "pages/documents/manual_library_page.h"
#include "pages/home/dashboard_page.h"
#include "pages/interventions/intervention_material_requests.h"
#include "pages/interventions/interventions_page.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "pages/statistics/statistics_page.h"
#include "pages/systems/systems_page.h"
#include "pages/team/audit_log_page.h"
#include "pages/team/team_page.h"
#include "pages/tickets/self_ticketing_accounts_page.h"
#include "pages/work_orders/work_orders_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/task_scope.h"
#include "services/session/session_context.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"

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
        // The home draws with the application's theme.
        m_theme = std::make_unique<AppThemeController>(ThemeMode::Light);
        m_themeScope = std::make_unique<AppThemeScope>(m_theme.get());
        Platform::setPreferences(m_preferences.get());
        m_gateway = std::make_unique<ForwardingGateway>(m_backend->url());
        awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        m_company = m_backend->createCompany();
        m_backend->signIn(BackendClient::instance(), m_company->owner.user.email, m_company->owner.user.password);
    }

    void cleanupTestCase()
    {
        m_themeScope.reset();
        Platform::setPreferences(nullptr);
    }

    void pageGoesWhileItsReadWaits_data()
    {
        QTest::addColumn<PageFactory>("open");
        // The call held: the list reads, unless the row names its own.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        const QByteArray get = "GET";
        const QByteArray rows = "/rest/v1/";
        QTest::newRow("customers") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new CustomersPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("systems") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new SystemsPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("documents") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new DocumentsPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("manuals") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new ManualLibraryPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("statistics") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new StatisticsPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("audit log") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new AuditLogPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("team") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new TeamPage(Company(c.id, c.name, c.owner.role));
        }) << get << rows;
        QTest::newRow("interventions") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new InterventionsPage(ownerContext(c), InterventionsPage::Options{});
        }) << get << rows;
        QTest::newRow("site surveys") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new SiteSurveysPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("rental contracts") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new RentalContractsPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("work orders") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new WorkOrdersPage(ownerContext(c));
        }) << get << rows;
        QTest::newRow("activities") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new ActivitiesPage(ownerContext(c));
        }) << get << rows;
        // The home's figures are counted (head requests) by its model, a child of the page, through
        // its own scope.
        QTest::newRow("dashboard") << PageFactory([](const TestCompany &c) -> QWidget * {
            auto *context = new SessionContext(Company(c.id, c.name, c.owner.role), std::nullopt);
            auto *page = new DashboardPage(context);
            context->setParent(page);
            return page;
        }) << QByteArray("HEAD") << rows;
        QTest::newRow("material requests") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new InterventionMaterialRequests(c.id, QStringLiteral("00000000-0000-4000-8000-000000000001"),
                                                    QString(), {});
        }) << get << rows;
        QTest::newRow("self-ticketing accounts") << PageFactory([](const TestCompany &c) -> QWidget * {
            return new SelfTicketingAccountsPage(c.id, QString(), QStringLiteral("Cliente"));
        }) << QByteArray("POST") << QByteArray("/rest/v1/rpc/self_ticketing");
    }

    void pageGoesWhileItsReadWaits()
    {
        QFETCH(PageFactory, open);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        const int scopesBefore = TaskScope::liveScopes();
        m_gateway->holdUntilReleased(method, path);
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
    std::unique_ptr<AppThemeController> m_theme;
    std::unique_ptr<AppThemeScope> m_themeScope;
    std::unique_ptr<ForwardingGateway> m_gateway;
    std::optional<TestCompany> m_company;
};

MORVANE_TEST_MAIN(PageLeavesMidCallTest)
#include "page_leaves_mid_call_test.moc"
