/*
 * Runs the operators' console: it starts the backend reads, keeps their results in one shared
 * ConsoleState and redraws the tabs that show them. The tabs hold a reference to that state and
 * call back through the actions wired in the constructor. Each load names the tabs it affects as a
 * bit mask for rebuild(); drawStaleTabs() then draws only the tab in sight and leaves the others
 * until they are selected. While the support requests are loading or have failed, rebuild() shows
 * those states and draws no tab.
 */
#include "pages/platform/developer_console_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/platform/console_dashboard_page.h"
#include "pages/platform/console_diagnostics_page.h"
#include "pages/platform/console_log_page.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_release_page.h"
#include "pages/platform/console_support_page.h"
#include "pages/platform/console_system_page.h"
#include "pages/platform/developer_server_management_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/platform/app_update_service.h"
#include "services/platform/platform_access_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/brand/morvane_theme_icon_button.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>


namespace {

// What a tab's action gives once the console is gone.
QCoro::Task<> nothingToDo()
{
    co_return;
}

} // namespace

// Members are initialised in the order the header declares them, so m_client is bound before the
// services and m_state that are built from it. It is a reference: a client passed in must outlive
// the page.
DeveloperConsolePage::DeveloperConsolePage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : LoadingPage(Company(QString(), QString(), QString()), {}, parent)
    , m_client(client ? *client : BackendClient::instance())
    , m_platform(std::make_shared<PlatformAccessService>(m_client, BackendConfigurationService()))
    , m_updates(std::make_shared<AppUpdateService>(m_client))
    , m_state(m_client)
{
    setObjectName(QStringLiteral("DeveloperConsolePage"));
    m_scope.keep(m_platform);
    m_scope.keep(m_updates);
    m_state.user = context.user();
    // The tabs ask through the state; nothing runs once the console is gone.
    const auto self = m_scope.self(this);
    // Wraps a page method as an action. The guarded pointer is tested when the action is called,
    // not while its coroutine runs, so accept() and revoke() test again after their own waits.
    const auto ask = [self](auto run) {
        return [self, run](auto... arguments) -> QCoro::Task<> {
            if (!self)
                return nothingToDo();
            return run(self.data(), std::move(arguments)...);
        };
    };
    ConsoleState::Actions &actions = m_state.actions;
    actions.accept = ask([](DeveloperConsolePage *page, QString id) { return page->accept(std::move(id)); });
    actions.revoke = ask([](DeveloperConsolePage *page, QString id) { return page->revoke(std::move(id)); });
    actions.checkDeveloperRelease = ask([](DeveloperConsolePage *page) { return page->checkDeveloperRelease(); });
    actions.loadDiagnostics = ask([](DeveloperConsolePage *page) { return page->loadDiagnostics(); });
    actions.loadPlatformLogs = ask([](DeveloperConsolePage *page) { return page->loadPlatformLogs(); });
    // These two are called without a page object, so they need no guard.
    actions.buildRowList = &LoadingPage::buildRowList;
    actions.placeRow = &LoadingPage::placeRow;
    // The account's own data may change while the context lives (a context made for the page alone
    // ends with its factory).
    connect(&context, &SessionContext::changed, this, [this, session = &context] {
        // The connection ends with either the context or the page, so neither captured pointer is
        // used after its object is gone. Only the System tab is marked here.
        m_state.user = session->user();
        rebuild(Tab::System);
    });
    start();
    // QCoro tasks start running when called, so these go on although the returned tasks are
    // dropped. None waits for another; each redraws its own tabs as it lands.
    checkDeveloperRelease();
    loadDiagnostics();
    loadClientDiagnostics();
    loadPlatformLogs();
    checkRole();
}

