/*
 * Drives the application from start-up to the sign-in page, the signed-in home and the pages
 * opened by push notices, against a local test backend. The backend serves the whole run, while
 * preferences, secure storage and the root view belong to a single case. Cases that sign in call
 * startApp() first and signInApp() after it, then use homeContent() or approveDevice() to wait for
 * work that finishes later. The developer check at the end needs no application and talks to the
 * backend through a client of its own.
 */
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "main/authenticated_home.h"
#include "main/authentication_switch.h"
#include "main/morvane_app.h"
#include "main/morvane_root_view.h"
#include "main/password_recovery_flag.h"
#include "pages/devices/app_device_access_gate.h"
#include "pages/devices/device_access_page.h"
#include "pages/interventions/interventions_page.h"
#include "support/placeholder_page.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "pages/platform/developer_console_page.h"
#include "pages/tickets/self_tickets_page.h"
#include "runner/test_entry.h"
#include "screen/section_registry.h"
#include "pages/signin/login_page.h"
#include "pages/signin/password_recovery_page.h"
#include "platform/platform.h"
#include "services/notifications/communications_push_service.h"
#include "services/session/startup_auth_options.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTest>

#include <algorithm>
#include <QUrlQuery>

#include <memory>

class StartupTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshStartNeverRestoresSession();
    void signInPageStaysDarkWithLightSetting();
    void failedStartShowsErrorScreen();
    void signedInHome_data();
    void signedInHome();
    void signOutLeavesNothingOfThePreviousUser();
    void signOutFromTheHomesOwnMenu_data();
    void signOutFromTheHomesOwnMenu();
    void recoveryHidesChromeAndShowsRecoveryPage();
    void pushRouting_data();
    void pushRouting();
    void pushForAnotherCompanyIsConsumedAndOpensNothing();
    void pushForAnotherUserIsNotTaken();
    void platformDeveloperCheckAnswersForTheCallerOnly_data();
    void platformDeveloperCheckAnswersForTheCallerOnly();
    void screenshots();

private:
    // Runs the start-up steps as the entry point does and waits for the root view.
    MorvaneApp *startApp();
    // Needs a started application, because the sign-in goes through the shared BackendClient that
    // the application listens to.
    void signInApp(const TestUser &user);
    // Approves the signed-in user's device as an administrator would and waits until the gate lets the application through.
    void approveDevice(const QString &userId);
    // Returns what the home shows once its ProgressPage has gone, waiting up to 20 seconds; null
    // when the current page is not the signed-in home.
    QWidget *homeContent();
    // Hands a tapped notice over without the service's own signal and opens it the way the root state does.
    void openNotice(const PushNotice &notice);

    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_secureStorage;
    // Declared last and so destroyed first, ahead of the fakes and the backend above it.
    std::unique_ptr<MorvaneRootView> m_root;
};

// Runs once for all cases. They share one database, so a case that needs users or companies
// creates its own and does not count on empty tables.
void StartupTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    // The built-in cloud configuration of this run is the local test backend.
    qputenv("MORVANE_CLOUD_URL", m_backend->url().toString().toUtf8());
    qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", m_backend->anonKey().toUtf8());
}

void StartupTest::init()
{
    // New fakes for each case keep a theme setting or a stored session from reaching the next one.
    // Platform only gets raw pointers; the ownership stays with this object.
    m_preferences = std::make_unique<FakePreferences>();
    m_secureStorage = std::make_unique<FakeSecureStorage>();
    Platform::setPreferences(m_preferences.get());
    Platform::setSecureStorage(m_secureStorage.get());
    // Leftovers of an earlier case must not be opened by this one.
    while (CommunicationsPushService::instance().takePendingNotification()) {
    }
}

// The order matters: the root view goes while Platform still points to living fakes, and only then
// are the pointers cleared. The fakes themselves live until the next init() replaces them, when
// Platform no longer refers to them.
void StartupTest::cleanup()
{
    m_root.reset();
    Platform::setSecureStorage(nullptr);
    Platform::setPreferences(nullptr);
}

