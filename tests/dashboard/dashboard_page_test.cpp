/*
 * Drives the dashboard page on a navigator against a test backend, through a gateway that counts
 * reads and can refuse them, with a clock that moves when a test advances it. The company, the
 * signed-in clients and the theme are shared by the run, while open() builds a new window,
 * presence service and session and cleanup() takes them down again. Openers are tasks that last as
 * long as the page they open: a test starts one, waits for depth 2, pops the page and awaits the
 * task last. Tests that need other data make a company of their own, and those that change the
 * shared one affect what later tests see.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/forwarding_gateway.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "pages/account/account_info_page.h"
#include "pages/account/home_layout_page.h"
#include "pages/activities/activities_page.h"
#include "pages/calendar/calendar_page.h"
#include "pages/company/company_profile_page.h"
#include "pages/customers/customers_page.h"
#include "pages/customers/customer_form.h"
#include "pages/customers/new_customer_dialog.h"
#include "pages/devices/device_access_page.h"
#include "pages/servers/company_server_infrastructure_page.h"
#include "pages/imports/import_center_page.h"
#include "pages/documents/bulk_document_import_page.h"
#include "pages/communications/communications_page.h"
#include "pages/home/dashboard_page.h"
#include "pages/contracts/rental_contracts_page.h"
#include "pages/materials/material_requests_page.h"
#include "pages/notifications/device_notifications_page.h"
#include "support/placeholder_page.h"
#include "pages/documents/documents_page.h"
#include "pages/interventions/interventions_page.h"
#include "pages/site_surveys/site_survey_dialog.h"
#include "pages/statistics/statistics_page.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "pages/tickets/self_tickets_page.h"
#include "pages/work_orders/work_orders_page.h"
#include "pages/team/audit_log_page.h"
#include "pages/team/system_usage_page.h"
#include "pages/team/team_page.h"
#include "pages/vault/vault_setup_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/session/presence_service.h"
#include "services/session/session_context.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"
#include "theme/morvane_theme.h"
#include "widgets/communications/company_board_panel.h"
#include "widgets/home/dashboard_status_strip.h"
#include "widgets/home/mobile_menu_sheet.h"
#include "widgets/home/quick_action_tile.h"
#include "widgets/home/quick_actions_grid.h"
#include "widgets/section/section_help_scope.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QLineEdit>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Counts the dashboard's reads and refuses the paths it is told to.
class DashboardGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Zeroed by init(). layoutFollowsTheSize() compares it before and after its resizes, so a
    // layout change that looked the company up again would show here.
    int companyLookups = 0;
    // One refresh reads several tables and so may add more than one. Tests therefore compare it
    // with zero or with an earlier value, not with a number of refreshes.
    int countReads = 0;
    // The start of the paths to refuse, whatever the method; empty refuses nothing. It stays in
    // force until a test or init() clears it.
    QByteArray refuse;

protected:
    // Counting comes before refusing, so a refused read is counted too. A test that expects no
    // reads thus learns that none was tried, not merely that none succeeded.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (method == "GET" && target.startsWith("/rest/v1/company_members"))
            ++companyLookups;
        if (method == "GET" && (target.startsWith("/rest/v1/customers") || target.startsWith("/rest/v1/interventions") ||
                                target.startsWith("/rest/v1/user_presence_online")))
            ++countReads;
        // A byte array starts with the empty one, so without the first check a cleared prefix
        // would refuse all requests.
        if (!refuse.isEmpty() && target.startsWith(refuse)) {
            // An answered request with a server error and a JSON body: the client meets a failed
            // read, not a lost connection.
            Answer answer;
            answer.status = 500;
            answer.contentType = "application/json";
            answer.body = R"({"message":"servizio non raggiungibile","code":"XX000"})";
            return answer;
        }
        return std::nullopt;
    }
};

// Separators are the entries without a value. They become "-", so an expected list checks where
// the groups are divided as well as the labels and their order.
QStringList labelsOf(const QList<DashboardPage::MenuEntry> &entries)
{
    QStringList labels;
    for (const DashboardPage::MenuEntry &entry : entries)
        labels.append(entry.value.isEmpty() ? QStringLiteral("-") : entry.label);
    return labels;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. The shared company is therefore seen by later tests as earlier ones left it.
class DashboardPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void noCompany();
    void failedLookupAndRetry();
    void firstCountFailsThenTheNextTickShowsFigures();
    void closedWhileLoading();
    void menusByRoleAndRights_data();
    void menusByRoleAndRights();
    void menuTargets();
    void modulesOpenTheirPages_data();
    void modulesOpenTheirPages();
    void creationOpeners();
    void savedCustomerCountsAtOnce();
    void shortcutsFollowChoiceAndRights();
    void homeLayoutIsReadAgainAfterClosing();
    void accountName_data();
    void accountName();
    void layoutFollowsTheSize();
    void quickActionColumns_data();
    void quickActionColumns();
    void mobileMenu();
    void actionsMenuOpenThroughARebuild();
    void boardPanelAndPictures();
    void pendingDevicesNotice();

private:
    BackendClient *signedIn(const TestMember &member);
    // The default size gives the web layout. With settle false the page comes back while its first
    // lookup still runs, and the help callbacks are not set.
    DashboardPage *open(BackendClient &client, QSize size = QSize(1200, 800), bool settle = true);
    void setPermission(const TestCompany &company, const TestMember &member, const QString &assignments);
    const TestCompany &company();

    // The order of these members is a lifetime rule. They are destroyed from the last to the
    // first, so the clients go before the gateway whose address they use, and the gateway before
    // the backend it was made for.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<DashboardGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<AppLocaleController> m_locale;
    std::unique_ptr<AppLocaleScope> m_localeScope;
    std::unique_ptr<AppThemeController> m_theme;
    std::unique_ptr<AppThemeScope> m_themeScope;
    // Empty until company() is first called, then kept to the end of the run.
    std::optional<TestCompany> m_company;
    // Borrowed from m_clients, which owns the client; cleanup() clears this pointer but leaves the
    // client signed in.
    BackendClient *m_client = nullptr;
    // Keyed by the member's email address. Entries are added by signedIn() and stay until the test
    // object goes, so pages may hold the plain pointer.
    std::map<QString, std::unique_ptr<BackendClient>> m_clients;
    std::unique_ptr<BackendClient> m_owned;
    std::unique_ptr<PresenceService> m_presence;
    // The page's session: follows the page's own client as the root view's does the process-wide one.
    std::unique_ptr<SessionContext> m_context;
    std::unique_ptr<QWidget> m_window;
    // Set anew by each open() and not cleared by cleanup(), so it has a meaning only while the
    // window of that open() stands.
    Navigator *m_navigator = nullptr;
    // Raised by the help callback that open() installs, which is how a test sees that a menu entry
    // reached the help scope.
    int m_helpRuns = 0;
};

void DashboardPageTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_gateway = std::make_unique<DashboardGateway>(m_backend->url());
    m_clock = std::make_unique<FakeClock>();
    m_preferences = std::make_unique<FakePreferences>();
    // Platform gets a plain pointer, and the fake stays owned here. cleanupTestCase() withdraws
    // the pointer while the fake still exists.
    Platform::setPreferences(m_preferences.get());
    // The process-wide client goes through the gateway as well, so what the opened pages read with
    // it is counted and can be refused like the dashboard's own reads.
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
    // The tests compare labels and sentences in Italian, so the language is fixed and not left to
    // the machine they run on.
    m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
    m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
    m_theme = std::make_unique<AppThemeController>(ThemeMode::Light);
    m_themeScope = std::make_unique<AppThemeScope>(m_theme.get());
    MorvaneTheme::light().applyToApplication();
}

void DashboardPageTest::init()
{
    // Needed between tests: firstCountFailsThenTheNextTickShowsFigures() ends with the customers
    // path still refused, and the next page would get no figures.
    m_gateway->refuse.clear();
    m_gateway->companyLookups = 0;
    m_gateway->countReads = 0;
    m_helpRuns = 0;
}

// Also called directly by boardPanelAndPictures() between its rounds, so it has to leave a state
// from which open() can start again within the same test.
void DashboardPageTest::cleanup()
{
    // A test that stopped at a failed check can leave a modal dialog behind. Left open, it would
    // keep the mouse clicks of the following tests from their own windows.
    if (QWidget *modal = QApplication::activeModalWidget())
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    // The window goes first because its page was given plain pointers to the session and the
    // presence service. These two go next, as they were made on a client that lives on in
    // m_clients.
    m_window.reset();
    m_context.reset();
    m_presence.reset();
    m_client = nullptr;
    // Runs the event loop for a moment, so that work posted by the teardown is done before the
    // next test begins.
    QTest::qWait(20);
}

void DashboardPageTest::cleanupTestCase()
{
    m_themeScope.reset();
    m_localeScope.reset();
    Platform::setPreferences(nullptr);
}

// Creates and fills the company on the first call. The reference stays valid for the whole run,
// since m_company is not assigned again.
const TestCompany &DashboardPageTest::company()
{
    if (!m_company) {
        m_company = m_backend->createCompany();
        // Twelve rows from generate_series(1, 12): the "12" the tests expect as the first figure
        // of the strip. Changing the number here means changing it there.
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                      " select $1::uuid, 'company', 'Cliente ' || g from generate_series(1, 12) g"),
                       {m_company->id});
        // Four interventions, one with no status at all. The strip is expected to show "3" for
        // them, so this list must change together with those expectations.
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, status) select $1::uuid, s"
                                      " from unnest(array['scheduled', 'in_progress', 'closed', null]) s"),
                       {m_company->id});
    }
    return *m_company;
}

// One signed-in client per member for the whole run: sign-ins are rate-limited.
BackendClient *DashboardPageTest::signedIn(const TestMember &member)
{
    // For a new address the map makes an empty slot, and assigning through the reference fills it.
    // A second call for the same member finds the client there and signs nobody in.
    std::unique_ptr<BackendClient> &client = m_clients[member.user.email];
    if (!client) {
        client = std::make_unique<BackendClient>(m_gateway->url(), m_backend->anonKey());
        m_backend->signIn(*client, member.user.email, member.user.password);
    }
    // The pages the dashboard opens read through the process-wide client.
    const std::optional<User> current = BackendClient::instance().currentUser();
    // Signs in only when the user changes, to spend few sign-ins. Two owner tests in a row cost
    // one here; owner, admin, owner costs three.
    if (!current || current->id != member.user.id)
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    return client.get();
}

// The assignments become part of the statement's text and must be a valid SET list, such as
// "can_manage_users = false"; the two ids are bound as parameters. A page already open does not
// learn of the change until it loads its company again.
void DashboardPageTest::setPermission(const TestCompany &company, const TestMember &member, const QString &assignments)
{
    // A member may have no permission row yet, and the update below would then change nothing. An
    // existing row is left as it is by the conflict clause.
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id)"
                                  " values ($1::uuid, $2::uuid) on conflict do nothing"),
                   {company.id, member.user.id});
    m_backend->sql(QStringLiteral("update public.company_member_permissions set ") + assignments +
                       QStringLiteral(" where company_id = $1::uuid and user_id = $2::uuid"),
                   {company.id, member.user.id});
}

// The page as the shell shows it: on a navigator inside the section help scope ("Aiuto" for
// everybody, "Assistenza" for owners and administrators).
DashboardPage *DashboardPageTest::open(BackendClient &client, QSize size, bool settle)
{
    // Assigning destroys the window of an earlier open() at this point, before its presence
    // service and session are replaced below. Page pointers from that earlier call are stale from
    // here on.
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    auto *scope = new SectionHelpScope(m_navigator);
    layout->addWidget(scope);
    new MessageHost(m_window.get(), m_clock.get());
    m_presence = std::make_unique<PresenceService>(&client, m_clock.get());
    m_context = std::make_unique<SessionContext>(client);
    auto *page = new DashboardPage(m_context.get(), nullptr, &client, m_clock.get(), m_presence.get());
    m_navigator->setFirstPage(page);
    m_window->resize(size);
    m_window->show();
    if (settle) {
        // On failure the QTRY macros leave the enclosing function with a plain return, which a
        // function giving back a pointer cannot have. Inside this void lambda they leave the
        // lambda only: the test is marked failed and open() still returns the page.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!page->model().isLoading(), kLoadWaitMs);
            // The statistics timer is the last sign of a loaded page, but it does not start
            // without a company or after a failed lookup. Waiting for it in those cases would run
            // into the timeout.
            if (page->model().company() && !page->model().errorText())
                QTRY_VERIFY_WITH_TIMEOUT(page->model().isStatsTimerRunning(), kLoadWaitMs);
        }();
        const bool administrator = page->model().company() && page->model().company()->isAdministrator();
        // Set after the load because the second callback depends on the role, which is known once
        // the company is. An empty callback stands for a member without "Assistenza".
        scope->setCallbacks([this] { ++m_helpRuns; }, administrator ? [] {} : SectionHelpScope::Callback());
        QCoreApplication::processEvents();
    }
    return page;
}

void DashboardPageTest::noCompany()
{
    // This user belongs to no company, so there is no TestMember to hand to signedIn() and the
    // client is made here.
    const TestUser user = m_backend->createUser();
    auto client = std::make_unique<BackendClient>(m_gateway->url(), m_backend->anonKey());
    m_backend->signIn(*client, user.email, user.password, TestDevice::None);
    // Zeroed after the sign-in, so the comparison with 0 below is about the page alone.
    m_gateway->countReads = 0;
    DashboardPage *page = open(*client);
    QVERIFY(!page->model().company());
    QVERIFY(!page->model().errorText());
    auto *message = page->findChild<Text *>(QStringLiteral("dashboardMessage"));
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->literal(), QStringLiteral("Nessuna azienda associata a questo utente."));
    QCOMPARE(m_gateway->countReads, 0);
    QVERIFY(!page->model().isStatsTimerRunning());
    QCOMPARE(m_clock->activeTimerCount(), 0);
    // Without a company every opener does nothing.
    awaitTask(page->openAccount());
    awaitTask(page->chooseWebMenuEntry(QStringLiteral("users")));
    // Depth 1 is the dashboard by itself: neither opener has pushed a page.
    QCOMPARE(m_navigator->depth(), 1);
    QVERIFY(page->model().modules().isEmpty());
    // The page keeps using this client until cleanup() destroys the window, which happens after
    // this function has returned. As a local the client would be gone by then, so the fixture
    // takes it over.
    m_owned = std::move(client);
}

void DashboardPageTest::failedLookupAndRetry()
{
    // The company is made and the member signed in before the refusal is set, so that nothing but
    // the page's own lookup meets it.
    m_client = signedIn(company().owner);
    m_gateway->refuse = "/rest/v1/company_members";
    DashboardPage *page = open(*m_client);
    QVERIFY(page->model().errorText());
    auto *error = page->findChild<Text *>(QStringLiteral("dashboardErrorText"));
    QVERIFY(error && error->isVisible());
    QVERIFY2(error->text().startsWith(QStringLiteral("Errore: ")), qPrintable(error->text()));
    // The prefix alone would satisfy the check above; a cause has to follow it.
    QVERIFY(error->text().size() > QStringLiteral("Errore: ").size());
    // The figures belong to a company, so a failed lookup must not be followed by count reads.
    QCOMPARE(m_gateway->countReads, 0);
    QVERIFY(!page->model().isStatsTimerRunning());
    // The classic layout shows the same error under its own bar.
    m_window->resize(600, 800);
    QTRY_VERIFY(!page->isWebLayout());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("classicTopBar")));
    QVERIFY(page->findChild<Text *>(QStringLiteral("dashboardErrorText")));

    m_gateway->refuse.clear();
    // Looked up after the resize, as the change of layout builds the content anew and a button
    // found earlier would no longer be the one shown.
    auto *retry = page->findChild<QPushButton *>(QStringLiteral("dashboardRetry"));
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->model().company() && page->model().isStatsTimerRunning(), kLoadWaitMs);
    QVERIFY(!page->model().errorText());
    // Until the first count there are no figures, and the default value stands in for them. The
    // comparison then fails and is tried again instead of reading an empty optional.
    QTRY_COMPARE_WITH_TIMEOUT(page->model().stats().value_or(DashboardStats{}).activeCustomers, 12, kLoadWaitMs);
}

void DashboardPageTest::firstCountFailsThenTheNextTickShowsFigures()
{
    m_client = signedIn(company().admin);
    // One of the counted paths is enough to fail the refresh; customers and presence still answer.
    m_gateway->refuse = "/rest/v1/interventions";
    DashboardPage *page = open(*m_client);
    QVERIFY(page->model().company());
    // The failed count is said under the figures, not only in the log.
    QTRY_VERIFY_WITH_TIMEOUT(page->model().statsStale(), kLoadWaitMs);
    QVERIFY(!page->model().stats());
    auto *strip = page->findChild<DashboardStatusStrip *>();
    QVERIFY(strip);
    // Three dashes although one path was refused: the figures appear together or not at all.
    QCOMPARE(strip->values(), (QStringList{"—", "—", "—"}));
    QTRY_VERIFY(page->findChild<Text *>(QStringLiteral("dashboardStatsStale")));
    QVERIFY(page->findChild<Text *>(QStringLiteral("dashboardStatsStale"))->isVisible());

    m_gateway->refuse.clear();
    m_clock->advance(29s);
    // Real time for an answer to arrive, in case a read was started at 29 seconds. Without the
    // pause the check below could pass merely because it came too soon.
    QTest::qWait(100);
    QVERIFY(!page->model().stats()); // nothing before the 30 seconds
    m_clock->advance(1s);
    QTRY_VERIFY_WITH_TIMEOUT(page->model().stats().has_value(), kLoadWaitMs);
    // The strip is found again at each try, because new figures rebuild the content and may
    // replace it. The last figure is 0 since open() creates the presence service without starting
    // it, so nobody counts as online.
    QTRY_COMPARE(page->findChild<DashboardStatusStrip *>()->values(), (QStringList{"12", "3", "0"}));
    QVERIFY(!page->model().statsStale());
    QTRY_VERIFY(!page->findChild<Text *>(QStringLiteral("dashboardStatsStale")));
    // A later failure keeps the figures shown, marked as old.
    m_gateway->refuse = "/rest/v1/customers";
    m_clock->advance(30s);
    QTRY_VERIFY_WITH_TIMEOUT(page->model().statsStale(), kLoadWaitMs);
    QTRY_VERIFY(page->findChild<Text *>(QStringLiteral("dashboardStatsStale")));
    // Same figures as before the failure: old values stay on view and the dashes do not return
    // once there was a successful count.
    QCOMPARE(page->findChild<DashboardStatusStrip *>()->values(), (QStringList{"12", "3", "0"}));
}

void DashboardPageTest::closedWhileLoading()
{
    m_client = signedIn(company().owner);
    // The size is the default and is written out to reach the last argument. Without settling, the
    // lookup is still on its way when the page is deleted.
    auto *page = open(*m_client, QSize(1200, 800), false);
    QPointer<DashboardPage> watched(page);
    QVERIFY(page->model().isLoading());
    delete page; // closed before the lookup answered
    QVERIFY(!watched);
    // Real time for the lookup's answer to reach a page that no longer exists. Only after that do
    // the two checks say that it started no timer and no count.
    QTest::qWait(1500);
    QCOMPARE(m_clock->activeTimerCount(), 0);
    QCOMPARE(m_gateway->countReads, 0);
}

void DashboardPageTest::menusByRoleAndRights_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("vaultAccess");
    QTest::addColumn<bool>("web");
    QTest::addColumn<QStringList>("expected");
    // Used for the owner and for an admin without user management: the web bar offers "Utenti" to
    // both. The classic menu drops it for such an admin, which is why the classic rows spell out
    // their own lists.
    const QStringList administratorWeb{"Notifiche", "Layout",  "Chiave azienda / Server", "-",      "Importa",
                                       "-",         "Utenti",  "Log",                     "Autorizzazioni", "-",
                                       "Azienda",   "Sistema", "Aiuto",                   "Assistenza"};
    QTest::newRow("technician, web") << "technician" << QString() << true << QStringList{"Notifiche", "Layout", "Aiuto"};
    // Any vault level needs the way to this device's registration, which goes through "Autorizzazioni".
    QTest::newRow("technician with vault view, web")
        << "technician" << "view" << true << QStringList{"Notifiche", "Layout", "Autorizzazioni", "Aiuto"};
    // Unlike on the web bar, "Autorizzazioni" is in the classic menu even for a technician without
    // a vault level.
    QTest::newRow("technician, classic")
        << "technician" << QString() << false << QStringList{"Autorizzazioni", "Notifiche", "Layout", "Aiuto"};
    QTest::newRow("admin without user management, web") << "admin" << QString() << true << administratorWeb;
    // The classic layout (an 800-pixel window) reaches what the web bar offers administrators.
    QTest::newRow("admin without user management, classic")
        << "admin" << QString() << false
        << QStringList{"Autorizzazioni", "Notifiche", "Layout", "Chiave azienda / Server", "-", "Importa", "-", "Log",
                       "Azienda", "Sistema", "Aiuto", "Assistenza"};
    QTest::newRow("owner, web") << "owner" << QString() << true << administratorWeb;
    QTest::newRow("owner, classic")
        << "owner" << QString() << false
        << QStringList{"Utenti", "Autorizzazioni", "Notifiche", "Layout", "Chiave azienda / Server", "-", "Importa",
                       "-", "Log", "Azienda", "Sistema", "Aiuto", "Assistenza"};
}

void DashboardPageTest::menusByRoleAndRights()
{
    QFETCH(QString, role);
    QFETCH(QString, vaultAccess);
    QFETCH(bool, web);
    QFETCH(QStringList, expected);
    // A vault level is given in a company of its own: the shared one keeps the role's defaults.
    const TestCompany own = vaultAccess.isEmpty() ? TestCompany{} : m_backend->createCompany();
    // Refers to the fixture's company or to the local one above, so the local has to live as long
    // as this reference. For rows without a vault level it is an empty object that is not used
    // further.
    const TestCompany &shared = vaultAccess.isEmpty() ? company() : own;
    // Done on all rows, but the expectation depends on it in the admin rows alone. The row in the
    // shared company is not put back afterwards.
    setPermission(shared, shared.admin, QStringLiteral("can_manage_users = false"));
    if (!vaultAccess.isEmpty())
        setPermission(shared, shared.technician, QStringLiteral("vault_access = '%1'").arg(vaultAccess));
    const TestMember &member = role == QLatin1String("owner") ? shared.owner
                             : role == QLatin1String("admin") ? shared.admin
                                                              : shared.technician;
    m_client = signedIn(member);
    // Classic: the dashboard beside the shell's rail in an 800-pixel window.
    DashboardPage *page = open(*m_client, web ? QSize(1200, 800) : QSize(700, 600));
    // Guards the rows themselves: with a changed width limit the menus would otherwise be compared
    // for the wrong layout. 1200 lies above and 700 below the limit of 760 tested in
    // layoutFollowsTheSize().
    QCOMPARE(page->isWebLayout(), web);
    QCOMPARE(labelsOf(web ? page->webMenuEntries() : page->classicMenuEntries()), expected);
    if (!vaultAccess.isEmpty()) {
        // The entry leads to the device authorisations, whose toolbar opens the vault's devices.
        auto opening = page->chooseWebMenuEntry(QStringLiteral("vault"));
        QTRY_COMPARE(m_navigator->depth(), 2);
        QVERIFY(qobject_cast<DeviceAccessPage *>(m_navigator->currentPage()));
        m_navigator->pop();
        awaitTask(std::move(opening));
    }
    // The help entry goes to the shell's help and opens nothing here.
    if (web)
        awaitTask(page->chooseWebMenuEntry(QStringLiteral("section_help")));
    else
        awaitTask(page->chooseClassicMenuEntry(QStringLiteral("section_help")));
    // open() installed the callback that counts, and init() zeroed the counter before this row, so
    // 1 means a single call from the entry chosen above.
    QCOMPARE(m_helpRuns, 1);
    QCOMPARE(m_navigator->depth(), 1);
    // The actions button's tooltip: translated on the web bar only.
    auto *button = page->findChild<QToolButton *>(web ? QStringLiteral("webActions") : QStringLiteral("classicActions"));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Azioni"));
}

void DashboardPageTest::menuTargets()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client);

    // Pairs the value of a menu entry with a check on the page it opens. The check is a function
    // because one target also compares the company the page was given.
    struct Target
    {
        const char *value;
        std::function<bool(QWidget *)> isExpected;
    };
    const QList<Target> targets{
        {"users", [](QWidget *top) { return qobject_cast<TeamPage *>(top) != nullptr; }},
        {"log", [](QWidget *top) { return qobject_cast<AuditLogPage *>(top) != nullptr; }},
        {"vault", [](QWidget *top) { return qobject_cast<DeviceAccessPage *>(top) != nullptr; }},
        {"company", [](QWidget *top) { return qobject_cast<CompanyProfilePage *>(top) != nullptr; }},
        {"system", [](QWidget *top) { return qobject_cast<SystemUsagePage *>(top) != nullptr; }},
        {"import", [](QWidget *top) { return qobject_cast<ImportCenterPage *>(top) != nullptr; }},
        {"notifications", [](QWidget *top) { return qobject_cast<DeviceNotificationsPage *>(top) != nullptr; }},
        {"company_server",
         [&shared](QWidget *top) {
             auto *opened = qobject_cast<CompanyServerInfrastructurePage *>(top);
             return opened && opened->company().id() == shared.id;
         }},
        {"layout", [](QWidget *top) { return qobject_cast<HomeLayoutPage *>(top) != nullptr; }},
    };
    for (const Target &target : targets) {
        auto choosing = page->chooseWebMenuEntry(QString::fromLatin1(target.value));
        QTRY_COMPARE(m_navigator->depth(), 2);
        QVERIFY2(target.isExpected(m_navigator->currentPage()), target.value);
        // Brings the depth back to 1. Otherwise the wait for depth 2 in the next round would be
        // met at once by the old page.
        m_navigator->pop();
        awaitTask(std::move(choosing));
    }

    // "Utenti": the web entry does not reload; the classic one reads company and permission again.
    // (A reload rebuilds the view once it has read company and permission.)
    const int builds = page->buildCount();
    auto web = page->chooseWebMenuEntry(QStringLiteral("users"));
    QTRY_COMPARE(m_navigator->depth(), 2);
    m_navigator->pop();
    awaitTask(std::move(web));
    // A reload would come after the task and needs an answer from the backend. The pause gives it
    // time to show in buildCount(), so that an unchanged count means something.
    QTest::qWait(300);
    QCOMPARE(page->buildCount(), builds);
    auto classic = page->chooseClassicMenuEntry(QStringLiteral("users"));
    QTRY_COMPARE(m_navigator->depth(), 2);
    QVERIFY(qobject_cast<TeamPage *>(m_navigator->currentPage()));
    m_navigator->pop();
    // The longer limit is for the reload, which is part of the classic task. The build count can
    // therefore be compared right after it, without another wait.
    awaitTask(std::move(classic), kLoadWaitMs);
    QVERIFY(page->buildCount() > builds);
    // The classic menu opens the log too; unknown values open nothing.
    auto log = page->chooseClassicMenuEntry(QStringLiteral("log"));
    QTRY_COMPARE(m_navigator->depth(), 2);
    QVERIFY(qobject_cast<AuditLogPage *>(m_navigator->currentPage()));
    m_navigator->pop();
    awaitTask(std::move(log));
    // Awaited at once, unlike the openers above: no page is opened whose closing would have to
    // come first.
    awaitTask(page->chooseWebMenuEntry(QStringLiteral("bogus")));
    awaitTask(page->chooseClassicMenuEntry(QStringLiteral("bogus")));
    QCOMPARE(m_navigator->depth(), 1);

    // The account button opens the account page.
    auto *chip = page->findChild<QToolButton *>(QStringLiteral("accountChip"));
    QVERIFY(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    // The click gives the test no task to await, so the navigator is watched for the page instead.
    QTRY_VERIFY(qobject_cast<AccountInfoPage *>(m_navigator->currentPage()));
    m_navigator->pop();
}

void DashboardPageTest::modulesOpenTheirPages_data()
{
    QTest::addColumn<QString>("title");
    // Empty for a title that opens nothing.
    QTest::addColumn<QString>("section");
    QTest::newRow("Clienti") << "Clienti" << "customers";
    QTest::newRow("Sopralluoghi") << "Sopralluoghi" << "site_surveys";
    QTest::newRow("Commesse") << "Commesse" << "work_orders";
    QTest::newRow("Attività") << "Attività" << "activities";
    QTest::newRow("Noleggi") << "Noleggi" << "rental_contracts";
    QTest::newRow("Interventi") << "Interventi" << "interventions";
    QTest::newRow("Ticket") << "Ticket" << "tickets";
    QTest::newRow("Richiesta materiale") << "Richiesta materiale" << "materials";
    QTest::newRow("Statistiche") << "Statistiche" << "statistics";
    QTest::newRow("Calendario") << "Calendario" << "calendar";
    QTest::newRow("Documenti") << "Documenti" << "documents";
    QTest::newRow("Chat") << "Chat" << "chat";
    // The module is "Clienti"; with a small first letter the title matches none of them.
    QTest::newRow("case matters") << "clienti" << "";
}

void DashboardPageTest::modulesOpenTheirPages()
{
    QFETCH(QString, title);
    QFETCH(QString, section);
    const TestCompany &shared = company();
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client);
    // The owner sees all twelve modules in this order. It is compared on each row, so a module
    // added or moved fails the whole table and not just its own line.
    QStringList titles;
    for (const DashboardModule &module : page->model().modules())
        titles.append(module.title);
    QCOMPARE(titles, (QStringList{"Clienti", "Sopralluoghi", "Commesse", "Attività", "Noleggi", "Interventi", "Ticket",
                                  "Richiesta materiale", "Statistiche", "Calendario", "Documenti", "Chat"}));

    // Only the title is filled in, and it alone decides which page opens.
    auto opening = page->openModule(DashboardModule{title, QString(), QString()});
    if (section.isEmpty()) {
        awaitTask(std::move(opening));
        QCOMPARE(m_navigator->depth(), 1);
        return;
    }
    QTRY_COMPARE(m_navigator->depth(), 2);
    QWidget *top = m_navigator->currentPage();
    QCOMPARE(SectionRegistry::sectionOf(top), section);
    // The section has already been compared; the branches below check what the page was opened
    // with. Each page type keeps this in its own way, so each has its own checks.
    if (auto *placeholder = qobject_cast<PlaceholderPage *>(top)) {
        // Every module opens with the company and nothing else: no creation, not embedded, the chat not the board.
        QCOMPARE(placeholder->request(), SectionRequest());
        QCOMPARE(placeholder->company()->id(), shared.id);
    } else if (auto *tickets = qobject_cast<SelfTicketsPage *>(top)) {
        QCOMPARE(tickets->company().id(), shared.id);
        QVERIFY(tickets->manages()); // the desk's manage flag for an owner
        QVERIFY(!tickets->isCustomer());
    } else if (auto *materials = qobject_cast<MaterialRequestsPage *>(top)) {
        QCOMPARE(materials->company().id(), shared.id);
    } else if (auto *statistics = qobject_cast<StatisticsPage *>(top)) {
        QCOMPARE(statistics->company().id(), shared.id);
    } else if (auto *rentals = qobject_cast<RentalContractsPage *>(top)) {
        QCOMPARE(rentals->company().id(), shared.id);
    } else if (auto *workOrders = qobject_cast<WorkOrdersPage *>(top)) {
        QCOMPARE(workOrders->company().id(), shared.id);
        QVERIFY(!workOrders->openNewOnStart());
    } else if (auto *surveys = qobject_cast<SiteSurveysPage *>(top)) {
        QCOMPARE(surveys->company().id(), shared.id);
        QVERIFY(!surveys->openNewOnStart());
    } else if (auto *activities = qobject_cast<ActivitiesPage *>(top)) {
        QCOMPARE(activities->company().id(), shared.id);
    } else if (auto *documents = qobject_cast<DocumentsPage *>(top)) {
        QCOMPARE(documents->company().id(), shared.id);
        QVERIFY(documents->isRootLibrary());
        QVERIFY(!documents->options().openUploadOnStart);
    } else if (auto *interventions = qobject_cast<InterventionsPage *>(top)) {
        QCOMPARE(interventions->company().id(), shared.id);
        QVERIFY(!interventions->options().openNewOnStart && !interventions->options().embedded);
    } else if (auto *calendar = qobject_cast<CalendarPage *>(top)) {
        QCOMPARE(calendar->company().id(), shared.id);
    } else if (auto *chat = qobject_cast<CommunicationsPage *>(top)) {
        // The chat, not the board, of the current company.
        QCOMPARE(chat->company().id(), shared.id);
        QVERIFY(!chat->isBoard() && !chat->ticketId());
    } else {
        // The last branch takes what is left. A page of a type not listed above fails here and
        // does not pass unchecked.
        QVERIFY(qobject_cast<CustomersPage *>(top));
    }
    m_navigator->pop();
    awaitTask(std::move(opening));
}

void DashboardPageTest::creationOpeners()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client);
    // The request is compared when a placeholder page opens. The other pages are asked through
    // their own accessors, so a new case needs a branch in the loop or a placeholder.
    struct Case
    {
        std::function<QCoro::Task<>()> open;
        const char *section;
        SectionRequest request;
    };
    SectionRequest fresh;
    fresh.openNewAtStart = true;
    // Documents are created by uploading a file, so their opener sets a flag of its own and leaves
    // openNewAtStart unset.
    SectionRequest upload;
    upload.openUploadAtStart = true;
    const QList<Case> cases{{[page] { return page->openTile(QStringLiteral("new_survey")); }, "site_surveys", fresh},
                            {[page] { return page->openTile(QStringLiteral("new_order")); }, "work_orders", fresh},
                            {[page] { return page->openTile(QStringLiteral("new_intervention")); }, "interventions", fresh},
                            {[page] { return page->openTile(QStringLiteral("new_document")); }, "documents", upload}};
    for (const Case &item : cases) {
        auto opening = item.open();
        QTRY_COMPARE(m_navigator->depth(), 2);
        if (auto *surveys = qobject_cast<SiteSurveysPage *>(m_navigator->currentPage())) {
            QCOMPARE(QLatin1String(item.section), QLatin1String("site_surveys"));
            QVERIFY(surveys->openNewOnStart());
            // The new survey dialog opens once the list is read; it goes with the page, after its
            // customers were read.
            SiteSurveyDialog *dialog = nullptr;
            // The assignment is part of the condition, so each try asks for the modal widget again
            // and the dialog found last stays in the variable. A lookup before the wait would find
            // none, since the list is still being read.
            QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<SiteSurveyDialog *>(QApplication::activeModalWidget())),
                                     15000);
            QVERIFY(!dialog->isEditing());
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 15000);
            m_navigator->pop();
            awaitTask(std::move(opening));
            continue;
        }
        if (auto *workOrders = qobject_cast<WorkOrdersPage *>(m_navigator->currentPage())) {
            QCOMPARE(QLatin1String(item.section), QLatin1String("work_orders"));
            QVERIFY(workOrders->openNewOnStart());
            m_navigator->pop();
            awaitTask(std::move(opening));
            continue;
        }
        if (auto *documents = qobject_cast<DocumentsPage *>(m_navigator->currentPage())) {
            QCOMPARE(QLatin1String(item.section), QLatin1String("documents"));
            QVERIFY(documents->isRootLibrary());
            QVERIFY(documents->options().openUploadOnStart);
            m_navigator->pop();
            awaitTask(std::move(opening));
            continue;
        }
        if (auto *interventions = qobject_cast<InterventionsPage *>(m_navigator->currentPage())) {
            QCOMPARE(QLatin1String(item.section), QLatin1String("interventions"));
            QVERIFY(interventions->options().openNewOnStart);
            QVERIFY(!interventions->options().embedded);
            m_navigator->pop();
            awaitTask(std::move(opening));
            continue;
        }
        // Reached when none of the page types above matched; those branches end with continue.
        // Whatever else has opened must be a placeholder for the expected section.
        auto *placeholder = qobject_cast<PlaceholderPage *>(m_navigator->currentPage());
        QVERIFY2(placeholder && placeholder->sectionKey() == QLatin1String(item.section), item.section);
        QCOMPARE(placeholder->request(), item.request);
        m_navigator->pop();
        awaitTask(std::move(opening));
    }
    // The new-customer form comes as a modal dialog; cancelled, it gives no customer and the
    // figures are not read again.
    const int reads = m_gateway->countReads;
    auto customer = page->openTile(QStringLiteral("new_customer"));
    QTRY_VERIFY(qobject_cast<NewCustomerDialog *>(QApplication::activeModalWidget()));
    auto *dialog = qobject_cast<NewCustomerDialog *>(QApplication::activeModalWidget());
    QCOMPARE(dialog->company().id(), shared.id);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The task lasts as long as the dialog, so it is awaited after the click that closes it and
    // not before.
    awaitTask(std::move(customer));
    QCOMPARE(m_gateway->countReads, reads);
    QCOMPARE(m_navigator->depth(), 1);
}

// A customer saved from the quick action is counted at once, not at the next tick (the
// clock here never ticks by itself).
void DashboardPageTest::savedCustomerCountsAtOnce()
{
    // A company of its own, because the shared one already has twelve customers and later tests
    // rely on that number.
    const TestCompany fresh = m_backend->createCompany();
    m_client = signedIn(fresh.owner);
    DashboardPage *page = open(*m_client);
    QTRY_VERIFY_WITH_TIMEOUT(page->model().stats().has_value(), kLoadWaitMs);
    QCOMPARE(page->model().stats()->activeCustomers, 0);
    auto customer = page->openTile(QStringLiteral("new_customer"));
    QTRY_VERIFY(qobject_cast<NewCustomerDialog *>(QApplication::activeModalWidget()));
    auto *dialog = qobject_cast<NewCustomerDialog *>(QApplication::activeModalWidget());
    // For this form a first name is enough to be saved.
    dialog->form()->firstName->setText(QStringLiteral("Anna"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // Saving and the new count both belong to the task. That is why the figure is compared
    // straight afterwards, without a retry: 0 before, 1 now.
    awaitTask(std::move(customer), kLoadWaitMs);
    QCOMPARE(page->model().stats().value_or(DashboardStats{}).activeCustomers, 1);
}

void DashboardPageTest::shortcutsFollowChoiceAndRights()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.technician);
    // The technician may not create customers or documents: the defaults hold the intervention only.
    DashboardPage *page = open(*m_client);
    QCOMPARE(page->model().defaultShortcutIds(), QStringList{"new_intervention"});
    // The key holds the company's and the user's id, so the same person can have a different
    // choice in another company, and two people on one device do not share theirs.
    QCOMPARE(page->model().layoutKey(), QStringLiteral("home_quick_actions_v1_") + shared.id + QLatin1Char('_') +
                                    shared.technician.user.id);
    // Takes the ids from the tiles on the page and not from the model. findChildren() goes through
    // the children in order, so the comparisons cover the sequence of the tiles as well.
    const auto tileIds = [&page] {
        QStringList ids;
        for (const QuickActionTile *tile : page->findChildren<QuickActionTile *>())
            ids.append(tile->id());
        return ids;
    };
    QCOMPARE(tileIds(), QStringList{"new_intervention"});
    // Creation openers re-check their flag: the technician's customer opener opens nothing.
    awaitTask(page->openTile(QStringLiteral("new_customer")));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_navigator->depth(), 1);

    // A saved choice keeps the options' order, whatever order it was saved in.
    m_preferences->setStringList(page->model().layoutKey(),
                                 {"module_Documenti", "unknown", "new_intervention", "module_Clienti"});
    awaitTask(page->model().loadHomeLayout());
    // Four ids were saved and three tiles appear: "unknown" matches no option and is left out.
    QCOMPARE(tileIds(), (QStringList{"new_intervention", "module_Clienti", "module_Documenti"}));
    // A module shortcut goes when its right does.
    setPermission(shared, shared.technician, QStringLiteral("can_view_customers = false"));
    awaitTask(page->loadCompany(), kLoadWaitMs);
    // The saved choice still names module_Clienti. The right is applied when the tiles are built,
    // so the stored list need not change with it.
    QCOMPARE(tileIds(), (QStringList{"new_intervention", "module_Documenti"}));
    QVERIFY(page->findChild<Text *>(QStringLiteral("quickActionsHeading")));
    // A saved empty choice is a choice: no section, no heading.
    m_preferences->setStringList(page->model().layoutKey(), {});
    awaitTask(page->model().loadHomeLayout());
    // The optional holds a value and the list in it is empty. With no saved value at all the
    // defaults would be shown instead.
    QVERIFY(page->model().shortcutChoice() && page->model().shortcutChoice()->isEmpty());
    QVERIFY(tileIds().isEmpty());
    QVERIFY(!page->findChild<Text *>(QStringLiteral("quickActionsHeading")));
    // Puts the shared state back for later tests: mobileMenu() expects this technician to see
    // "Clienti" again.
    m_preferences->remove(page->model().layoutKey());
    setPermission(shared, shared.technician, QStringLiteral("can_view_customers = true"));
}

void DashboardPageTest::homeLayoutIsReadAgainAfterClosing()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client);
    // Starts without a saved choice, whatever was stored for the owner before; the page has to
    // read the key again to notice.
    m_preferences->remove(page->model().layoutKey());
    awaitTask(page->model().loadHomeLayout());
    auto opening = page->openHomeLayout();
    QTRY_VERIFY(qobject_cast<HomeLayoutPage *>(m_navigator->currentPage()));
    auto *layoutPage = qobject_cast<HomeLayoutPage *>(m_navigator->currentPage());
    // It starts from the defaults and offers the module shortcuts too.
    QCOMPARE(layoutPage->selected(), page->model().defaultShortcutIds());
    QVERIFY(layoutPage->findChildren<QWidget *>().size() > 0);
    // Something else saved meanwhile; closing with the back action still reads the key again.
    m_preferences->setStringList(page->model().layoutKey(), {"module_Chat"});
    m_navigator->pop();
    // The key is read after the layout page has closed and before the task ends, so the new choice
    // can be compared as soon as the task is done.
    awaitTask(std::move(opening));
    QCOMPARE(page->model().shortcutChoice(), std::optional<QStringList>(QStringList{"module_Chat"}));
    m_preferences->remove(page->model().layoutKey());
}

void DashboardPageTest::accountName_data()
{
    QTest::addColumn<QJsonObject>("metadata");
    QTest::addColumn<QString>("emailPrefix"); // the address is made from it
    QTest::addColumn<QString>("expected");    // "<prefix>": the address's part before "@"
    // The order is full_name, name, display_name. Both of the first two are given here, and
    // "Altro" must lose; the blanks around the winner are cut off.
    QTest::newRow("full name, trimmed") << QJsonObject{{"full_name", "  Anna Neri "}, {"name", "Altro"}} << "anna"
                                        << "Anna Neri";
    QTest::newRow("name when no full name") << QJsonObject{{"name", "Bruno"}} << "bruno" << "Bruno";
    // The name is shown as written, in small letters, while the initial made from it below is "C".
    QTest::newRow("display name last") << QJsonObject{{"display_name", "carla"}} << "c" << "carla";
    // A full name of blanks does not hand over to the next key: the address is expected here and
    // not "Dario".
    QTest::newRow("blank name counts as missing") << QJsonObject{{"full_name", "   "}, {"name", "Dario"}} << "dario.x"
                                                  << "<prefix>";
    QTest::newRow("no names: the address before the at sign") << QJsonObject{} << "elena.verdi" << "<prefix>";
}

void DashboardPageTest::accountName()
{
    QFETCH(QJsonObject, metadata);
    QFETCH(QString, emailPrefix);
    QFETCH(QString, expected);
    const TestUser user = m_backend->createUser(TestBackend::uniqueEmail(emailPrefix), {}, metadata);
    auto client = std::make_unique<BackendClient>(m_gateway->url(), m_backend->anonKey());
    m_backend->signIn(*client, user.email, user.password, TestDevice::None);
    // Declared after the client and before the page. Locals are destroyed in reverse, so the page
    // goes first, then the session it reads from, then the client.
    SessionContext context(*client);
    // The page is neither shown nor put on a navigator, since the model alone is asked. No
    // presence service is passed either.
    DashboardPage page(&context, nullptr, client.get(), m_clock.get());
    // uniqueEmail() makes the address from the prefix, so its first part is taken from the address
    // actually used and not assumed to equal the prefix.
    const QString name = expected == QLatin1String("<prefix>") ? user.email.section(QLatin1Char('@'), 0, 0) : expected;
    // Compared without waiting for the load: the name comes from the signed-in user and not from
    // the company lookup.
    QCOMPARE(page.model().currentUserName(), name);
    QCOMPARE(page.model().accountInitial(), name.left(1).toUpper());
    // Nobody signed in: "Account" and "A".
    awaitTask(client->signOut());
    QCOMPARE(page.model().currentUserName(), QStringLiteral("Account"));
    QCOMPARE(page.model().accountInitial(), QStringLiteral("A"));
    // Lets the running lookup finish before the page and the client leave their scope.
    QTRY_VERIFY_WITH_TIMEOUT(!page.model().isLoading(), kLoadWaitMs);
}

void DashboardPageTest::layoutFollowsTheSize()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client, QSize(1000, 800));
    QTRY_VERIFY_WITH_TIMEOUT(page->model().stats().has_value(), kLoadWaitMs);
    QVERIFY(page->isWebLayout());
    QVERIFY(page->isHeaderWide());
    // Taken once the first figures are there. Reads still under way would otherwise be counted as
    // if the resizes had caused them.
    const int lookups = m_gateway->companyLookups;
    const int reads = m_gateway->countReads;
    const std::optional<DashboardStats> stats = page->model().stats();

    // The layout expected at one window size. wideHeader has a meaning for the web layout alone
    // and is not checked for a classic step.
    struct Step
    {
        QSize size;
        bool web;
        bool wideHeader;
        bool compactBar;
    };
    // Pairs on both sides of each limit: 759 is classic and 760 web, 979 has the low header and
    // 980 the wide one. At a width of 1000 the bar is compact at a height of 500 and full at 600.
    const QList<Step> steps{{{759, 800}, false, false, false}, {{760, 800}, true, false, false},
                            {{979, 800}, true, false, false},  {{980, 800}, true, true, false},
                            {{1000, 500}, true, true, true},   {{1000, 600}, true, true, false}};
    for (const Step &step : steps) {
        m_window->resize(step.size);
        // The new size reaches the page through the window's layout, so the test waits for it
        // before asking for the layout it leads to.
        QTRY_COMPARE(page->size(), step.size);
        const QString at = QStringLiteral("%1x%2").arg(step.size.width()).arg(step.size.height());
        QVERIFY2(page->isWebLayout() == step.web, qPrintable(at));
        QVERIFY2(page->isHeaderWide() == step.wideHeader || !step.web, qPrintable(at));
        QVERIFY2(page->isTopBarCompact() == step.compactBar, qPrintable(at));
        if (step.web) {
            auto *header = page->findChild<QWidget *>(QStringLiteral("workspaceHeader"));
            QVERIFY(header);
            QCOMPARE(header->height(), step.wideHeader ? 215 : 170);
            auto *bar = page->findChild<QWidget *>(QStringLiteral("webTopBar"));
            QVERIFY(bar);
            QCOMPARE(bar->height(), step.compactBar ? 58 : 72);
            // Short and landscape: the bar lives inside the scrolled content.
            auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("dashboardScroll"));
            QCOMPARE(scroll->widget()->isAncestorOf(bar), step.compactBar);
        } else {
            QVERIFY(page->findChild<QWidget *>(QStringLiteral("mobileHero")));
            QVERIFY(page->findChild<QWidget *>(QStringLiteral("classicTopBar")));
        }
        // Same data, nothing read again.
        QCOMPARE(page->model().stats(), stats);
        QCOMPARE(page->model().company()->id(), shared.id);
    }
    // Six resizes, with the layout changing back and forth, and no new request of either kind.
    QCOMPARE(m_gateway->companyLookups, lookups);
    QCOMPARE(m_gateway->countReads, reads);
}

void DashboardPageTest::quickActionColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("columns");
    // The width less the 14-pixel gaps, divided by the columns: at 1200 with four columns there
    // are three gaps, so (1200 - 42) / 4 = 289.5.
    QTest::addColumn<double>("tileWidth");
    QTest::newRow("1200, three tiles") << 1200 << 3 << 3 << 1172.0 / 3;
    // At 1200 three tiles get three columns, but six get four and start a second row. At 1149 five
    // tiles get two columns, and at 650 three tiles get one.
    QTest::newRow("1200, six tiles: four and two") << 1200 << 6 << 4 << (1200.0 - 42) / 4;
    QTest::newRow("1150, one tile") << 1150 << 1 << 1 << 1150.0;
    QTest::newRow("1149, five tiles") << 1149 << 5 << 2 << (1149.0 - 14) / 2;
    QTest::newRow("800") << 800 << 5 << 2 << 393.0;
    QTest::newRow("700") << 700 << 3 << 2 << 343.0;
    QTest::newRow("650") << 650 << 3 << 1 << 650.0;
}

void DashboardPageTest::quickActionColumns()
{
    QFETCH(int, width);
    QFETCH(int, tiles);
    QFETCH(int, columns);
    QFETCH(double, tileWidth);
    QuickActionsGrid grid;
    for (int i = 0; i < tiles; ++i)
        grid.addTile(new QuickActionTile(QString::number(i), QStringLiteral("+ Cliente"), QStringLiteral("Apri"), QIcon()));
    // No layout holds the grid, so the test gives it the height it asks for at this width; the
    // positions checked below depend on it.
    grid.resize(width, grid.heightForWidth(width));
    grid.show();
    QCOMPARE(grid.columns(), columns);
    QVERIFY(qAbs(QuickActionsGrid::tileWidth(width, columns) - tileWidth) < 0.01);
    // Division rounded up: six tiles in four columns give (6 + 4 - 1) / 4 = 2 rows. The height is
    // then two tiles and the one gap between them.
    const int rows = (tiles + columns - 1) / columns;
    QCOMPARE(grid.heightForWidth(width), rows * QuickActionTile::kHeight + (rows - 1) * QuickActionsGrid::kGap);
    for (int i = 0; i < tiles; ++i) {
        const QRect box = grid.tiles().at(i)->geometry();
        // A computed width may be a fraction, such as 390.67 for three tiles at 1200, while
        // geometry has whole pixels. Hence the tolerance of one pixel.
        QVERIFY2(qAbs(box.width() - tileWidth) <= 1, qPrintable(QString::number(box.width())));
        // Whole-number division gives the row: with four columns tile 3 is in row 0 and tile 4 in
        // row 1.
        QCOMPARE(box.top(), (i / columns) * (QuickActionTile::kHeight + QuickActionsGrid::kGap));
        // True for the last tile of a full row. With six tiles in four columns that is tile 3, and
        // the half-filled second row is not checked. QRect::right() is the last pixel inside the
        // box, hence width - 1.
        if (i % columns == columns - 1)
            QCOMPARE(box.right(), width - 1); // the row ends flush
    }
}

void DashboardPageTest::mobileMenu()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.technician);
    DashboardPage *page = open(*m_client, QSize(600, 900));
    QVERIFY(!page->isWebLayout());
    auto *button = page->findChild<QPushButton *>(QStringLiteral("mobileMenuButton"));
    QVERIFY(button);
    QCOMPARE(button->height(), 52);
    QTest::mouseClick(button, Qt::LeftButton);
    MobileMenuSheet *sheet = page->mobileMenu();
    QVERIFY(sheet && sheet->isVisible());
    // The technician's modules, then "Importa" (offered to every role) and "Account".
    QCOMPARE(sheet->labels(), (QStringList{"Clienti", "Attività", "Interventi", "Ticket", "Richiesta materiale",
                                           "Statistiche", "Calendario", "Documenti", "Chat", "Importa", "Account"}));
    QCOMPARE(sheet->fraction(), 0.62);
    // 2000 pixels are more than the window's height of 900, so both drags run into their limit:
    // 0.90 upwards and 0.38 downwards.
    sheet->dragBy(-2000);
    QCOMPARE(sheet->fraction(), 0.90);
    sheet->dragBy(2000);
    QCOMPARE(sheet->fraction(), 0.38);
    // The fraction is taken of the page's height and cut to whole pixels: 900 * 0.38 gives 342.
    QCOMPARE(sheet->panel()->height(), static_cast<int>(page->height() * 0.38));

    // Choosing a module closes the sheet before the page opens above the dashboard.
    QPointer<MobileMenuSheet> watched(sheet);
    // Noted at the moment the navigator changes page. Asked later, the sheet would be gone in
    // either order and the check could not tell which came first.
    bool sheetGoneWhenPushed = false;
    connect(m_navigator, &Navigator::currentPageChanged, this,
            [&] { sheetGoneWhenPushed = !watched || !watched->isVisible(); });
    QVERIFY(sheet->choose(QStringLiteral("Clienti")));
    QTRY_VERIFY(qobject_cast<CustomersPage *>(m_navigator->currentPage()));
    QVERIFY(sheetGoneWhenPushed);
    // Hiding and deleting are two steps: the sheet is already out of sight when the page opens,
    // but its object may go a little later.
    QTRY_VERIFY(!watched);
    m_navigator->pop();

    page->openMobileMenu()->choose(QStringLiteral("Importa"));
    QTRY_COMPARE(m_navigator->depth(), 2);
    QCOMPARE(SectionRegistry::sectionOf(m_navigator->currentPage()), QStringLiteral("import_center"));
    m_navigator->pop();
    // Dismissed: nothing opens.
    page->openMobileMenu()->dismiss();
    // Gives a page opened by mistake time to appear before the depth is compared.
    QTest::qWait(50);
    QCOMPARE(m_navigator->depth(), 1);
    QVERIFY(!page->mobileMenu());

    // The sheet is the narrow layout's: widened to the web layout, the window shows the page, not
    // the sheet over it.
    watched = page->openMobileMenu();
    QVERIFY(watched->isVisible());
    m_window->resize(1000, 800);
    QTRY_VERIFY(page->isWebLayout());
    // Checked without a retry, right after the layout has changed: the sheet may still exist for a
    // moment but must not be visible.
    QVERIFY(!watched || !watched->isVisible());
    QTRY_VERIFY(!page->mobileMenu());
    QCOMPARE(m_navigator->depth(), 1);
}

// A rebuild while the actions menu is open (here the window widened into the web layout; the
// figures' refresh does the same) deletes the old content with the menu's button: the menu goes
// with it, and nothing is freed twice.
void DashboardPageTest::actionsMenuOpenThroughARebuild()
{
    const TestCompany &shared = company();
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client, QSize(700, 800));
    QVERIFY(!page->isWebLayout());
    // A guarded pointer, because the rebuild deletes the button while the click on it is still
    // being handled.
    const QPointer<QToolButton> button = page->findChild<QToolButton *>(QStringLiteral("classicActions"));
    QVERIFY(button);
    QPointer<QMenu> shown;
    bool opened = false;
    // The click below does not return while the menu is open, so the code after it cannot act on
    // the menu. A timer still fires inside the menu's own loop. Declared after the variables its
    // handlers use, it is destroyed before them, and its connections end with it.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QMenu *menu = button ? button->findChild<QMenu *>(QStringLiteral("dashboardActionsMenu")) : nullptr;
        if (!menu || !menu->isVisible())
            return;
        // Stopped before the resize, so the rebuild is set off once.
        poll.stop();
        shown = menu;
        opened = true;
        m_window->resize(1000, 800);
        // Should the rebuild leave it open, the click below must still come back.
        QTimer::singleShot(5000, &poll, [&shown] {
            if (shown)
                shown->close();
        });
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton); // returns once the menu's own loop ended
    // If the menu had not appeared, the click would return too and the checks below would prove
    // nothing about an open menu.
    QVERIFY(opened);
    QTRY_VERIFY(page->isWebLayout());
    QTRY_VERIFY(!shown);
    QVERIFY(page->findChild<QToolButton *>(QStringLiteral("webActions")));
    QCOMPARE(m_navigator->depth(), 1);
}

void DashboardPageTest::boardPanelAndPictures()
{
    const TestCompany &shared = company();
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        // The theme belongs to the whole application, so it is applied before the page is built
        // and set back to light after the loop for the tests that follow.
        MorvaneTheme::forMode(mode).applyToApplication();
        const QString theme = mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const bool web : {true, false}) {
            // cleanup() at the end of each round forgets the client.
            m_client = signedIn(shared.owner);
            DashboardPage *page = open(*m_client, web ? QSize(1280, 800) : QSize(600, 1000));
            // The owner is online once the shell's reporter has written a heartbeat.
            awaitTask(m_presence->start(shared.id));
            // The first count ran before the heartbeat and can show nobody online. Moving the
            // clock by 30 seconds brings a new count, which finds the owner and gives the "1".
            m_clock->advance(30s);
            QTRY_VERIFY_WITH_TIMEOUT(page->model().stats().has_value(), kLoadWaitMs);
            QTRY_COMPARE(page->findChild<DashboardStatusStrip *>()->values(), (QStringList{"12", "3", "1"}));
            QCOMPARE(page->isWebLayout(), web);
            // The owner's defaults: the five creation shortcuts.
            QCOMPARE(page->findChildren<QuickActionTile *>().size(), 5);
            auto *panel = page->findChild<CompanyBoardPanel *>();
            QVERIFY(panel && panel->isVisible() && panel->readButton());
            QVERIFY(page->findChild<QToolButton *>(web ? QStringLiteral("webActions") : QStringLiteral("classicActions")));
            // Side by side on the wide page, one under the other in the narrow one.
            QTRY_COMPARE(page->findChild<DashboardStatusStrip *>()->isSideBySide(), web);
            // Real time for layout and painting to settle before the picture is taken.
            QTest::qWait(200);
            QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("dashboard_%1_%2").arg(web ? "web" : "classic", theme)));
            if (!web) {
                page->openMobileMenu();
                QTest::qWait(200);
                QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("dashboard_menu_%1").arg(theme)));
                page->mobileMenu()->dismiss();
            }
            // Qt Test calls this once, after the whole function, but the loop opens four pages.
            // Each must be gone, together with its session and presence service, before the next
            // is built.
            cleanup();
        }
    }
    MorvaneTheme::light().applyToApplication();

    // "Leggi" opens the board; without the board right there is no panel and no gap.
    m_client = signedIn(shared.owner);
    DashboardPage *page = open(*m_client);
    QTest::mouseClick(page->findChild<CompanyBoardPanel *>()->readButton(), Qt::LeftButton);
    QTRY_COMPARE(m_navigator->depth(), 2);
    auto *board = qobject_cast<CommunicationsPage *>(m_navigator->currentPage());
    // The chat and the board share the page class and the section "chat", so isBoard() is what
    // tells them apart here.
    QVERIFY(board && SectionRegistry::sectionOf(board) == QLatin1String("chat") && board->isBoard() && !board->ticketId());
    m_navigator->pop();
    cleanup();
    // Set before the page is opened, because rights are read together with the company.
    setPermission(shared, shared.technician, QStringLiteral("feature_permissions = '{\"board.view\": false}'::jsonb"));
    m_client = signedIn(shared.technician);
    page = open(*m_client);
    auto *hidden = page->findChild<CompanyBoardPanel *>();
    // The panel object exists even without the right, but it is hidden and has no button; looking
    // for a missing panel would be the wrong check.
    QVERIFY(hidden && !hidden->isVisible() && !hidden->readButton());
    // Back to an empty set of exceptions, as the shared technician is used by other tests.
    setPermission(shared, shared.technician, QStringLiteral("feature_permissions = '{}'::jsonb"));
}

// An owner or administrator sees the devices waiting for a decision on the home page, not only
// under the actions menu; a member who decides nothing sees no notice.
void DashboardPageTest::pendingDevicesNotice()
{
    // The vault's device registry is opened with this device's secure storage (kept for the pages
    // that may still finish a read after the test).
    static FakeSecureStorage storage;
    Platform::setSecureStorage(&storage);
    // A failed check returns from the middle of the function. The guard withdraws the storage from
    // Platform on those paths too.
    const auto forget = qScopeGuard([] { Platform::setSecureStorage(nullptr); });
    // A new company, so that the number of waiting devices comes from the row inserted below and
    // not from what other tests left.
    const TestCompany fresh = m_backend->createCompany();
    m_backend->sql(QStringLiteral("insert into public.app_devices (company_id, user_id, platform, credential_hash, label)"
                                  " values ($1::uuid, $2::uuid, 'windows', md5(random()::text), 'PC officina')"),
                   {fresh.id, fresh.technician.user.id});

    DashboardPage *technicianPage = open(*signedIn(fresh.technician));
    // No value, which is not the same as zero: for a member who decides nothing there is no count
    // at all.
    QVERIFY(!technicianPage->model().pendingDevices());
    QVERIFY(!technicianPage->findChild<QWidget *>(QStringLiteral("pendingDevicesNotice")));

    // This open() destroys the technician's window. technicianPage must not be used again until it
    // is assigned anew near the end.
    DashboardPage *page = open(*signedIn(fresh.owner));
    Text *text = nullptr;
    // The device count arrives after the page has loaded, so the text is searched for until it
    // appears; the assignment keeps the last result.
    QTRY_VERIFY_WITH_TIMEOUT((text = page->findChild<Text *>(QStringLiteral("pendingDevicesText"))), kLoadWaitMs);
    QCOMPARE(text->text(), QStringLiteral("Un dispositivo attende la tua autorizzazione."));
    QVERIFY(text->isVisible());
    page->findChild<QPushButton *>(QStringLiteral("pendingDevicesOpen"))->click();
    QTRY_VERIFY(qobject_cast<DeviceAccessPage *>(m_navigator->currentPage()));
    m_navigator->pop();
    QTRY_COMPARE(m_navigator->currentPage(), page);

    // Decided elsewhere: the next count takes the notice away.
    m_backend->sql(QStringLiteral("update public.app_devices set state = 'approved' where company_id = $1::uuid and user_id = $2::uuid"
                                  " and label = 'PC officina'"),
                   {fresh.id, fresh.technician.user.id});
    // The change was made directly in the database, so the page learns of it at its next tick.
    m_clock->advance(DashboardModel::kStatsInterval);
    // While there is no count the value is -1, so a missing count cannot pass for the expected 0.
    QTRY_COMPARE_WITH_TIMEOUT(page->model().pendingDevices().value_or(-1), 0, kLoadWaitMs);
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("pendingDevicesNotice")));

    // A device registered with the vault waits for a vault administrator (the owner here); its
    // notice opens the vault's devices, where it is approved.
    m_backend->sql(QStringLiteral("insert into public.vault_devices (company_id, user_id, device_name, public_key)"
                                  " values ($1::uuid, $2::uuid, 'Windows-A3F09C', repeat('A', 43) || '=')"),
                   {fresh.id, fresh.technician.user.id});
    m_clock->advance(DashboardModel::kStatsInterval);
    QTRY_COMPARE_WITH_TIMEOUT(page->model().pendingVaultDevices().value_or(-1), 1, kLoadWaitMs);
    // The earlier pointer belonged to the notice for app devices, which has been removed, so the
    // variable is filled again from the new notice.
    QTRY_VERIFY_WITH_TIMEOUT((text = page->findChild<Text *>(QStringLiteral("pendingVaultDevicesText"))), kLoadWaitMs);
    QCOMPARE(text->text(), QStringLiteral("Un dispositivo attende l’accesso al Vault."));
    page->findChild<QPushButton *>(QStringLiteral("pendingVaultDevicesOpen"))->click();
    // This button leads straight to the vault's devices, while the notice for app devices opened
    // DeviceAccessPage.
    QTRY_VERIFY(qobject_cast<VaultSetupPage *>(m_navigator->currentPage()));
    m_navigator->pop();
    technicianPage = open(*signedIn(fresh.technician));
    // The device is the technician's own, but deciding on it is not up to them, so they get
    // neither a count nor a notice.
    QVERIFY(!technicianPage->model().pendingVaultDevices());
    QVERIFY(!technicianPage->findChild<QWidget *>(QStringLiteral("pendingVaultDevicesNotice")));
}

// The test class is declared in this .cpp and uses Q_OBJECT, so its moc output has to be included
// below, after the class is complete.
MORVANE_TEST_MAIN(DashboardPageTest)
#include "dashboard_page_test.moc"