QWidget *DeveloperConsolePage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QStringLiteral("Morvane • Developer Console"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("consoleTitle"));
    QWidget *topBar = sectionTopBar(title, body);
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    const auto self = m_scope.self(this);
    m_toolbar->setActions(
        // Made each time the menu opens; drawn in the menu's ink (the top bar's light ink would
        // reach it through the style sheet).
        {SectionAction::control([self]() -> QWidget * {
             return new MorvaneThemeIconButton(MorvaneTheme::forMode(MorvaneTheme::modeAt(self)).onSurface);
         }),
         SectionAction::iconButton(SectionIcon::Refresh, translateUiLiteral(QStringLiteral("Aggiorna console")),
                                   [self] {
                                       if (self)
                                           self->refreshAll();
                                   }),
         // Named as the toolbar's own sign-out, so the menu holds one "Esci" (this one).
         SectionAction::iconButton(SectionIcon::Logout, QStringLiteral("Esci"), [] {
             // Signing out leads back to the sign-in page through the authentication state.
             SessionContext::signOutThisDevice();
         })});
    outer->addWidget(topBar);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("consoleTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->tabBar()->setUsesScrollButtons(true);
    // The tab labels stand as written.
    m_supportTab = new ConsoleSupportPage(m_state);
    m_logTab = new ConsoleLogPage(m_state);
    // The order here is the order on screen and must match the labels below. Index 0 is also the
    // tab that Home returns to. The server page has the mask 0, as the console never draws it.
    const QList<std::pair<QWidget *, Tab>> pages{
        {new ConsoleDashboardPage(m_state), Tab::Dashboard},
        {m_supportTab, Tab::Support},
        {new ConsoleDiagnosticsPage(m_state), Tab::Diagnostics},
        {new ConsoleReleasePage(m_state), Tab::Releases},
        {new DeveloperServerManagementPage(nullptr, &m_client), Tab(0)},
        {new ConsoleSystemPage(m_state), Tab::System},
        {m_logTab, Tab::Logs}};
    const QStringList labels{QStringLiteral("Dashboard"), QStringLiteral("Assistenza"), QStringLiteral("Diagnostica"),
                             QStringLiteral("Release"),   QStringLiteral("Server"),     QStringLiteral("Sistema"),
                             QStringLiteral("Log")};
    for (int index = 0; index < pages.size(); ++index) {
        // The cast is unchecked, so a page with a mask other than 0 must be a ConsoleTab. Entries
        // are appended in step with addTab() because drawStaleTabs() looks them up by the tab
        // widget's current index.
        const auto &[page, shows] = pages.at(index);
        m_tabs->addTab(page, labels.at(index));
        m_tabPages.append({shows ? static_cast<ConsoleTab *>(page) : nullptr, shows});
    }
    outer->addWidget(buildStates(m_tabs, body), 1);
    // Selecting a tab draws it if a load marked it while it was out of sight. Before the first
    // rebuild() there is nothing to draw, hence the test.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabsBuilt)
            drawStaleTabs();
    });
    return body;
}

QWidget *DeveloperConsolePage::buildProgress(QWidget *parent)
{
    auto *progress = new QWidget(parent);
    auto *progressLayout = new QHBoxLayout(progress);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("consoleProgress"));
    // An empty range makes the bar show activity without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    progressLayout->addStretch(1);
    progressLayout->addWidget(bar);
    progressLayout->addStretch(1);
    return progress;
}

DeveloperConsolePage::~DeveloperConsolePage() = default;

CardListView *DeveloperConsolePage::requestList() const
{
    // Null until buildBody() has made the tab.
    return m_supportTab ? m_supportTab->list() : nullptr;
}

CardListView *DeveloperConsolePage::logList() const
{
    return m_logTab ? m_logTab->list() : nullptr;
}

int DeveloperConsolePage::contentWidth() const
{
    // Leaves 32 pixels beside the column and stays between 0 and kRowColumnWidth: a page 20 wide
    // gives 0 rather than -12.
    return qMin(kRowColumnWidth, qMax(0, width() - 32));
}

QCoro::Task<LoadingPage::Apply> DeveloperConsolePage::read(std::optional<MemberPermission>)
{
    // The result is not stored here but in the returned closure, which moves the list into the
    // state and so is meant to run once. The rights are not used.
    auto reading = m_platform->loadSupportRequests();
    QList<SupportAccessRequest> requests = co_await std::move(reading);
    co_return [this, requests = std::move(requests)]() mutable { m_state.requests = std::move(requests); };
}

void DeveloperConsolePage::refresh()
{
    // The requests feed the Support list and the Dashboard, so a new list leaves the other tabs as
    // they are.
    rebuild(Tab::Dashboard | Tab::Support);
}