MorvaneApp *StartupTest::startApp()
{
    m_root = std::make_unique<MorvaneRootView>();
    m_root->resize(1000, 700);
    m_root->show();
    awaitTask(m_root->start());
    // QVERIFY returns without a value and cannot be used in a function that returns a pointer. A
    // failed start therefore leaves by exception, and callers need no null check.
    if (!m_root->app())
        throw std::runtime_error("the root view did not start");
    return m_root->app();
}

void StartupTest::signInApp(const TestUser &user)
{
    // The member's approved test device is this application's, as on a returning device.
    m_backend->storeDevices(*m_secureStorage, user.id);
    m_backend->signIn(BackendClient::instance(), user.email, user.password);
}

// The checks in here only end this helper when they fail, so the caller has to ask
// QTest::currentTestFailed() before it goes on.
void StartupTest::approveDevice(const QString &userId)
{
    AppDeviceAccessGate *gate = m_root->app()->deviceAccessGate();
    QVERIFY(gate);
    const QString registered = QStringLiteral("select 1 from public.app_devices where user_id = $1::uuid");
    // The device has to be registered before it can be approved: an update run too early would
    // match no row and change nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!m_backend->sql(registered, {userId}).isEmpty(), 20000);
    // A row that is already approved is left alone, its updated_at included.
    m_backend->sql(QStringLiteral("update public.app_devices set state = 'approved', updated_at = now()"
                                  " where user_id = $1::uuid and state <> 'approved'"),
                   {userId});
    // A check started before the approval would still answer "pending"; the next one sees it.
    QTRY_VERIFY_WITH_TIMEOUT(!gate->isCheckRunning(), 20000);
    // The check that just ended may already have let the application through; a new one is started
    // only if it did not.
    if (!gate->showsChild())
        gate->check();
    QTRY_VERIFY_WITH_TIMEOUT(gate->showsChild(), 20000);
}

QWidget *StartupTest::homeContent()
{
    auto *home = qobject_cast<AuthenticatedHome *>(m_root->app()->authenticationSwitch()->current());
    if (!home)
        return nullptr;
    // The result of the wait is dropped on purpose: after a timeout the caller gets the
    // ProgressPage itself, and its own check of the section reports the failure. The content is
    // read again afterwards because the page seen before the wait has been replaced.
    if (home->content() && home->content()->objectName() == QLatin1String("ProgressPage"))
        (void)QTest::qWaitFor(
            [home] { return home->content() && home->content()->objectName() != QLatin1String("ProgressPage"); },
            20000);
    return home->content();
}

void StartupTest::openNotice(const PushNotice &notice)
{
    CommunicationsPushService &push = CommunicationsPushService::instance();
    {
        // With the signal blocked, the notice is only stored, and the opening can be awaited below
        // instead of running unobserved. The scope ends before that, so the service's signals work
        // again by the time the notice is taken.
        const QSignalBlocker blocker(&push);
        push.openNotice(notice);
    }
    awaitTask(m_root->app()->openPushCompany());
    QCoreApplication::processEvents(); // the after-frame push
}

void StartupTest::freshStartNeverRestoresSession()
{
    // The previous run signed in with a store that keeps the session.
    const TestUser user = m_backend->createUser();
    {
        // The inner scope destroys this client before the application starts, which leaves the
        // secure storage as the place where its session survives.
        BackendClient previous(m_backend->url(), m_backend->anonKey(), startupAuthOptions(true));
        awaitTask(previous.restoreSession());
        m_backend->signIn(previous, user.email, user.password);
    }
    // Proves the set-up: without a stored session, being signed out below would say nothing about
    // the start-up.
    QVERIFY(awaitTask(m_secureStorage->read(QStringLiteral("morvane.auth.session"))).has_value());

    MorvaneApp *app = startApp();
    QVERIFY(!BackendClient::instance().currentSession());
    auto *login = qobject_cast<LoginPage *>(app->authenticationSwitch()->current());
    QVERIFY(login);
    QVERIFY(login->isVisible());
    // Signed out there is no device gate, and the navigator holds its first page only.
    QVERIFY(!app->deviceAccessGate());
    QCOMPARE(app->navigator()->depth(), 1);
}

