/*
 * Runs a PersistentNavigationShell in a real window against a test backend and checks which
 * sidebar entries a role sees, which form a window width gives, and what entries, drawer, help and
 * support open. initTestCase installs the platform fakes and creates one company that the tests
 * share. A test signs a user in, then calls openShell, which builds a fresh window and waits for
 * the shell's load; after that it reads the sidebar through visibleEntries, markedEntries and
 * entry. Those helpers find buttons by object name and by the properties "entryLabel" and
 * "current", so renaming either in the shell breaks the tests. The window goes after each test,
 * while the backend, the company and the signed-in session carry over to the next.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_url_launcher.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "pages/customers/customers_page.h"
#include "pages/interventions/interventions_page.h"
#include "support/placeholder_page.h"
#include "runner/test_entry.h"
#include "services/session/session_context.h"
#include "pages/support/support_access_page.h"
#include "pages/shell/persistent_navigation_shell.h"
#include "screen/section_registry.h"
#include "platform/platform.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "widgets/brand/morvane_wordmark.h"
#include "widgets/text/text.h"
#include "screen/navigator.h"
#include "widgets/section/section_help_scope.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QApplication>
#include <QProgressBar>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Waits on replies of the local backend: generous, since a loaded machine can take many seconds.
class NavigationShellTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once per
    // row, with cleanup after each row.
    void entriesPerRole_data();
    void entriesPerRole();
    void layoutByWidth_data();
    void layoutByWidth();
    void entryOpensPageBesideSidebar();
    void sidebarMarksTheCurrentSection_data();
    void sidebarMarksTheCurrentSection();
    void railKeepsItsIconsBesideTheScrollBar();
    void sidebarLabelsWholeInEachLanguage_data();
    void sidebarLabelsWholeInEachLanguage();
    void everySidebarEntryOpensItsSection();
    void drawerClosesBeforePageOpens();
    void memberWithoutCompanyGetsNoShell();
    void reloadShowsProgressAndKeepsEntries();
    void helpAndSupportByRole_data();
    void helpAndSupportByRole();
    void documentationThatCannotOpenSaysSo();
    void screenshots();

private:
    TestUser addMember(const QString &companyId, const QString &role, const QString &permissionFlags = {});
    void signInAs(const TestUser &user);
    // Builds the window (navigator with a home page, message host, shell) at `width` and waits for the first load.
    PersistentNavigationShell *openShell(int width, bool waitForCompany = true);
    QStringList visibleEntries() const;
    QStringList markedEntries() const;
    QAbstractButton *entry(const QString &label) const;

    // The fakes are owned here and only lent to Platform as raw pointers, so they have to outlive
    // every window that may use them.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeUrlLauncher> m_launcher;
    // Optional because the company can be created only once the backend runs, in initTestCase.
    std::optional<TestCompany> m_company;
    std::unique_ptr<QWidget> m_window;
    // The window's widget tree owns the shell and the navigator. QPointer turns null when m_window
    // is reset, so neither field dangles between tests.
    QPointer<PersistentNavigationShell> m_shell;
    QPointer<Navigator> m_navigator;
};

void NavigationShellTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_preferences = std::make_unique<FakePreferences>();
    m_clock = std::make_unique<FakeClock>();
    m_launcher = std::make_unique<FakeUrlLauncher>();
    // The fakes are in place before the client is initialized and before any shell exists, so no
    // widget built by a test meets the real preferences, clock or launcher.
    Platform::setPreferences(m_preferences.get());
    Platform::setClock(m_clock.get());
    Platform::setUrlLauncher(m_launcher.get());
    // Has to finish before the first signInAs, which works on BackendClient::instance().
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    m_company = m_backend->createCompany();
}

void NavigationShellTest::cleanupTestCase()
{
    // The window goes before the fakes are withdrawn, so no widget is left that could ask Platform
    // for a service that is now null.
    m_window.reset();
    Platform::setUrlLauncher(nullptr);
    Platform::setClock(nullptr);
    Platform::setPreferences(nullptr);
}

void NavigationShellTest::cleanup()
{
    m_window.reset();
    // Turns the event loop for 50 ms, so that deletions and events left queued by the destroyed
    // window are handled before the next test or row starts.
    QTest::qWait(50);
}

// Creates a new user and makes it an active member of the company with the given role. With empty
// permissionFlags no permission row is written here, which is how a test asks for the role's
// defaults. Otherwise the text goes into the set clause as SQL, so it must be a comma-separated
// list of column assignments; arg() replaces only %1 and leaves $1 and $2 to be bound.
TestUser NavigationShellTest::addMember(const QString &companyId, const QString &role, const QString &permissionFlags)
{
    const TestUser user = m_backend->createUser();
    m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, email)"
                                  " values ($1::uuid, $2::uuid, $3, true, $4)"),
                   {companyId, user.id, role, user.email});
    // The insert names only the two keys, and the update then changes only the listed columns. A
    // column that permissionFlags leaves out keeps what the insert gave it.
    if (!permissionFlags.isEmpty())
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id)"
                                      " values ($1::uuid, $2::uuid)"),
                       {companyId, user.id});
    if (!permissionFlags.isEmpty())
        m_backend->sql(QStringLiteral("update public.company_member_permissions set %1"
                                      " where company_id = $1::uuid and user_id = $2::uuid")
                           .arg(permissionFlags),
                       {companyId, user.id});
    return user;
}

void NavigationShellTest::signInAs(const TestUser &user)
{
    BackendClient &client = BackendClient::instance();
    // The session outlives a single test, so consecutive tests of the same user skip the sign-in.
    // Ids are compared because addMember makes a new user on each call, even for the same role.
    if (client.currentUser() && client.currentUser()->id == user.id)
        return;
    m_backend->signIn(client, user.email, user.password);
}

PersistentNavigationShell *NavigationShellTest::openShell(int width, bool waitForCompany)
{
    // Assigning the new window destroys the one from an earlier call. The screenshots test relies
    // on this when it opens three shells in a row.
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    auto *home = new QLabel(QStringLiteral("Pagina iniziale"));
    // entryOpensPageBesideSidebar recognises the first page by this name after a click on Home.
    home->setObjectName(QStringLiteral("homePage"));
    m_navigator->setFirstPage(home);
    m_shell = new PersistentNavigationShell(m_navigator);
    layout->addWidget(m_shell);
    new MessageHost(m_window.get());
    MorvaneTheme::dark().applyTo(m_window.get());
    // Sized before it is shown, so the first visible layout already has the width under test.
    m_window->resize(width, 800);
    m_window->show();
    // On failure the QTRY macros execute a plain return, which does not compile in a function that
    // returns a pointer; the lambda gives them a void function to leave. A timeout is therefore
    // recorded as a failure, but openShell still goes on and returns the shell. Without
    // waitForCompany only the end of loading is awaited, since a user without a membership would
    // never satisfy the first condition.
    if (waitForCompany)
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_shell->company() && !m_shell->isLoading(), kBackendWaitMs); }();
    else
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!m_shell->isLoading(), kBackendWaitMs); }();
    return m_shell;
}

// isVisibleTo leaves out buttons inside a hidden sidebar or the closed drawer, which findChildren
// still returns. The labels follow the order of the widget tree, so comparing the list with an
// expected one checks the order of the entries as well as their presence.
QStringList NavigationShellTest::visibleEntries() const
{
    QStringList labels;
    const auto entries = m_shell->findChildren<QAbstractButton *>(QStringLiteral("sidebarEntry"));
    for (QAbstractButton *button : entries)
        if (button->isVisibleTo(m_window.get()))
            labels.append(button->property("entryLabel").toString());
    return labels;
}

// Returns null when no visible button has the label. The visibility test matters because the
// drawer holds a copy of the entries, and a click must reach the one on display.
QAbstractButton *NavigationShellTest::entry(const QString &label) const
{
    const auto entries = m_shell->findChildren<QAbstractButton *>(QStringLiteral("sidebarEntry"));
    for (QAbstractButton *button : entries)
        if (button->property("entryLabel").toString() == label && button->isVisibleTo(m_window.get()))
            return button;
    return nullptr;
}

void NavigationShellTest::entriesPerRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("permissionFlags"); // a stored row's columns; empty: the role's defaults
    QTest::addColumn<QStringList>("expected");

    // Fourteen labels: Home plus the thirteen sections that everySidebarEntryOpensItsSection
    // counts for an owner. A section added to the sidebar changes both tests.
    const QStringList all{"Home", "Clienti", "Impianti", "Sopralluoghi", "Commesse", "Attività", "Noleggi",
                          "Interventi", "Ticket", "Richiesta materiale", "Chat", "Statistiche", "Calendario",
                          "Documenti"};
    // The full list without Sopralluoghi, Commesse, Attività and Noleggi, which leaves ten. The
    // technician's default below is this list plus Attività.
    const QStringList viewer{"Home", "Clienti", "Impianti", "Interventi", "Ticket", "Richiesta materiale",
                             "Chat", "Statistiche", "Calendario", "Documenti"};
    QTest::newRow("owner") << "owner" << "" << all;
    QTest::newRow("office by default") << "office" << "" << all;
    QTest::newRow("technician by default")
        << "technician" << ""
        << QStringList{"Home", "Clienti", "Impianti", "Attività", "Interventi", "Ticket", "Richiesta materiale",
                       "Chat", "Statistiche", "Calendario", "Documenti"};
    QTest::newRow("viewer by default") << "viewer" << "" << viewer;
    QTest::newRow("unknown role reads as viewer") << "installatore" << "" << viewer;
    // The technician's eleven default entries less four: the three refused columns remove Clienti,
    // Impianti and Documenti, and the chat.view feature removes Chat. Statistiche and Calendario
    // stay while interventions and activities are granted.
    QTest::newRow("interventions and activities only, chat refused")
        << "technician"
        << "can_view_customers = false, can_view_systems = false, can_view_documents = false,"
           " can_view_interventions = true, can_view_activities = true,"
           " feature_permissions = '{\"chat.view\": false}'::jsonb"
        << QStringList{"Home", "Attività", "Interventi", "Ticket", "Richiesta materiale", "Statistiche",
                       "Calendario"};
    // Statistiche and Calendario disappear here although no column names them: they go once all
    // the listed view columns are false. Chat stays because this row leaves feature_permissions
    // alone.
    QTest::newRow("nothing stored as granted")
        << "office"
        << "can_view_customers = false, can_view_systems = false, can_view_documents = false,"
           " can_view_interventions = false, can_view_site_surveys = false, can_view_work_orders = false,"
           " can_view_activities = false, can_view_rental_contracts = false"
        << QStringList{"Home", "Ticket", "Richiesta materiale", "Chat"};
}

void NavigationShellTest::entriesPerRole()
{
    QFETCH(QString, role);
    QFETCH(QString, permissionFlags);
    QFETCH(QStringList, expected);
    // Other roles get a new user for each row, so permissions stored for one row cannot leak into
    // another. The owner is the one the company was created with.
    const TestUser user = role == QLatin1String("owner") ? m_company->owner.user
                                                         : addMember(m_company->id, role, permissionFlags);
    signInAs(user);
    openShell(1300);
    QCOMPARE(visibleEntries(), expected);
}

void NavigationShellTest::layoutByWidth_data()
{
    QTest::addColumn<int>("width");
    // The layout is stored as an int, so the test has to cast layoutMode() the same way before
    // comparing.
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("sidebarWidth"); // 0: no sidebar column
    QTest::addColumn<bool>("topBar");

    using L = PersistentNavigationShell::Layout;
    // The rows stand on both sides of the two thresholds, 760 and 1180. The content width follows
    // from the sidebar column: 760 - 76 = 684, 1180 - 250 = 930, and the whole 759 where there is
    // only a drawer.
    QTest::newRow("759: drawer and top bar") << 759 << int(L::drawer) << 0 << true;
    QTest::newRow("760: icon rail") << 760 << int(L::rail) << 76 << false;
    QTest::newRow("1179: still the rail") << 1179 << int(L::rail) << 76 << false;
    QTest::newRow("1180: full sidebar") << 1180 << int(L::full) << 250 << false;
}

void NavigationShellTest::layoutByWidth()
{
    QFETCH(int, width);
    QFETCH(int, layout);
    QFETCH(int, sidebarWidth);
    QFETCH(bool, topBar);

    signInAs(m_company->owner.user);
    openShell(width);
    QCOMPARE(int(m_shell->layoutMode()), layout);
    auto *column = m_shell->findChild<QWidget *>(QStringLiteral("shellSidebar"));
    // A hidden widget still reports a width, so a hidden column is counted as 0, the value the
    // drawer row expects.
    QCOMPARE(column->isVisibleTo(m_window.get()) ? column->width() : 0, sidebarWidth);
    auto *bar = m_shell->findChild<QWidget *>(QStringLiteral("shellTopBar"));
    QCOMPARE(bar->isVisibleTo(m_window.get()), topBar);
    if (topBar)
        QCOMPARE(bar->height(), PersistentNavigationShell::kTopBarHeight);
    // The content takes the rest of the width.
    QCOMPARE(m_shell->contentArea()->width(), width - sidebarWidth);

    const bool full = layout == int(PersistentNavigationShell::Layout::full);
    // Outside the full layout the label may be absent or merely hidden; the next check accepts
    // both.
    auto *name = m_shell->findChild<QLabel *>(QStringLiteral("sidebarCompanyName"));
    QCOMPARE(name != nullptr && name->isVisibleTo(m_window.get()), full);
    // Only the line breaks are removed before comparing, so a wrap must add a break without
    // swallowing a space: "Rossi \nImpianti" matches "Rossi Impianti", while "Rossi\nImpianti"
    // would not.
    if (full)
        QCOMPARE(name->text().remove(QLatin1Char('\n')), m_company->name); // wrapped, never cut
    // Only wordmarks under the sidebar column count; one elsewhere in the window does not affect
    // the result.
    bool wordmarkInSidebar = false;
    for (auto *wordmark : column->findChildren<MorvaneWordmark *>())
        wordmarkInSidebar = wordmarkInSidebar || wordmark->isVisibleTo(m_window.get());
    QCOMPARE(wordmarkInSidebar, full);
    if (layout == int(PersistentNavigationShell::Layout::rail)) {
        // Icons only; the label is the Italian tooltip.
        QAbstractButton *customers = entry(QStringLiteral("Clienti"));
        QVERIFY(customers);
        QCOMPARE(customers->toolTip(), QStringLiteral("Clienti"));
        QVERIFY(!customers->findChild<QWidget *>(QStringLiteral("sidebarEntryText")));
    }

    // Crossing a threshold while open moves between the forms.
    m_window->resize(width < 760 ? 1200 : 700, 800);
    // From 759 the window grows to 1200 and the full sidebar must appear; from 760, 1179 and 1180
    // it shrinks to 700 and must end with the drawer.
    QTRY_COMPARE(int(m_shell->layoutMode()),
                 int(width < 760 ? PersistentNavigationShell::Layout::full : PersistentNavigationShell::Layout::drawer));
}

void NavigationShellTest::entryOpensPageBesideSidebar()
{
    signInAs(m_company->owner.user);
    openShell(1300);
    QAbstractButton *customers = entry(QStringLiteral("Clienti"));
    QVERIFY(customers);
    QTest::mouseClick(customers, Qt::LeftButton);
    // The page does not have to be there when the click returns, so the current page is polled
    // until it has the expected type; the cast below is valid only after that.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CustomersPage *>(m_navigator->currentPage()), kBackendWaitMs);
    auto *page = static_cast<CustomersPage *>(m_navigator->currentPage());
    QCOMPARE(page->company().id(), m_company->id);
    QVERIFY(m_shell->contentArea()->isAncestorOf(page));
    QVERIFY(page->isVisible());
    QVERIFY(m_shell->findChild<QWidget *>(QStringLiteral("shellSidebar"))->isVisible());
    // The page's left edge is measured in window coordinates: it must start at or beyond the
    // sidebar's full width, not underneath it.
    QVERIFY(page->mapTo(m_window.get(), QPoint(0, 0)).x() >= PersistentNavigationShell::kFullWidth);

    QTest::mouseClick(entry(QStringLiteral("Interventi")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(SectionRegistry::sectionOf(m_navigator->currentPage()), QStringLiteral("interventions"),
                              kBackendWaitMs);
    auto *interventions = qobject_cast<InterventionsPage *>(m_navigator->currentPage());
    QVERIFY(interventions);
    // Not embedded, nothing new, no customer, system or item.
    QVERIFY(!interventions->options().embedded && !interventions->options().openNewOnStart);
    QVERIFY(!interventions->options().customerId && !interventions->options().systemId);
    QVERIFY(!interventions->options().entityId);
    // Home, customers and interventions: a click on an entry puts its page on top of the stack and
    // does not replace the previous section.
    QCOMPARE(m_navigator->depth(), 3);

    // Home differs from the other entries: it opens nothing new but goes back to the first page,
    // so the depth falls from 3 to 1.
    QTest::mouseClick(entry(QStringLiteral("Home")), Qt::LeftButton);
    QTRY_COMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->currentPage()->objectName(), QStringLiteral("homePage"));
}

// Returns every marked label, not just the first. Comparing with a one-element list therefore also
// proves that no second entry is marked.
QStringList NavigationShellTest::markedEntries() const
{
    QStringList labels;
    const auto entries = m_shell->findChildren<QAbstractButton *>(QStringLiteral("sidebarEntry"));
    for (QAbstractButton *button : entries)
        if (button->isVisibleTo(m_window.get()) && button->property("current").toBool())
            labels.append(button->property("entryLabel").toString());
    return labels;
}

void NavigationShellTest::sidebarMarksTheCurrentSection_data()
{
    QTest::addColumn<int>("width");
    // The test later resizes to the other of these two widths, so both rows cover a change of
    // sidebar, in opposite directions.
    QTest::newRow("full") << 1300;
    QTest::newRow("rail") << 1000;
}

// The mark follows the page on top, whoever opened it, and survives a rebuilt sidebar.
void NavigationShellTest::sidebarMarksTheCurrentSection()
{
    QFETCH(int, width);
    signInAs(m_company->owner.user);
    openShell(width);
    QCOMPARE(markedEntries(), QStringList{QStringLiteral("Home")});
    QTest::mouseClick(entry(QStringLiteral("Clienti")), Qt::LeftButton);
    QTRY_COMPARE(markedEntries(), QStringList{QStringLiteral("Clienti")});
    // A page opened from within the section keeps the section marked.
    m_navigator->push(new QLabel(QStringLiteral("Dettaglio")));
    // Compared without waiting: the mark has to be right as soon as push returns. The plain label
    // belongs to no section, so the mark must come from the customers page beneath it.
    QCOMPARE(markedEntries(), QStringList{QStringLiteral("Clienti")});
    // Opened through the registry and not through a sidebar click, which shows that the mark
    // depends on the page and not on the button pressed.
    m_navigator->push(SectionRegistry::instance().create(QStringLiteral("interventions"), *m_shell->company()));
    QCOMPARE(markedEntries(), QStringList{QStringLiteral("Interventi")});
    m_window->resize(width == 1300 ? 1000 : 1300, 800); // the other sidebar is built
    QTRY_COMPARE(markedEntries(), QStringList{QStringLiteral("Interventi")});
    // The stack is home, customers, label, interventions. Two pops remove the last two and bring
    // the customers page back on top.
    m_navigator->pop();
    m_navigator->pop();
    QCOMPARE(markedEntries(), QStringList{QStringLiteral("Clienti")});
    m_navigator->popToFirst();
    QCOMPARE(markedEntries(), QStringList{QStringLiteral("Home")});
}

void NavigationShellTest::sidebarLabelsWholeInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"it", "en", "fr", "de"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

// The full sidebar's width is fixed: every section name must fit it whole in every language, not end in "…".
void NavigationShellTest::sidebarLabelsWholeInEachLanguage()
{
    QFETCH(QString, language);
    AppLocaleController locale(QStringLiteral("it"));
    AppLocaleScope scope(&locale);
    // Declared after the locale and its scope, so it runs before they are destroyed, also when a
    // failed check returns early. Leaving the window to cleanup would let translated widgets
    // outlive the controller they were built under.
    const auto restore = qScopeGuard([this] { m_window.reset(); });
    // The language is set before the window is built, so the labels are measured in the row's
    // language and not in the controller's initial Italian.
    awaitTask(locale.setLocale(language));
    signInAs(m_company->owner.user);
    openShell(1300);
    QStringList cut;
    int shown = 0;
    for (Text *text : m_shell->findChildren<Text *>(QStringLiteral("sidebarEntryText"))) {
        if (!text->isVisibleTo(m_window.get()))
            continue; // the drawer's copy, not laid out
        ++shown;
        // The text's natural width in its own font is compared with the room it has: a label
        // needing 180 pixels in a rectangle of 170 is reported.
        if (QFontMetrics(text->font()).horizontalAdvance(text->text()) > text->contentsRect().width())
            cut.append(text->text());
    }
    // Without this check a renamed object would leave the loop with nothing to measure, and the
    // test would pass empty. The owner has fourteen entries, so more than ten leaves some room.
    QVERIFY(shown > 10);
    // Cut labels are collected first, so one failure names all of them for the language.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
}

// At 1000 pixels, in a window too low for every entry, the rail scrolls without narrowing its entries.
void NavigationShellTest::railKeepsItsIconsBesideTheScrollBar()
{
    signInAs(m_company->owner.user);
    // Applied to the whole application here, in addition to the window's own theme from openShell,
    // so it has to be undone at the end of the test.
    MorvaneTheme::dark().applyToApplication();
    openShell(1000);
    m_window->resize(1000, 420);
    // A resize rebuilds the sidebar: the old one is hidden at once and deleted on a later turn.
    const auto shownScroll = [this]() -> QScrollArea * {
        for (QScrollArea *scroll : m_shell->findChildren<QScrollArea *>(QStringLiteral("sidebarScroll")))
            if (scroll->isVisible())
                return scroll;
        return nullptr;
    };
    // The scroll area is looked up again on each poll, because the one found a moment ago may
    // belong to the sidebar being replaced. It is kept in a variable only after its scroll bar
    // shows.
    QTRY_VERIFY(shownScroll() && shownScroll()->verticalScrollBar()->isVisible());
    QScrollArea *scroll = shownScroll();
    const QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY(bar->width() <= 8);
    // The bar sits in a container of its own: compared in the scroll area's coordinates.
    const QRect barArea(bar->mapTo(scroll, QPoint(0, 0)), bar->size());
    for (QAbstractButton *button : m_shell->findChildren<QAbstractButton *>(QStringLiteral("sidebarEntry"))) {
        if (!button->isVisibleTo(m_window.get()))
            continue;
        const QString label = button->property("entryLabel").toString();
        // The rail is 76 pixels wide, so an entry of at least 56 leaves no more than 20 for the
        // margins and the bar together.
        QVERIFY2(button->width() >= 56, qPrintable(label));
        const QWidget *icon = button->findChild<QWidget *>(QStringLiteral("sidebarEntryIcon"));
        QVERIFY(button->rect().contains(icon->geometry()));
        const QRect entryArea(button->mapTo(scroll, QPoint(0, 0)), button->size());
        // QRect::right() is the last pixel inside the rectangle, so a strict comparison is enough:
        // an entry at x = 6 and 56 wide ends at 61, and a bar starting at 62 passes while one at
        // 61 overlaps.
        QVERIFY2(entryArea.right() < barArea.left(),
                 qPrintable(QStringLiteral("%1 ends at %2, the bar starts at %3").arg(label).arg(entryArea.right()).arg(barArea.left())));
    }
    saveScreenshot(m_window.get(), QStringLiteral("rail_scrolling"));
    // The application's palette and style sheet survive the window, so they are reset here for the
    // tests that follow.
    QApplication::setPalette(QPalette());
    qApp->setStyleSheet(QString());
}

// The sidebar is the registry's: the same entries in the same order, each opening its section.
void NavigationShellTest::everySidebarEntryOpensItsSection()
{
    signInAs(m_company->owner.user);
    openShell(1300);
    QVERIFY(m_shell->sessionContext());
    // The expected entries come from the registry for the shell's own session context, so labels
    // and order are not repeated here; the fixed count below catches a section missing from both
    // sides.
    const QList<const SectionEntry *> sections = SectionRegistry::instance().sidebarEntries(*m_shell->sessionContext());
    QStringList labels{QStringLiteral("Home")};
    for (const SectionEntry *section : sections)
        labels.append(section->label);
    QCOMPARE(visibleEntries(), labels);
    QCOMPARE(sections.size(), 13); // every section an owner may open from the sidebar
    for (const SectionEntry *section : sections) {
        QTest::mouseClick(entry(section->label), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(SectionRegistry::sectionOf(m_navigator->currentPage()), section->key, kBackendWaitMs);
        QVERIFY(m_shell->contentArea()->isAncestorOf(m_navigator->currentPage()));
        // Every section can be left the way it was reached: its title bar's back arrow.
        QWidget *page = m_navigator->currentPage();
        // A page may hold more than one button of this name, so the visible one is sought. The
        // search is repeated while waiting, since the title bar may appear only after the page has
        // loaded.
        const auto visibleBack = [page]() -> QToolButton * {
            for (QToolButton *button : page->findChildren<QToolButton *>(QStringLiteral("sectionBackButton")))
                if (button->isVisible())
                    return button;
            return nullptr;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(visibleBack(), qPrintable(section->key), kBackendWaitMs);
        QTest::mouseClick(visibleBack(), Qt::LeftButton);
        // Back at depth 1 the next round starts from the home page again, so the sections do not
        // pile up on the stack.
        QTRY_COMPARE(m_navigator->depth(), 1);
    }
}

void NavigationShellTest::drawerClosesBeforePageOpens()
{
    signInAs(m_company->owner.user);
    openShell(600);
    QVERIFY(visibleEntries().isEmpty()); // the entries wait in the closed drawer
    // Opens the drawer, which makes its entries visible, so that entry() can find Interventi
    // below.
    QTest::mouseClick(m_shell->findChild<QToolButton *>(QStringLiteral("shellMenuButton")), Qt::LeftButton);
    QVERIFY(m_shell->isDrawerOpen());
    auto *drawer = m_shell->findChild<QWidget *>(QStringLiteral("shellDrawer"));
    QCOMPARE(drawer->width(), PersistentNavigationShell::kDrawerWidth);
    QVERIFY(drawer->findChild<QWidget *>(QStringLiteral("sidebarFull")));

    QTest::mouseClick(entry(QStringLiteral("Interventi")), Qt::LeftButton);
    // mouseClick delivers its events directly and these checks do not turn the event loop, so they
    // see the state right after the click: the drawer already closed, the page not yet pushed.
    QVERIFY(!m_shell->isDrawerOpen());
    QCOMPARE(m_navigator->depth(), 1); // not yet: after the next frame
    QTRY_COMPARE_WITH_TIMEOUT(SectionRegistry::sectionOf(m_navigator->currentPage()), QStringLiteral("interventions"),
                              kBackendWaitMs);
    QVERIFY(m_shell->findChild<QWidget *>(QStringLiteral("shellTopBar"))->isVisible());
}

void NavigationShellTest::memberWithoutCompanyGetsNoShell()
{
    // A user straight from createUser has no row in company_members, so the shell finishes loading
    // without a company.
    signInAs(m_backend->createUser());
    openShell(1300, false);
    QVERIFY(!m_shell->company());
    QCOMPARE(m_shell->layoutMode(), PersistentNavigationShell::Layout::bare);
    QVERIFY(visibleEntries().isEmpty());
    QVERIFY(!m_shell->findChild<QWidget *>(QStringLiteral("shellTopBar"))->isVisible());
    // With neither sidebar nor top bar the navigator gets the full window width.
    QCOMPARE(m_navigator->width(), 1300);
}

void NavigationShellTest::reloadShowsProgressAndKeepsEntries()
{
    signInAs(m_company->owner.user);
    openShell(1300);
    const QStringList before = visibleEntries();
    m_shell->loadNavigationData();
    // Checked before the event loop turns again, so no reply can have arrived: loading must be
    // flagged within the call itself.
    QVERIFY(m_shell->isLoading());
    auto *progress = m_shell->findChild<QProgressBar *>(QStringLiteral("sidebarProgress"));
    QVERIFY(progress && progress->isVisibleTo(m_window.get()));
    QCOMPARE(progress->height(), 2);
    // The entries of the previous load must stay in place while the new one runs; a sidebar
    // emptied during a reload would fail here.
    QCOMPARE(visibleEntries(), before);
    QTRY_VERIFY_WITH_TIMEOUT(!m_shell->isLoading(), kBackendWaitMs);
    // The bar has to be gone from the widget tree, not just hidden, since findChild also returns
    // hidden widgets.
    QVERIFY(!m_shell->findChild<QProgressBar *>(QStringLiteral("sidebarProgress")));
    QCOMPARE(visibleEntries(), before);
}

void NavigationShellTest::helpAndSupportByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("support");
    QTest::newRow("owner") << "owner" << true;
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("technician") << "technician" << false;
    QTest::newRow("office") << "office" << false;
}

void NavigationShellTest::helpAndSupportByRole()
{
    QFETCH(QString, role);
    QFETCH(bool, support);
    // The company comes with an owner, an admin and a technician; only the office member has to be
    // added.
    const TestUser user = role == QLatin1String("owner")        ? m_company->owner.user
                        : role == QLatin1String("admin")        ? m_company->admin.user
                        : role == QLatin1String("technician")   ? m_company->technician.user
                                                                : addMember(m_company->id, role);
    signInAs(user);
    openShell(1300);
    // A page below the shell reads the scope the shell filled.
    QWidget *home = m_navigator->currentPage();
    QStringList values;
    for (const SectionHelpMenuItem &item : SectionHelpScope::menu(home))
        values.append(item.value);
    // The list is compared in order: help comes first for each role, and support follows only for
    // owner and admin.
    QStringList expected{SectionHelpScope::kHelpValue};
    if (support)
        expected.append(SectionHelpScope::kSupportValue);
    QCOMPARE(values, expected);
    if (support) {
        QVERIFY(SectionHelpScope::handle(home, SectionHelpScope::kSupportValue));
        QTRY_COMPARE_WITH_TIMEOUT(SectionRegistry::sectionOf(m_navigator->currentPage()),
                                  QStringLiteral("support_access"), kBackendWaitMs);
        const auto *page = qobject_cast<SupportAccessPage *>(m_navigator->currentPage());
        QVERIFY(page);
        QCOMPARE(page->company().id(), m_company->id);
        QCOMPARE(page->isAdministrator(), true);
    }
}

void NavigationShellTest::documentationThatCannotOpenSaysSo()
{
    signInAs(m_company->technician.user);
    openShell(1300);
    // The launcher is shared by the whole run, so launches recorded by earlier tests are dropped
    // before counting.
    m_launcher->launched.clear();
    m_launcher->opens = false;
    QVERIFY(SectionHelpScope::handle(m_navigator->currentPage(), SectionHelpScope::kHelpValue));
    MessageHost *host = MessageHost::of(m_navigator);
    // The message names only the host of the documentation address, so the expected text is built
    // from documentationUrl() and follows it if it changes.
    QTRY_COMPARE(host->visibleTexts(),
                 QStringList{QStringLiteral("Impossibile aprire i manuali. Visita ")
                             + PersistentNavigationShell::documentationUrl().host() + QLatin1Char('.')});
    // The failed attempt is recorded too, so the count is 1 here and 2 after the successful one
    // below.
    QCOMPARE(m_launcher->launched.size(), 1);
    QCOMPARE(m_launcher->launched.first().scheme(), QStringLiteral("https"));
    // Removes the first message; otherwise the check that a successful launch shows none would
    // find this one.
    host->removeAll();

    m_launcher->opens = true;
    QVERIFY(SectionHelpScope::handle(m_navigator->currentPage(), SectionHelpScope::kHelpValue));
    QTRY_COMPARE(m_launcher->launched.size(), 2);
    // The absence of a message cannot be polled for: an empty list would pass at once. The wait
    // gives a wrong message time to appear.
    QTest::qWait(50);
    QVERIFY(host->visibleTexts().isEmpty());
    m_launcher->opens = true;
}

void NavigationShellTest::screenshots()
{
    signInAs(m_company->owner.user);
    // One width for each form: 600 the drawer, 900 the rail, 1300 the full sidebar. The last
    // window stays open and serves the placeholder pictures below.
    for (const int width : {600, 900, 1300}) {
        openShell(width);
        if (width == 600)
            m_shell->openDrawer();
        QTest::qWait(50);
        QCOMPARE(m_shell->isDrawerOpen(), width == 600);
        QCOMPARE(m_shell->layoutMode() == PersistentNavigationShell::Layout::drawer, width == 600);
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("navigation_shell_%1").arg(width)));
    }
    // A section still to be built, beside the sidebar, in both themes: the test lends one
    // sidebar entry a placeholder page for the pictures and gives the entry back afterwards.
    SectionRegistry &registry = SectionRegistry::instance();
    // A copy, not a reference: the entry in the registry is about to be replaced, and the original
    // factory is needed to put it back.
    const SectionEntry original = *registry.find(QStringLiteral("calendar"));
    SectionEntry lent = original;
    lent.factory = [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
        return new PlaceholderPage(QStringLiteral("calendar"), QStringLiteral("Calendario"), context, request);
    };
    registry.add(lent);
    QTest::mouseClick(entry(QStringLiteral("Calendario")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(SectionRegistry::sectionOf(m_navigator->currentPage()), QStringLiteral("calendar"),
                              kBackendWaitMs);
    auto *placeholder = qobject_cast<PlaceholderPage *>(m_navigator->currentPage());
    // The entry is given back before the QVERIFY, which leaves the test on failure, so a page of
    // the wrong type does not keep the placeholder in the registry. The page already built is not
    // affected.
    registry.add(original);
    QVERIFY(placeholder && placeholder->isVisible());
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("placeholder_dark")));
    // The theme is changed on the open window, so both pictures show the same page.
    MorvaneTheme::light().applyTo(m_window.get());
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("placeholder_light")));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included here, after the class.
MORVANE_TEST_MAIN(NavigationShellTest)
#include "navigation_shell_test.moc"