QCoro::Task<> DeveloperConsolePage::checkDeveloperRelease()
{
    // This copy lives in the coroutine's frame and keeps the service alive until the check ends,
    // even if the page has gone. The other loads below do the same.
    const std::shared_ptr<AppUpdateService> service = m_updates;
    auto loading = loadPart(
        m_state.releasePart,
        [this, service]() -> QCoro::Task<Apply> {
            auto checking = service->check();
            AppUpdateCheck found = co_await std::move(checking);
            co_return [this, found = std::move(found)]() mutable { m_state.updateCheck = std::move(found); };
        },
        [this] { rebuild(Tab::Dashboard | Tab::Releases | Tab::System); });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::loadDiagnostics()
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_state.diagnosticsPart,
        [this, service]() -> QCoro::Task<Apply> {
            auto reading = service->loadPlatformDiagnostics();
            DeveloperPlatformDiagnostics diagnostics = co_await std::move(reading);
            co_return [this, diagnostics = std::move(diagnostics)]() mutable {
                m_state.diagnostics = std::move(diagnostics);
            };
        },
        [this] { rebuild(Tab::Dashboard | Tab::Diagnostics | Tab::System); });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::loadClientDiagnostics()
{
    // Unlike the platform diagnostics, these do not mark the Dashboard.
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_state.clientPart,
        [this, service]() -> QCoro::Task<Apply> {
            auto reading = service->loadClientDiagnostics();
            DeveloperClientDiagnostics diagnostics = co_await std::move(reading);
            co_return [this, diagnostics = std::move(diagnostics)]() mutable {
                m_state.clientDiagnostics = std::move(diagnostics);
            };
        },
        [this] {
            // Nothing shows that it runs: the tabs are drawn once it ended.
            if (!m_state.clientPart.isLoading())
                rebuild(Tab::Diagnostics | Tab::System);
        });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::loadPlatformLogs()
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_state.logsPart,
        [this, service]() -> QCoro::Task<Apply> {
            auto reading = service->loadPlatformLogs();
            QList<DeveloperPlatformLog> logs = co_await std::move(reading);
            co_return [this, logs = std::move(logs)]() mutable { m_state.logs = std::move(logs); };
        },
        [this] { rebuild(Tab::Logs); });
    co_await std::move(loading);
}

// "Ruolo piattaforma" says what the backend answers, not what the console assumes.
QCoro::Task<> DeveloperConsolePage::checkRole()
{
    // Loaded as a part of its own, so a slow or failed answer does not hold back the requests or
    // the figures.
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_state.rolePart,
        [this, service]() -> QCoro::Task<Apply> {
            auto asking = service->isDeveloper();
            const bool developer = co_await std::move(asking);
            co_return [this, developer] { m_state.isDeveloper = developer; };
        },
        [this] {
            // Skips the call made while the answer is still awaited, so the Dashboard is redrawn
            // only for the outcome.
            if (!m_state.rolePart.isLoading())
                rebuild(Tab::Dashboard);
        });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::refreshAll()
{
    // All six loads are started before the first wait. Awaiting each call in turn would run them
    // one after another: loads of 2 and 3 seconds would take 5 instead of about 3. After the first
    // wait only the local tasks are used, not the page.
    auto requests = loadRequests();
    auto release = checkDeveloperRelease();
    auto diagnostics = loadDiagnostics();
    auto client = loadClientDiagnostics();
    auto logs = loadPlatformLogs();
    auto role = checkRole();
    co_await std::move(requests);
    co_await std::move(release);
    co_await std::move(diagnostics);
    co_await std::move(client);
    co_await std::move(logs);
    co_await std::move(role);
}

QCoro::Task<> DeveloperConsolePage::accept(QString requestId)
{
    // The page may be destroyed during the wait, so its members are used afterwards only once this
    // pointer has been tested. The id is taken by value because the coroutine can outlast its
    // caller's string.
    const auto self = m_scope.self(this);
    bool accepted = false;
    try {
        auto accepting = m_platform->acceptRequest(requestId);
        co_await std::move(accepting);
        // Reached only when the call did not throw; the flag decides how much reloadAfterChange()
        // reads again.
        accepted = true;
    } catch (const std::exception &error) {
        // Said, then the list read again: it may have changed meanwhile.
        if (!self)
            co_return;
        // Without a message host the failure is not shown, but the list is still read again.
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Accettazione non riuscita: "), failureMessage(error)));
    }
    if (self)
        co_await reloadAfterChange(accepted);
}

QCoro::Task<> DeveloperConsolePage::revoke(QString requestId)
{
    // Follows accept() step by step, including the reload after a failure, with its own service
    // call and message.
    const auto self = m_scope.self(this);
    bool revoked = false;
    try {
        auto revoking = m_platform->revokeAccess(requestId);
        co_await std::move(revoking);
        revoked = true;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Revoca non riuscita: "), failureMessage(error)));
    }
    if (self)
        co_await reloadAfterChange(revoked);
}

// A request accepted or revoked changes the platform's figures and writes to its log as well: the
// Diagnostics and Log tabs are read again with the list, not left stale until their own refresh.
QCoro::Task<> DeveloperConsolePage::reloadAfterChange(bool changed)
{
    // The list is read again in both cases. With a change, the figures and the log start before
    // the first wait, so the three run side by side and the page is not touched after it.
    auto requests = load();
    if (!changed) {
        co_await std::move(requests);
        co_return;
    }
    auto diagnostics = loadDiagnostics();
    auto logs = loadPlatformLogs();
    co_await std::move(requests);
    co_await std::move(diagnostics);
    co_await std::move(logs);
}

void DeveloperConsolePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a different column count needs the tabs drawn again; other width changes are left to
    // the layouts.
    if (console_parts::columnsFor(contentWidth(), true) != m_builtColumns)
        rebuild();
}