void StartupTest::signInPageStaysDarkWithLightSetting()
{
    // Has to be stored before startApp(), so that the setting is there when the application
    // starts.
    m_preferences->setString(QStringLiteral("morvane_theme_mode"), QStringLiteral("light"));
    MorvaneApp *app = startApp();
    auto *login = qobject_cast<LoginPage *>(app->authenticationSwitch()->current());
    QVERIFY(login);
    // The same setting gives two answers depending on the widget asked: the application follows
    // it, while the sign-in page keeps a dark theme of its own.
    QCOMPARE(MorvaneTheme::modeAt(app), ThemeMode::Light);
    QCOMPARE(MorvaneTheme::modeAt(login), ThemeMode::Dark);
    QCOMPARE(login->palette().color(QPalette::Window), MorvaneTheme::dark().palette.color(QPalette::Window));
    // The two themes must differ in this colour, otherwise the comparison above would also pass
    // with the light palette.
    QVERIFY(login->palette().color(QPalette::Window) != MorvaneTheme::light().palette.color(QPalette::Window));
}

void StartupTest::failedStartShowsErrorScreen()
{
    Platform::setPreferences(nullptr); // the configuration cannot be read
    // startApp() is not used because it throws when there is no application, which is the expected
    // outcome here.
    m_root = std::make_unique<MorvaneRootView>();
    awaitTask(m_root->start());
    QVERIFY(m_root->failed());
    QVERIFY(!m_root->app());
    auto *title = m_root->findChild<Text *>(QStringLiteral("startupFailureTitle"));
    QVERIFY(title);
    QCOMPARE(title->literal(), MorvaneRootView::failureTitle);
    auto *detail = m_root->findChild<Text *>(QStringLiteral("startupFailureDetail"));
    QVERIFY(detail);
    // The detail depends on what went wrong, so only its presence is checked, not its wording.
    QVERIFY(!detail->literal().isEmpty());
}

void StartupTest::signedInHome_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedPage"); // section key, or the centred text
    QTest::newRow("member with a company") << "member"
                                           << "dashboard";
    QTest::newRow("customer contact without a company") << "contact"
                                                        << "tickets";
    QTest::newRow("operator who is also a member") << "operator"
                                                   << "developer_console";
    QTest::newRow("company lookup refused") << "refused" << AuthenticatedHome::unavailableText;
}

void StartupTest::signedInHome()
{
    QFETCH(QString, kind);
    QFETCH(QString, expectedPage);
    TestUser user;
    QString refusalPolicy;
    if (kind == QLatin1String("contact")) {
        user = m_backend->createUser();
    } else {
        // Every kind except the contact owns a new company, the operator included. The operator's
        // row thus shows that the console takes precedence over the dashboard a company owner
        // would get.
        const TestCompany company = m_backend->createCompany();
        user = company.owner.user;
    }
    if (kind == QLatin1String("operator"))
        m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"), {user.id});
    if (kind == QLatin1String("refused")) {
        // The membership read fails for this user alone, so parallel tests are not touched. The
        // division reads the row: a constant one would be folded, and fail, while planning anyone's query.
        refusalPolicy = TestBackend::uniqueName(QStringLiteral("refuse"));
        // For the chosen user the first operand is false, so the second decides: 0 * length(...)
        // is 0 and 1 / 0 raises an error. For anyone else the first operand is already true. A
        // restrictive policy is combined with the existing ones by AND, so it cannot open rows to
        // anybody.
        m_backend->sql(QStringLiteral("create policy %1 on public.company_members as restrictive for select to "
                                      "authenticated using (auth.uid() <> '%2'::uuid"
                                      " or (1 / (0 * length(company_id::text))) = 1)")
                           .arg(refusalPolicy, user.id));
    }
    // Runs on every way out, also when a failed check returns early. The policy sits on a table
    // that all tests share and must not outlive this case.
    auto dropPolicy = qScopeGuard([&] {
        if (!refusalPolicy.isEmpty())
            m_backend->sql(QStringLiteral("drop policy %1 on public.company_members").arg(refusalPolicy));
    });

    MorvaneApp *app = startApp();
    signInApp(user);
    QWidget *content = homeContent();
    QVERIFY(content);
    // The branch follows what is on screen, not the row's kind. A message shown in place of a page
    // still fails, since its text is then compared with a section key such as "dashboard".
    if (auto *text = qobject_cast<Text *>(content)) {
        QCOMPARE(text->literal(), expectedPage);
        // Without its company the device cannot be checked: the gate offers the retry.
        QTRY_COMPARE_WITH_TIMEOUT(app->deviceAccessGate()->state(), QStringLiteral("unavailable"), 20000);
        QVERIFY(!app->deviceAccessGate()->showsChild());
    } else {
        // Shown once the device gate's first check has come back.
        QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), 20000);
        QCOMPARE(SectionRegistry::sectionOf(content), expectedPage);
    }
    if (expectedPage == QLatin1String("developer_console"))
        QVERIFY(qobject_cast<DeveloperConsolePage *>(content)); // the console itself, no placeholder
    if (expectedPage == QLatin1String("tickets")) {
        // A contact's home: the desk in portal mode.
        auto *tickets = qobject_cast<SelfTicketsPage *>(content);
        QVERIFY(tickets);
        QVERIFY(tickets->isCustomer());
        QVERIFY(!tickets->manages());
    }
    // Holds for all rows: even with the company lookup refused, the gate exists and belongs to the
    // signed-in user.
    QVERIFY(app->deviceAccessGate());
    QCOMPARE(app->deviceAccessGate()->userId(), user.id);
}

