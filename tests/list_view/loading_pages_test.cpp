#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/notifications/notification_settings_page.h"
#include "pages/platform/developer_console_page.h"
#include "pages/platform/developer_release_management_page.h"
#include "pages/servers/architecture_mode_page.h"
#include "pages/site_surveys/site_survey_estimate_request_page.h"
#include "pages/support/support_access_page.h"
#include "pages/team/system_usage_page.h"
#include "pages/team/team_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/company/system_usage_repository.h"
#include "services/session/session_context.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include <QJsonObject>
#include <QUuid>

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

using LoadingPageFactory = std::function<LoadingPage *(const Company &company, BackendClient *client)>;

} // namespace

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
        for (QPushButton *button : page->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == QLatin1String("Riprova"))
                return button;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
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

    void cleanup() { m_window.reset(); }

    // Shows `page` in a window with a navigator and a message host.
    void show(LoadingPage *page)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator;
        navigator->setFirstPage(page);
        layout->addWidget(navigator);
        new MessageHost(m_window.get());
        m_window->resize(1100, 800);
        m_window->show();
    }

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
        LoadingPage *page = factory(Company(m_company.id, m_company.name, QStringLiteral("owner")), client.get());
        show(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        QVERIFY(page->error());
        QTRY_VERIFY(retryOf(page));

        m_backend->signIn(*client, m_company.owner.user.email, m_company.owner.user.password);
        retryOf(page)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
        QTRY_VERIFY(!retryOf(page));
    }

    void latestLoadLands_data()
    {
        QTest::addColumn<LoadingPageFactory>("factory");
        QTest::newRow("architecture") << LoadingPageFactory([](const Company &company, BackendClient *client) -> LoadingPage * {
            return new ArchitectureModePage(company, client);
        });
        QTest::newRow("notification settings") << LoadingPageFactory([](const Company &company, BackendClient *client) -> LoadingPage * {
            return new NotificationSettingsPage(company, nullptr, client);
        });
        QTest::newRow("system usage") << LoadingPageFactory([](const Company &company, BackendClient *client) -> LoadingPage * {
            return new SystemUsagePage(company, nullptr, std::make_shared<SupabaseSystemUsageRepository>(client));
        });
        QTest::newRow("team") << LoadingPageFactory([](const Company &company, BackendClient *client) -> LoadingPage * {
            return new TeamPage(company, nullptr, client);
        });
        QTest::newRow("estimate request") << LoadingPageFactory([](const Company &company, BackendClient *client) -> LoadingPage * {
            const QJsonObject survey{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
            return new SiteSurveyEstimateRequestPage(company, survey, nullptr, client);
        });
    }

    // A read overtaken by a later one lands nothing: its answer, a failure arriving after the later
    // read landed, leaves the page as that read left it.
    void latestLoadLands()
    {
        QFETCH(LoadingPageFactory, factory);
        ForwardingGateway gateway(m_backend->url());
        auto client = std::make_unique<BackendClient>(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(*client, m_company.owner.user.email, m_company.owner.user.password);
        LoadingPage *page = factory(Company(m_company.id, m_company.name, QStringLiteral("owner")), client.get());
        show(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));

        gateway.holdUntilReleased({}, "/");
        auto overtaken = page->load();
        QTRY_VERIFY_WITH_TIMEOUT(gateway.heldCount() > 0, kBackendWaitMs);
        gateway.holdUntilReleased("NONE", "/"); // what follows is answered at once
        page->load();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));

        gateway.releaseFailed(500, R"({"message":"Risposta superata"})");
        awaitTask(std::move(overtaken), kBackendWaitMs);
        QVERIFY(!page->isLoading());
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
    }
};

MORVANE_TEST_MAIN(LoadingPagesTest)
#include "loading_pages_test.moc"