void DeveloperConsolePage::showEvent(QShowEvent *event)
{
    LoadingPage::showEvent(event);
    // The console is the operator's first page: Home is its opening tab.
    Navigator::followHome(this, m_homeNavigator, [this] {
        // Home can be pressed before the body exists, so the tab widget is tested first.
        if (m_tabs)
            m_tabs->setCurrentIndex(0);
    });
}

void DeveloperConsolePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tabs' icons and status colours are drawn for a theme: a new one draws them again.
    if (event->type() == QEvent::PaletteChange && m_tabsBuilt)
        rebuild(Tab::All);
}

void DeveloperConsolePage::rebuild(Tabs tabs)
{
    if (isLoading() || error()) {
        // Forgetting the build on an error makes the next successful load draw every tab. A plain
        // reload keeps the flag.
        if (error())
            m_tabsBuilt = false;
        showStates();
        return;
    }
    // A load redraws only the tabs that show what it read; the first showing of the tabs, a new
    // column count or a way back from the refusal draws them all. A tab out of sight is drawn
    // when it is selected: the loads land one by one, and each would draw it again meanwhile.
    if (!m_tabsBuilt || console_parts::columnsFor(contentWidth(), true) != m_builtColumns)
        tabs = Tab::All;
    // Kept so that resizeEvent() and the next call can tell whether the grids still fit.
    m_builtColumns = console_parts::columnsFor(contentWidth(), true);
    m_tabsBuilt = true;
    // Marks add up until each tab is drawn. If the log (32) lands while the Dashboard (1) is in
    // sight, 32 & 1 is 0 and nothing is drawn; selecting the Log tab later finds 32 & 32, draws it
    // and clears the bit.
    m_staleTabs |= tabs;
    drawStaleTabs();
    showStates();
}

void DeveloperConsolePage::drawStaleTabs()
{
    // The index is -1 when no tab is current.
    const int index = m_tabs->currentIndex();
    if (index < 0 || index >= m_tabPages.size())
        return;
    const auto &[tab, shows] = m_tabPages.at(index);
    if (!tab || !(m_staleTabs & shows))
        return;
    // Clears this tab's bits alone: 33 with the Dashboard drawn leaves 32 for the log. They go
    // before draw(), so a mark set during the drawing is kept.
    m_staleTabs &= ~Tabs(shows);
    // Set before drawing because the tab's columns() reads the width from the state.
    m_state.contentWidth = contentWidth();
    tab->draw();
}

QWidget *DeveloperConsolePage::buildFailure(QWidget *parent)
{
    // Only an empty holder is made here; showFailure() fills it and relies on it and its layout
    // existing.
    m_errorHolder = new QWidget(parent);
    new QVBoxLayout(m_errorHolder);
    return m_errorHolder;
}

void DeveloperConsolePage::showFailure(const QString &text)
{
    // Drawn anew for each failure, in the theme of the moment.
    QLayout *holderLayout = m_errorHolder->layout();
    // takeAt() passes on the layout item, which is deleted at once and does not own its widget.
    // The widget goes later, because the failure may follow from a click on the retry button it
    // contains.
    while (QLayoutItem *item = holderLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    holderLayout->addWidget(errorCard(text));
}

QWidget *DeveloperConsolePage::errorCard(const QString &text)
{
    QFrame *card = cardFrame(QStringLiteral("consoleError"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(QStringLiteral("error"), errorTextColor(MorvaneTheme::modeAt(this)), 40, card), 0,
                      Qt::AlignHCenter);
    auto *heading = new Text(QStringLiteral("Console non disponibile"), textStyleOf(20, QFont::Bold), Qt::AlignCenter);
    layout->addWidget(heading);
    Text *message = Text::plain(text, textStyleOf(13), Qt::AlignCenter);
    message->setObjectName(QStringLiteral("consoleErrorText"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *retry = new QPushButton(QIcon(iconPixmap(QStringLiteral("sync"), palette().color(QPalette::ButtonText), 18)),
                                  translateUiLiteral(QStringLiteral("Riprova")));
    retry->setObjectName(QStringLiteral("consoleRetry"));
    // Retries the support requests alone. On success the tabs are all drawn again, as the error
    // had cleared m_tabsBuilt.
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    auto *holder = new QWidget;
    auto *centred = new QHBoxLayout(holder);
    centred->addStretch(1);
    card->setMaximumWidth(560);
    // The stretches 1, 10 and 1 centre the card: 600 pixels give it about 500, while at 1200 it
    // stops at 560 and the sides share the rest.
    centred->addWidget(card, 10);
    centred->addStretch(1);
    return holder;
}