void StartupTest::signOutLeavesNothingOfThePreviousUser()
{
    // The light setting gives the dark palette check after the sign-out its meaning.
    m_preferences->setString(QStringLiteral("morvane_theme_mode"), QStringLiteral("light"));
    const TestCompany company = m_backend->createCompany();
    MorvaneApp *app = startApp();
    signInApp(company.owner.user);
    QCOMPARE(SectionRegistry::sectionOf(homeContent()), QStringLiteral("dashboard"));
    const Company owned(company.id, company.name, QStringLiteral("owner"));
    // Two pages over the home make a depth of 3, so the return to 1 shows that the sign-out
    // removed them and not that they were never there.
    app->navigator()->push(SectionRegistry::instance().create(QStringLiteral("device_access"), owned));
    app->navigator()->push(SectionRegistry::instance().create(QStringLiteral("materials"), owned));
    QCOMPARE(app->navigator()->depth(), 3);
    // Puts a message on screen while the session still exists; the sign-out has to take it away as
    // well.
    CommunicationsPushService::instance().acceptMessage({{QStringLiteral("category"), QStringLiteral("devices")}});
    QCOMPARE(app->messageHost()->visibleTexts(),
             QStringList{QStringLiteral("Un utente richiede l’autorizzazione di un dispositivo.")});

    awaitTask(BackendClient::instance().signOut());
    // The pages may go a little after signOut() has finished, hence the repeated check.
    QTRY_COMPARE(app->navigator()->depth(), 1);
    QVERIFY(app->messageHost()->visibleTexts().isEmpty());
    // Queued messages count too: one left waiting would appear later, over the sign-in page.
    QCOMPARE(app->messageHost()->pendingCount(), 0);
    auto *login = qobject_cast<LoginPage *>(app->authenticationSwitch()->current());
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QCOMPARE(login->palette().color(QPalette::Window), MorvaneTheme::dark().palette.color(QPalette::Window));
    QVERIFY(!app->deviceAccessGate());
    const QList<PlaceholderPage *> left = app->findChildren<PlaceholderPage *>();
    QVERIFY(std::none_of(left.begin(), left.end(), [](PlaceholderPage *page) {
        return page->sectionKey() == QLatin1String("dashboard");
    }));

    // Without a session a notice shows nothing.
    CommunicationsPushService::instance().acceptMessage({{QStringLiteral("category"), QStringLiteral("tickets")}});
    QVERIFY(app->messageHost()->visibleTexts().isEmpty());
}

void StartupTest::signOutFromTheHomesOwnMenu_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedPage"); // the home's page, whose menu signs out
    QTest::newRow("member, from a section opened on the dashboard") << "member"
                                                                    << "customers";
    QTest::newRow("customer contact") << "contact"
                                      << "tickets";
    QTest::newRow("operator") << "operator"
                              << "developer_console";
}

// "Esci" clicked in the page's own menu: the sign-out replaces that page while the button that
// opened the menu is still inside its click, so the page may only go once the click has returned.
void StartupTest::signOutFromTheHomesOwnMenu()
{
    QFETCH(QString, kind);
    QFETCH(QString, expectedPage);
    TestUser user;
    // Stays empty for the contact. Only the member branch below dereferences it, and there it has
    // been set.
    std::optional<Company> company;
    if (kind == QLatin1String("contact")) {
        user = m_backend->createUser();
    } else {
        const TestCompany created = m_backend->createCompany();
        user = created.owner.user;
        company = Company(created.id, created.name, QStringLiteral("owner"));
    }
    if (kind == QLatin1String("operator"))
        m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"), {user.id});
    MorvaneApp *app = startApp();
    signInApp(user);
    QWidget *content = homeContent();
    QVERIFY(content);
    QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), 20000);
    // The member uses the menu of a section pushed over the home; contact and operator use the
    // menu of the home's own content.
    if (kind == QLatin1String("member")) {
        content = SectionRegistry::instance().create(expectedPage, *company);
        app->navigator()->push(content);
        QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), 20000);
    }
    QCOMPARE(SectionRegistry::sectionOf(content), expectedPage);
    // Page and button are watched through QPointer because the sign-out may destroy both; a plain
    // pointer would dangle and could not be tested afterwards.
    const QPointer<QWidget> page(content);

    auto *toolbar = content->findChild<UnifiedSectionActions *>();
    QVERIFY(toolbar);
    const QPointer<QToolButton> button = toolbar->findChild<QToolButton *>(QStringLiteral("sectionOverflowButton"));
    QVERIFY(button);
    // The button runs its menu in an event loop of its own, as for the user: "Esci" is clicked
    // from inside that loop, while the press on the button has not returned yet.
    bool clicked = false;
    // Must be queued before the press: mousePress() does not return until the menu's loop has
    // ended, so nothing after it could click the entry. If no menu is open when the timer fires,
    // clicked stays false and the test fails below.
    QTimer::singleShot(0, this, [&clicked] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const QList<QAction *> actions = menu->actions();
        // Searched from the end with reverse iterators, so crend() means that the entry was not
        // found.
        const auto exit = std::find_if(actions.crbegin(), actions.crend(),
                                       [](QAction *action) { return action->text() == QLatin1String("Esci"); });
        if (exit == actions.crend()) {
            // Closing the menu ends its loop; left open, it would keep mousePress() from returning
            // and the test would hang instead of failing.
            menu->close();
            return;
        }
        clicked = true;
        // A menu entry is not a widget, so the click goes to the menu at the centre of the entry's
        // rectangle.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*exit).center());
    });
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(clicked);
    // The point of the test: the sign-out was triggered inside the press, and the button must
    // still exist once the press has returned. The release below needs it as well.
    QVERIFY2(button, "the page went while its own button was still being pressed");
    QTest::mouseRelease(button, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage *>(app->authenticationSwitch()->current()), 20000);
    QVERIFY(!BackendClient::instance().currentSession());
    // The contact's and the operator's page was the home's content and has to go with it. The
    // deletion may come after the sign-in page is shown, so the check is repeated until the
    // pointer is null.
    if (kind != QLatin1String("member")) // a section page stays in the navigator's first place
        QTRY_VERIFY(page.isNull());
}

void StartupTest::recoveryHidesChromeAndShowsRecoveryPage()
{
    const TestCompany company = m_backend->createCompany();
    MorvaneApp *app = startApp();
    const TestUser &user = company.technician.user;
    signInApp(user);
    // The gate is there before the recovery, so its absence further down is a real change.
    QVERIFY(app->deviceAccessGate());

    awaitTask(BackendClient::instance().resetPasswordForEmail(user.email));
    // The outbox is shared, so the query filters by this user's address and takes the newest
    // recovery mail.
    const QList<QJsonObject> mails = m_backend->sql(
        QStringLiteral(
            "select link from local.outbox where to_email = $1 and kind = 'recovery' order by id desc limit 1"),
        {user.email});
    // Also protects mails.first() below, which must not be called on an empty list.
    QCOMPARE(mails.size(), 1);
    // Takes the value out of the link's query: a link ending in "?token_hash=abc" yields "abc".
    const QString tokenHash = QUrlQuery(QUrl(mails.first().value(QStringLiteral("link")).toString()))
                                  .queryItemValue(QStringLiteral("token_hash"));
    QVERIFY(!tokenHash.isEmpty());
    awaitTask(BackendClient::instance().verifyOtp(tokenHash, OtpType::recovery));

    // Verifying the token leaves both a session and the flag. The session alone would lead to the
    // signed-in home; with the flag set, the recovery page is shown and the home must not exist.
    QVERIFY(PasswordRecoveryFlag::isSet());
    QVERIFY(BackendClient::instance().currentSession());
    QVERIFY(qobject_cast<PasswordRecoveryPage *>(app->authenticationSwitch()->current()));
    QVERIFY(!app->deviceAccessGate());
    QVERIFY(!app->findChild<AuthenticatedHome *>());
    // Still no chrome on a later event of the same session while the flag stays set.
    emit BackendClient::instance().authStateChanged(AuthChangeEvent::tokenRefreshed,
                                                    BackendClient::instance().currentSession());
    QVERIFY(!app->deviceAccessGate());
    QVERIFY(qobject_cast<PasswordRecoveryPage *>(app->authenticationSwitch()->current()));

    awaitTask(BackendClient::instance().signOut());
    // Signing out clears the flag, so the switch returns to the ordinary sign-in page.
    QVERIFY(!PasswordRecoveryFlag::isSet());
    QVERIFY(qobject_cast<LoginPage *>(app->authenticationSwitch()->current()));
}

void StartupTest::pushRouting_data()
{
    QTest::addColumn<QString>("signedInRole");
    QTest::addColumn<QString>("category"); // "-": none
    QTest::addColumn<QString>("expectedPage");
    // Read only when a tickets page opens; the rows for other sections carry false without it
    // being checked.
    QTest::addColumn<bool>("canManage");
    QTest::newRow("devices") << "owner"
                             << "devices"
                             << "device_access" << false;
    // An unknown category and a missing one both have to end in the chat; neither may leave the
    // notice unopened.
    QTest::newRow("unknown category") << "owner"
                                      << "billing"
                                      << "chat" << false;
    QTest::newRow("no category") << "technician"
                                 << "-"
                                 << "chat" << false;
    QTest::newRow("tickets for the owner") << "owner"
                                           << "tickets"
                                           << "tickets" << true;
    QTest::newRow("tickets for an admin") << "admin"
                                          << "tickets"
                                          << "tickets" << true;
    QTest::newRow("tickets for a technician") << "technician"
                                              << "tickets"
                                              << "tickets" << false;
    QTest::newRow("interventions") << "technician"
                                   << "interventions"
                                   << "interventions" << false;
    // The category and the section key differ here: "surveys" opens "site_surveys".
    QTest::newRow("surveys") << "admin"
                             << "surveys"
                             << "site_surveys" << false;
    QTest::newRow("materials") << "technician"
                               << "materials"
                               << "materials" << false;
}

void StartupTest::pushRouting()
{
    QFETCH(QString, signedInRole);
    QFETCH(QString, category);
    QFETCH(QString, expectedPage);
    QFETCH(bool, canManage);
    const TestCompany company = m_backend->createCompany();
    // Any role other than owner or admin falls through to the technician. The reference points
    // into company, which lives until the end of the case.
    const TestMember &member = signedInRole == QLatin1String("owner")   ? company.owner
                               : signedInRole == QLatin1String("admin") ? company.admin
                                                                        : company.technician;
    MorvaneApp *app = startApp();
    signInApp(member.user);
    QVERIFY(homeContent());
    approveDevice(member.user.id);
    // A failed check inside approveDevice() returned only from that helper, so the case has to
    // stop itself here.
    if (QTest::currentTestFailed())
        return;

    // The item id is sent with every category, to show that a page which has no use for it does
    // not receive it.
    PushNotice notice{{QStringLiteral("companyId"), company.id},
                      {QStringLiteral("userId"), member.user.id},
                      {QStringLiteral("entityId"), QStringLiteral("intervention-42")}};
    // For "-" the key is left out altogether, which is not the same as sending an unknown value.
    if (category != QLatin1String("-"))
        notice.insert(QStringLiteral("category"), category);
    openNotice(notice);
    // Depth 2 is the home plus the one page opened by the notice.
    QTRY_COMPARE_WITH_TIMEOUT(app->navigator()->depth(), 2, 20000); // the company is read first
    QWidget *page = app->navigator()->currentPage();
    QVERIFY(page->isVisible());
    QCOMPARE(SectionRegistry::sectionOf(page), expectedPage);
    // Inside the shell: the chrome surrounds every pushed page.
    QVERIFY(app->deviceAccessGate()->isAncestorOf(page));

    if (expectedPage == QLatin1String("site_surveys"))
        QVERIFY(qobject_cast<SiteSurveysPage *>(page));
    // The branch is chosen by the class of the page that opened. A page of none of these classes
    // is covered by the section and visibility checks above.
    if (auto *tickets = qobject_cast<SelfTicketsPage *>(page)) {
        // The staff desk of the company; owners and administrators manage it.
        QVERIFY(!tickets->isCustomer());
        QCOMPARE(tickets->company().id(), company.id);
        QCOMPARE(tickets->manages(), canManage);
    } else if (auto *placeholder = qobject_cast<PlaceholderPage *>(page)) {
        QVERIFY(placeholder->company());
        QCOMPARE(placeholder->company()->id(), company.id);
        // Only the intervention notice names an item to open; nothing else is asked of any page.
        SectionRequest expected;
        if (expectedPage == QLatin1String("interventions"))
            expected.openItemId = QStringLiteral("intervention-42");
        QCOMPARE(placeholder->request(), expected);
    } else if (auto *interventions = qobject_cast<InterventionsPage *>(page)) {
        // Only the intervention notice names an item to open.
        QCOMPARE(interventions->company().id(), company.id);
        // The role comes from the company that was read for the notice, since the notice itself
        // carries only ids and a category.
        QCOMPARE(interventions->company().role(), signedInRole);
        QCOMPARE(interventions->options().entityId, std::optional(QStringLiteral("intervention-42")));
        QVERIFY(!interventions->options().openNewOnStart);
    } else if (auto *surveys = qobject_cast<SiteSurveysPage *>(page)) {
        // The surveys notice opens the list for the company, without a new survey.
        QCOMPARE(surveys->company().id(), company.id);
        QVERIFY(!surveys->openNewOnStart());
    } else if (auto *devices = qobject_cast<DeviceAccessPage *>(page)) {
        QCOMPARE(devices->company().id(), company.id);
        QCOMPARE(devices->company().role(), signedInRole);
    }
    // Opening the page has used up the notice, so nothing is left to open a second time.
    QVERIFY(!CommunicationsPushService::instance().takePendingNotification());
}

void StartupTest::pushForAnotherCompanyIsConsumedAndOpensNothing()
{
    const TestCompany mine = m_backend->createCompany();
    const TestCompany other = m_backend->createCompany();
    MorvaneApp *app = startApp();
    signInApp(mine.owner.user);
    QVERIFY(homeContent());

    // The user matches but the company is one created separately from the user's own, so only the
    // company can be the reason for opening nothing.
    openNotice({{QStringLiteral("companyId"), other.id},
                {QStringLiteral("userId"), mine.owner.user.id},
                {QStringLiteral("category"), QStringLiteral("devices")}});
    // One more round of events gives a late push the chance to show up before the depth is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(app->navigator()->depth(), 1);
    // Unlike a notice for another user, this one is not kept: it is gone although nothing was
    // opened.
    QVERIFY(!CommunicationsPushService::instance().takePendingNotification());
}

void StartupTest::pushForAnotherUserIsNotTaken()
{
    const TestCompany company = m_backend->createCompany();
    MorvaneApp *app = startApp();
    signInApp(company.owner.user);
    QVERIFY(homeContent());

    // The reverse of the previous case: the company is right, but the notice is addressed to the
    // technician while the owner is signed in.
    openNotice({{QStringLiteral("companyId"), company.id},
                {QStringLiteral("userId"), company.technician.user.id},
                {QStringLiteral("category"), QStringLiteral("materials")}});
    QCoreApplication::processEvents();
    QCOMPARE(app->navigator()->depth(), 1);

    // It waits for its own user, whose sign-in opens it.
    awaitTask(BackendClient::instance().signOut());
    QTRY_COMPARE(app->navigator()->depth(), 1);
    // The notice is not handed over again; the sign-in alone has to find the one still waiting.
    signInApp(company.technician.user);
    // The current page is looked up anew on each try, because the section is pushed some time
    // after the sign-in. Only its key is compared, so the page need not be visible yet.
    QTRY_COMPARE(SectionRegistry::sectionOf(app->navigator()->currentPage()), QStringLiteral("materials"));
}

void StartupTest::platformDeveloperCheckAnswersForTheCallerOnly_data()
{
    QTest::addColumn<QString>("caller");   // "operator", "member" or "anon"
    QTest::addColumn<QString>("askedFor"); // whose id is passed
    QTest::addColumn<bool>("expected");
    QTest::newRow("operator asks for self") << "operator"
                                            << "operator" << true;
    // Together with the next row this shows that the passed id does not decide: an operator gets
    // true even for a member's id, and a member gets false even for the operator's.
    QTest::newRow("operator asks for a member") << "operator"
                                                << "member" << true;
    QTest::newRow("member asks for the operator") << "member"
                                                  << "operator" << false;
    QTest::newRow("member asks for self") << "member"
                                          << "member" << false;
    QTest::newRow("anonymous may not ask") << "anon"
                                           << "operator" << false;
}

void StartupTest::platformDeveloperCheckAnswersForTheCallerOnly()
{
    QFETCH(QString, caller);
    QFETCH(QString, askedFor);
    QFETCH(bool, expected);
    const TestUser operatorUser = m_backend->createUser();
    const TestUser member = m_backend->createUser();
    m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                   {operatorUser.id});
    // A separate client keeps these sign-ins away from the shared one. For "anon" neither branch
    // below runs and it stays signed out.
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    if (caller == QLatin1String("operator"))
        m_backend->signIn(*client, operatorUser.email, operatorUser.password);
    else if (caller == QLatin1String("member"))
        m_backend->signIn(*client, member.email, member.password);
    QJsonObject params;
    params.insert(QStringLiteral("p_user_id"), askedFor == QLatin1String("operator") ? operatorUser.id : member.id);
    if (caller == QLatin1String("anon")) {
        // Signed out, the function is not executable at all.
        bool callRefused = false;
        try {
            awaitTask(client->rpc(QStringLiteral("is_platform_developer"), params).execute());
        } catch (const PostgrestException &error) {
            // 42501 is PostgreSQL's code for insufficient privilege. Any other error leaves the
            // flag false and fails the check, so a missing function would not pass as a refusal.
            callRefused = error.code() == QLatin1String("42501");
        }
        QVERIFY(callRefused);
        // Keeps the data honest: a row for "anon" cannot expect true, as there is no answer to
        // compare.
        QVERIFY(!expected);
    } else {
        const QJsonValue answer = awaitTask(client->rpc(QStringLiteral("is_platform_developer"), params).execute());
        QCOMPARE(answer.toBool(), expected);
    }

    // The list itself stays closed to every client role.
    bool refused = false;
    // Reading has to fail with the privilege error for the operator too, who is on the list. An
    // empty result without an error would leave refused false and fail.
    try {
        awaitTask(client->from(QStringLiteral("platform_developers")).select(QStringLiteral("user_id")).rows());
    } catch (const PostgrestException &error) {
        refused = error.code() == QLatin1String("42501");
    }
    QVERIFY(refused);
}

void StartupTest::screenshots()
{
    MorvaneApp *app = startApp();
    auto *login = qobject_cast<LoginPage *>(app->authenticationSwitch()->current());
    // Checked before the picture is taken, so that a saved image shows the sign-in page and not
    // some other state.
    QVERIFY(login && login->isVisible());
    QVERIFY(saveScreenshot(m_root.get(), QStringLiteral("startup_sign_in")));
    const TestCompany company = m_backend->createCompany();
    signInApp(company.owner.user);
    // homeContent() also waits for the ProgressPage to go, which keeps the loading state out of
    // the second picture.
    QCOMPARE(SectionRegistry::sectionOf(homeContent()), QStringLiteral("dashboard"));
    QVERIFY(app->deviceAccessGate());
    QVERIFY(saveScreenshot(m_root.get(), QStringLiteral("startup_signed_in_home")));
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
MORVANE_TEST_MAIN(StartupTest)
#include "startup_test.moc"
