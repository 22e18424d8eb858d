#include "pages/platform/developer_console_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/platform/running_version.h"
#include "models/support/support_fields.h"
#include "pages/dialog_parts.h"
#include "pages/platform/developer_release_management_page.h"
#include "pages/platform/developer_server_management_page.h"
#include "pages/platform/developer_support_session_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/platform/app_update_service.h"
#include "services/platform/platform_access_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/brand/morvane_theme_icon_button.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kConsoleMaxWidth = LoadingPage::kRowColumnWidth;
constexpr int kGap = 12;
constexpr int kSupportTab = 1;
constexpr int kServerTab = 4;
constexpr int kLogTab = 6;
constexpr int kDetailLabelWidth = 130;

// Readable on the card of either theme.
QColor okColor(ThemeMode mode)
{
    return mode == ThemeMode::Dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32);
}

Text *composed(const QString &literal, const QString &data, const TextStyle &style)
{
    auto *text = new Text(QString(), style);
    text->setText(literal, data);
    text->setWordWrap(true);
    return text;
}

QString localTime(const std::optional<QDateTime> &time)
{
    return time ? support_fields::localTimeText(time->toUTC().toString(Qt::ISODateWithMs)) : QString();
}

} // namespace

DeveloperConsolePage::DeveloperConsolePage(QWidget *parent, BackendClient *client)
    : LoadingPage(Company(QString(), QString(), QString()), {}, parent)
    , m_client(client ? *client : BackendClient::instance())
    , m_platform(std::make_shared<PlatformAccessService>(m_client, BackendConfigurationService()))
    , m_updates(std::make_shared<AppUpdateService>(m_client))
{
    setObjectName(QStringLiteral("DeveloperConsolePage"));
    start();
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
    const QPointer<DeveloperConsolePage> self(this);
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
         SectionAction::iconButton(SectionIcon::Logout, translateUiLiteral(QStringLiteral("Esci")), [] {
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
    const QStringList labels{QStringLiteral("Dashboard"), QStringLiteral("Assistenza"), QStringLiteral("Diagnostica"),
                             QStringLiteral("Release"),   QStringLiteral("Server"),     QStringLiteral("Sistema"),
                             QStringLiteral("Log")};
    for (int index = 0; index < labels.size(); ++index) {
        if (index == kServerTab) {
            m_tabs->addTab(new DeveloperServerManagementPage(nullptr, &m_client), labels.at(index));
            m_tabAreas.append(nullptr);
            continue;
        }
        if (index == kSupportTab) {
            m_requestModel = std::make_unique<CardListModel>();
            m_requestList = buildRowList(m_requestModel.get(), QStringLiteral("consoleTab1"),
                                         [this](int row, QWidget *parent) { return supportRow(row, parent); }, nullptr);
            m_tabs->addTab(m_requestList, labels.at(index));
            m_tabAreas.append(nullptr);
            continue;
        }
        if (index == kLogTab) {
            m_logModel = std::make_unique<CardListModel>();
            m_logList = buildRowList(m_logModel.get(), QStringLiteral("consoleTab6"),
                                     [this](int row, QWidget *parent) { return logRow(row, parent); }, nullptr);
            m_tabs->addTab(m_logList, labels.at(index));
            m_tabAreas.append(nullptr);
            continue;
        }
        QScrollArea *area = seeThroughScrollArea();
        area->setObjectName(QStringLiteral("consoleTab%1").arg(index));
        m_tabs->addTab(area, labels.at(index));
        m_tabAreas.append(area);
    }
    outer->addWidget(buildStates(m_tabs, body), 1);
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
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    progressLayout->addStretch(1);
    progressLayout->addWidget(bar);
    progressLayout->addStretch(1);
    return progress;
}

DeveloperConsolePage::~DeveloperConsolePage()
{
    // The lists go before the models they read.
    delete m_requestList;
    delete m_logList;
}

QString DeveloperConsolePage::durationLabel(int minutes)
{
    if (minutes < 60)
        return QString::number(minutes) + translateUiLiteral(QStringLiteral(" min"));
    const int hours = minutes / 60;
    return hours == 1 ? translateUiLiteral(QStringLiteral("1 ora"))
                      : QString::number(hours) + translateUiLiteral(QStringLiteral(" ore"));
}

QString DeveloperConsolePage::scopeLabel(const QString &key)
{
    return translateUiLiteral(DeveloperSupportSessionPage::scopeLabel(key));
}

int DeveloperConsolePage::columnsFor(int width, bool figures)
{
    if (width >= 900)
        return figures ? 4 : 3;
    return width >= 560 ? 2 : 1;
}

qint64 DeveloperConsolePage::megabytes(qint64 bytes)
{
    return qint64(std::round(double(bytes) / (1024.0 * 1024.0)));
}

int DeveloperConsolePage::pendingCount() const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [](const SupportAccessRequest &r) { return r.status() == QLatin1String("pending"); }));
}

int DeveloperConsolePage::activeCount() const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [](const SupportAccessRequest &r) { return r.isActive(); }));
}

bool DeveloperConsolePage::sessionHolds() const
{
    return m_clientDiagnostics ? m_clientDiagnostics->sessionPresent : m_client.currentSession().has_value();
}

int DeveloperConsolePage::contentWidth() const
{
    return qMin(kConsoleMaxWidth, qMax(0, width() - 32));
}

QCoro::Task<LoadingPage::Apply> DeveloperConsolePage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto reading = service->loadSupportRequests();
    QList<SupportAccessRequest> requests = co_await std::move(reading);
    co_return [this, requests = std::move(requests)]() mutable { m_requests = std::move(requests); };
}

void DeveloperConsolePage::refresh()
{
    rebuild(Tab::Dashboard | Tab::Support);
}

QCoro::Task<> DeveloperConsolePage::checkDeveloperRelease()
{
    const std::shared_ptr<AppUpdateService> service = m_updates;
    auto loading = loadPart(
        m_releasePart,
        [this, service]() -> QCoro::Task<Apply> {
            auto checking = service->check();
            AppUpdateCheck found = co_await std::move(checking);
            co_return [this, found = std::move(found)]() mutable { m_updateCheck = std::move(found); };
        },
        [this] { rebuild(Tab::Dashboard | Tab::Releases | Tab::System); });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::loadDiagnostics()
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_diagnosticsPart,
        [this, service]() -> QCoro::Task<Apply> {
            auto reading = service->loadPlatformDiagnostics();
            DeveloperPlatformDiagnostics diagnostics = co_await std::move(reading);
            co_return [this, diagnostics = std::move(diagnostics)]() mutable {
                m_diagnostics = std::move(diagnostics);
            };
        },
        [this] { rebuild(Tab::Dashboard | Tab::Diagnostics | Tab::System); });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::loadClientDiagnostics()
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_clientPart,
        [this, service]() -> QCoro::Task<Apply> {
            auto reading = service->loadClientDiagnostics();
            DeveloperClientDiagnostics diagnostics = co_await std::move(reading);
            co_return [this, diagnostics = std::move(diagnostics)]() mutable {
                m_clientDiagnostics = std::move(diagnostics);
            };
        },
        [this] {
            // Nothing shows that it runs: the tabs are drawn once it ended.
            if (!m_clientPart.isLoading())
                rebuild(Tab::Diagnostics | Tab::System);
        });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::loadPlatformLogs()
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_logsPart,
        [this, service]() -> QCoro::Task<Apply> {
            auto reading = service->loadPlatformLogs();
            QList<DeveloperPlatformLog> logs = co_await std::move(reading);
            co_return [this, logs = std::move(logs)]() mutable { m_logs = std::move(logs); };
        },
        [this] { rebuild(Tab::Logs); });
    co_await std::move(loading);
}

// "Ruolo piattaforma" says what the backend answers, not what the console assumes.
QCoro::Task<> DeveloperConsolePage::checkRole()
{
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    auto loading = loadPart(
        m_rolePart,
        [this, service]() -> QCoro::Task<Apply> {
            auto asking = service->isDeveloper();
            const bool developer = co_await std::move(asking);
            co_return [this, developer] { m_isDeveloper = developer; };
        },
        [this] {
            if (!m_rolePart.isLoading())
                rebuild(Tab::Dashboard);
        });
    co_await std::move(loading);
}

QCoro::Task<> DeveloperConsolePage::refreshAll()
{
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
    const QPointer<DeveloperConsolePage> self(this);
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    try {
        auto accepting = service->acceptRequest(requestId);
        co_await std::move(accepting);
    } catch (const std::exception &error) {
        // Said, then the list read again: it may have changed meanwhile.
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Accettazione non riuscita: "), errorText(error)));
    }
    if (self)
        co_await load();
}

QCoro::Task<> DeveloperConsolePage::revoke(QString requestId)
{
    const QPointer<DeveloperConsolePage> self(this);
    const std::shared_ptr<PlatformAccessService> service = m_platform;
    try {
        auto revoking = service->revokeAccess(requestId);
        co_await std::move(revoking);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Revoca non riuscita: "), errorText(error)));
    }
    if (self)
        co_await load();
}

void DeveloperConsolePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (columnsFor(contentWidth(), true) != m_builtColumns)
        rebuild();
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
        if (error())
            m_tabsBuilt = false;
        showStates();
        return;
    }
    // A load redraws only the tabs that show what it read; the first showing of the tabs, a new
    // column count or a way back from the refusal draws them all. A tab out of sight is drawn
    // when it is selected: the loads land one by one, and each would draw it again meanwhile.
    if (!m_tabsBuilt || columnsFor(contentWidth(), true) != m_builtColumns)
        tabs = Tab::All;
    m_builtColumns = columnsFor(contentWidth(), true);
    m_tabsBuilt = true;
    m_staleTabs |= tabs;
    drawStaleTabs();
    showStates();
}

void DeveloperConsolePage::drawStaleTabs()
{
    static constexpr Tab kTabAt[]{Tab::Dashboard, Tab::Support, Tab::Diagnostics, Tab::Releases,
                                  Tab(0),         Tab::System,  Tab::Logs};
    const int index = m_tabs->currentIndex();
    if (index < 0 || index >= int(std::size(kTabAt)) || !(m_staleTabs & kTabAt[index]))
        return;
    m_staleTabs &= ~Tabs(kTabAt[index]);
    switch (kTabAt[index]) {
    case Tab::Dashboard:
        fillTab(index, buildDashboard());
        break;
    case Tab::Support:
        showSupport();
        break;
    case Tab::Diagnostics:
        fillTab(index, buildDiagnostics());
        break;
    case Tab::Releases:
        fillTab(index, buildReleases());
        break;
    case Tab::System:
        fillTab(index, buildSystem());
        break;
    case Tab::Logs:
        showLogs();
        break;
    default:
        break;
    }
}

void DeveloperConsolePage::fillTab(int index, QWidget *content)
{
    QScrollArea *area = m_tabAreas.at(index);
    const int scrolled = area->widget() ? area->verticalScrollBar()->value() : 0;
    if (QWidget *old = area->takeWidget())
        old->deleteLater();
    area->setWidget(content);
    area->verticalScrollBar()->setValue(scrolled);
}

QWidget *DeveloperConsolePage::page(const QList<QWidget *> &parts)
{
    auto *content = new QWidget;
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(kConsoleMaxWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    for (QWidget *part : parts)
        if (part)
            layout->addWidget(part);
    layout->addStretch(1);
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    return content;
}

QWidget *DeveloperConsolePage::sectionIntro(const QString &icon, const QString &title, const QString &text)
{
    QFrame *card = cardFrame(QStringLiteral("consoleIntro"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto *tile = new QLabel(card);
    QColor tint = palette().color(QPalette::Highlight);
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(iconPixmap(icon, tint, 26));
    tint.setAlphaF(0.16);
    tile->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border-radius: 12px;")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue())
                            .arg(tint.alphaF()));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(dialog_parts::wrappedText(title, textStyleOf(22, QFont::Bold)));
    texts->addWidget(dialog_parts::wrappedText(text, textStyleOf(13)));
    row->addLayout(texts, 1);
    return card;
}

QWidget *DeveloperConsolePage::featureGrid(const QList<QWidget *> &cards, bool figures)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    const int columns = columnsFor(contentWidth(), figures);
    for (int index = 0; index < cards.size(); ++index)
        layout->addWidget(cards.at(index), index / columns, index % columns);
    for (int column = 0; column < columns; ++column)
        layout->setColumnStretch(column, 1);
    return grid;
}

QWidget *DeveloperConsolePage::statusRow(const QString &icon, const QString &title, const QString &text, bool satisfied)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("consoleStatusRow"));
    row->setProperty("satisfied", satisfied);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(iconLabel(icon, palette().color(QPalette::WindowText), 22, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(dialog_parts::wrappedText(title, textStyleOf(14, QFont::Bold)));
    texts->addWidget(dialog_parts::wrappedText(
        text, textStyleOf(12, QFont::Normal, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).hintText)));
    layout->addLayout(texts, 1);
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    layout->addWidget(iconLabel(satisfied ? QStringLiteral("check_circle") : QStringLiteral("error"),
                                satisfied ? okColor(mode) : errorTextColor(mode), 22, row));
    return row;
}

QWidget *DeveloperConsolePage::detailRow(const QString &label, const QString &value)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("consoleDetailRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    Text *caption = new Text(label, textStyleOf(13, QFont::Bold));
    caption->setFixedWidth(kDetailLabelWidth);
    layout->addWidget(caption, 0, Qt::AlignTop);
    // The values stand as written.
    Text *shown = Text::plain(value, textStyleOf(13));
    shown->setObjectName(QStringLiteral("consoleDetailValue"));
    shown->setProperty("detailLabel", label);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(shown, 1);
    return row;
}

QWidget *DeveloperConsolePage::refreshRow(QWidget *lead, const QString &tooltip, const QString &objectName, bool busy,
                                          std::function<void()> run)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lead, 1);
    if (busy) {
        auto *spinner = new BusySpinner(18, palette().color(QPalette::Highlight), row);
        spinner->setObjectName(objectName + QStringLiteral("Busy"));
        layout->addWidget(spinner);
    }
    auto *button = new QToolButton(row);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPixmap(QStringLiteral("sync"), palette().color(QPalette::ButtonText), 20)));
    button->setToolTip(translateUiLiteral(tooltip));
    button->setAccessibleName(translateUiLiteral(tooltip));
    button->setEnabled(!busy);
    connect(button, &QToolButton::clicked, this, std::move(run));
    layout->addWidget(button);
    return row;
}

namespace {

QWidget *metricCard(const QString &icon, const QString &label, const QString &value, const QWidget *place)
{
    QFrame *card = cardFrame(QStringLiteral("consoleMetric"));
    card->setProperty("metric", label);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(iconLabel(icon, place->palette().color(QPalette::Highlight), 24, card));
    Text *shown = Text::plain(value, textStyleOf(26, QFont::Black));
    shown->setObjectName(QStringLiteral("consoleMetricValue"));
    layout->addWidget(shown);
    layout->addWidget(
        new Text(label, textStyleOf(12, QFont::Normal, MorvaneTheme::forMode(MorvaneTheme::modeAt(place)).hintText)));
    return card;
}

QWidget *featureCard(const QString &icon, const QString &title, const QString &literal, const QString &data,
                     const QString &status, const QWidget *place)
{
    QFrame *card = cardFrame(QStringLiteral("consoleFeature"));
    card->setProperty("feature", title);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(icon, place->palette().color(QPalette::Highlight), 24, card));
    layout->addWidget(dialog_parts::wrappedText(title, textStyleOf(15, QFont::Bold)));
    Text *description = composed(
        literal, data, textStyleOf(12, QFont::Normal, MorvaneTheme::forMode(MorvaneTheme::modeAt(place)).hintText));
    description->setObjectName(QStringLiteral("consoleFeatureText"));
    layout->addWidget(description);
    auto *state = new Text(status, textStyleOf(13, QFont::DemiBold, place->palette().color(QPalette::Highlight)));
    state->setObjectName(QStringLiteral("consoleFeatureStatus"));
    layout->addWidget(state);
    layout->addStretch(1);
    return card;
}

} // namespace

QWidget *DeveloperConsolePage::buildFailure(QWidget *parent)
{
    m_errorHolder = new QWidget(parent);
    new QVBoxLayout(m_errorHolder);
    return m_errorHolder;
}

void DeveloperConsolePage::showFailure(const QString &text)
{
    // Drawn anew for each failure, in the theme of the moment.
    QLayout *holderLayout = m_errorHolder->layout();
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
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    auto *holder = new QWidget;
    auto *centred = new QHBoxLayout(holder);
    centred->addStretch(1);
    card->setMaximumWidth(560);
    centred->addWidget(card, 10);
    centred->addStretch(1);
    return holder;
}

QWidget *DeveloperConsolePage::buildDashboard()
{
    const RunningVersion running = AppUpdateService::running();
    const int active = activeCount();
    QFrame *quick = cardFrame(QStringLiteral("consoleQuickStatus"));
    auto *quickLayout = new QVBoxLayout(quick);
    quickLayout->setContentsMargins(16, 14, 16, 14);
    quickLayout->addWidget(new Text(QStringLiteral("Stato rapido"), textStyleOf(16, QFont::Bold)));
    quickLayout->addWidget(statusRow(QStringLiteral("lock"), QStringLiteral("Supabase Auth"),
                                     QStringLiteral("Sessione Developer autenticata"),
                                     m_client.currentSession().has_value()));
    quickLayout->addWidget(statusRow(QStringLiteral("shield_person"), QStringLiteral("Ruolo piattaforma"),
                                     QStringLiteral("platform_developer attivo"), m_isDeveloper.value_or(false)));
    quickLayout->addWidget(statusRow(QStringLiteral("shield"), QStringLiteral("Isolamento tenant"),
                                     QStringLiteral("Nessuna membership aziendale richiesta"),
                                     m_diagnostics && !m_diagnostics->tenantDataExposed()));
    return page(
        {sectionIntro(
             QStringLiteral("dashboard"), QStringLiteral("Ambiente sviluppatore"),
             QStringLiteral("La console opera fuori dai tenant. Nessuna azienda è leggibile per impostazione "
                            "predefinita: l’accesso assistenza resta temporaneo, revocabile e limitato alle sole "
                            "aree autorizzate.")),
         featureGrid(
             {metricCard(QStringLiteral("schedule"), QStringLiteral("Richieste pendenti"),
                         QString::number(pendingCount()), this),
              metricCard(QStringLiteral("support_agent"), QStringLiteral("Assistenze attive"), QString::number(active),
                         this),
              metricCard(QStringLiteral("business"), QStringLiteral("Tenant visibili"), QString::number(active), this),
              metricCard(QStringLiteral("memory_chip"), QStringLiteral("Versione console"), running.version, this)},
             true),
         quick});
}

void DeveloperConsolePage::showSupport()
{
    // Rows: the intro, then the empty notice or one row per request.
    QStringList ids{QStringLiteral("intro")};
    if (m_requests.isEmpty())
        ids.append(QStringLiteral("empty"));
    for (const SupportAccessRequest &request : std::as_const(m_requests))
        ids.append(QStringLiteral("request:") + request.id());
    const QStringList keys(ids.size(), QString());
    m_requestModel->setRows(ids, keys, keys);
}

QWidget *DeveloperConsolePage::supportRow(int row, QWidget *parent)
{
    if (row < 0 || row >= m_requestModel->rowCount())
        return nullptr;
    QWidget *card = nullptr;
    if (row == 0) {
        card = sectionIntro(
            QStringLiteral("support_agent"), QStringLiteral("Assistenza"),
            QStringLiteral(
                "Qui compaiono soltanto le aziende che hanno aperto una richiesta. Accettando, puoi entrare "
                "esclusivamente nelle aree e per la durata concesse dal proprietario o da un amministratore."));
    } else if (m_requests.isEmpty()) {
        QFrame *empty = cardFrame(QStringLiteral("consoleNoRequests"));
        auto *layout = new QHBoxLayout(empty);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->addWidget(iconLabel(QStringLiteral("shield_person"), palette().color(QPalette::Highlight), 28, empty));
        auto *texts = new QVBoxLayout;
        texts->addWidget(dialog_parts::wrappedText(QStringLiteral("Nessun accesso attivo o richiesto"),
                                                   textStyleOf(15, QFont::Bold)));
        texts->addWidget(dialog_parts::wrappedText(
            QStringLiteral("Il Developer non può consultare aziende senza autorizzazione."), textStyleOf(13)));
        layout->addLayout(texts, 1);
        card = empty;
    } else if (row - 1 < m_requests.size()) {
        card = requestCard(m_requests.at(row - 1));
    }
    if (!card)
        return nullptr;
    return placeRow(card, row == 0, row == m_requestModel->rowCount() - 1, parent);
}

QWidget *DeveloperConsolePage::requestCard(const SupportAccessRequest &request)
{
    const bool active = request.isActive();
    QFrame *card = cardFrame(QStringLiteral("consoleRequest"));
    card->setProperty("requestId", request.id());
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);
    const QString icon = active ? QStringLiteral("support_agent") : QStringLiteral("list_clock");
    QLabel *leading = iconLabel(icon, palette().color(QPalette::Highlight), 28, card);
    leading->setObjectName(QStringLiteral("consoleRequestIcon"));
    leading->setProperty("iconName", icon);
    layout->addWidget(leading, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Text::plain(request.companyName(), textStyleOf(15, QFont::Bold)));
    QStringList lines;
    if (request.reason() && !request.reason()->trimmed().isEmpty())
        lines.append(*request.reason());
    if (!request.scopes().isEmpty()) {
        QStringList labels;
        for (const QString &scope : request.scopes())
            labels.append(scopeLabel(scope));
        lines.append(translateUiLiteral(QStringLiteral("Autorizzato: ")) + labels.join(QStringLiteral(" • ")));
    }
    if (request.status() == QLatin1String("pending"))
        lines.append(translateUiLiteral(QStringLiteral("Durata concessa: "))
                     + durationLabel(request.requestedDurationMinutes()));
    if (active && request.expiresAt())
        lines.append(translateUiLiteral(QStringLiteral("Scade: "))
                     + support_fields::localTimeText(request.expiresAtText()));
    Text *subtitle = Text::plain(lines.join(u'\n'), textStyleOf(13));
    subtitle->setObjectName(QStringLiteral("consoleRequestLines"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    const QString id = request.id();
    if (active) {
        auto *open =
            new QPushButton(QIcon(iconPixmap(QStringLiteral("open_in_new"), palette().color(QPalette::ButtonText), 18)),
                            translateUiLiteral(QStringLiteral("Apri")));
        open->setObjectName(QStringLiteral("consoleRequestOpen"));
        open->setProperty("morvaneRole", QStringLiteral("tonal"));
        connect(open, &QPushButton::clicked, this, [this, request] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->push(new DeveloperSupportSessionPage(request, nullptr, &m_client));
        });
        layout->addWidget(open, 0, Qt::AlignVCenter);
        auto *revokeButton = new QPushButton(translateUiLiteral(QStringLiteral("Revoca")));
        revokeButton->setObjectName(QStringLiteral("consoleRequestRevoke"));
        revokeButton->setProperty("morvaneRole", QStringLiteral("outlined"));
        connect(revokeButton, &QPushButton::clicked, this, [this, id] { revoke(id); });
        layout->addWidget(revokeButton, 0, Qt::AlignVCenter);
    } else {
        auto *acceptButton = new QPushButton(translateUiLiteral(QStringLiteral("Accetta")));
        acceptButton->setObjectName(QStringLiteral("consoleRequestAccept"));
        acceptButton->setEnabled(request.status() == QLatin1String("pending"));
        connect(acceptButton, &QPushButton::clicked, this, [this, id] { accept(id); });
        layout->addWidget(acceptButton, 0, Qt::AlignVCenter);
    }
    return card;
}

QWidget *DeveloperConsolePage::buildDiagnostics()
{
    const std::optional<DeveloperPlatformDiagnostics> &p = m_diagnostics;
    const std::optional<DeveloperClientDiagnostics> &c = m_clientDiagnostics;
    const bool databaseHealthy = p && p->database() == QLatin1String("operational");
    Text *lead =
        p && p->serverTime()
            ? composed(QStringLiteral("Ultimo controllo server: "), localTime(p->serverTime()), textStyleOf(13))
            : dialog_parts::wrappedText(QStringLiteral("Stato live non ancora disponibile"), textStyleOf(13));
    lead->setObjectName(QStringLiteral("consoleServerTime"));
    QList<QWidget *> parts{
        sectionIntro(
            QStringLiteral("monitor_heart"), QStringLiteral("Diagnostica piattaforma"),
            QStringLiteral("Controlli tecnici globali senza leggere contenuti aziendali. I test tenant-specifici "
                           "restano disponibili soltanto durante una sessione di assistenza autorizzata.")),
        refreshRow(lead, QStringLiteral("Aggiorna diagnostica"), QStringLiteral("consoleDiagnosticsRefresh"),
                   m_diagnosticsPart.isLoading(), [this] { loadDiagnostics(); })};
    const QColor error = errorTextColor(MorvaneTheme::modeAt(this));
    if (m_diagnosticsPart.error()) {
        Text *line = composed(QStringLiteral("Diagnostica non disponibile: "), *m_diagnosticsPart.error(),
                              textStyleOf(13, QFont::Normal, error));
        line->setObjectName(QStringLiteral("consoleDiagnosticsError"));
        parts.append(line);
    }
    if (m_clientPart.error()) {
        Text *line = composed(QStringLiteral("Diagnostica client non disponibile: "), *m_clientPart.error(),
                              textStyleOf(13, QFont::Normal, error));
        line->setObjectName(QStringLiteral("consoleClientError"));
        parts.append(line);
    }
    const QString waiting = QStringLiteral("In attesa");
    // Backend e Auth
    QString backendLiteral;
    QString backendData;
    if (!c) {
        backendLiteral = QStringLiteral("In attesa della configurazione client.");
    } else if (c->configurationAvailable) {
        backendData =
            c->backendLabel + QStringLiteral(" • ") + c->backendHost
            + translateUiLiteral(QStringLiteral(" • sessione "))
            + translateUiLiteral(sessionHolds() ? QStringLiteral("attiva") : QStringLiteral("non disponibile"));
        if (c->sessionExpiry)
            backendData += translateUiLiteral(QStringLiteral(" • scade ")) + localTime(c->sessionExpiry);
        backendData += QLatin1Char('.');
    } else {
        backendLiteral = QStringLiteral("Configurazione backend client non disponibile.");
    }
    const bool backendOk = sessionHolds() && databaseHealthy && c && c->configurationAvailable;
    // Schema
    QString schemaLiteral;
    QString schemaData;
    if (!p)
        schemaLiteral = QStringLiteral("In attesa del controllo schema.");
    else
        schemaData = QString::number(p->publicTables()) + translateUiLiteral(QStringLiteral(" tabelle pubbliche • "))
                     + QString::number(p->migrationCount()) + translateUiLiteral(QStringLiteral(" migration • ultima "))
                     + p->latestMigrationVersion() + QStringLiteral(" (") + p->latestMigrationName()
                     + QStringLiteral(").");
    const bool schemaOk = databaseHealthy && p && !p->latestMigrationVersion().isEmpty();
    const bool isolated = p && !p->tenantDataExposed();
    const QString live = QStringLiteral("In attesa dei dati live.");
    QString storageLiteral;
    QString storageData;
    if (!p) {
        storageLiteral = QStringLiteral("In attesa del controllo Storage.");
    } else {
        storageData =
            translateUiLiteral(QStringLiteral("Documenti: "))
            + translateUiLiteral(p->storageDocumentsBucket() ? QStringLiteral("OK") : QStringLiteral("mancante"))
            + translateUiLiteral(QStringLiteral(" • Branding: "))
            + translateUiLiteral(p->storageBrandingBucket() ? QStringLiteral("OK") : QStringLiteral("mancante"))
            + QStringLiteral(" • ") + QString::number(p->storagePolicyCount())
            + translateUiLiteral(QStringLiteral(" policy • limite documenti "))
            + QString::number(megabytes(p->storageDocumentsLimitBytes())) + QStringLiteral(" MB.");
    }
    const QString verify = QStringLiteral("Verificare");
    parts.append(featureGrid(
        {featureCard(QStringLiteral("cloud"), QStringLiteral("Backend e Auth"), backendLiteral, backendData,
                     backendOk ? QStringLiteral("Operativo") : verify, this),
         featureCard(QStringLiteral("storage"), QStringLiteral("Schema database"), schemaLiteral, schemaData,
                     schemaOk ? QStringLiteral("Allineato") : verify, this),
         featureCard(QStringLiteral("shield"), QStringLiteral("Isolamento tenant"),
                     isolated ? QStringLiteral("La diagnostica globale non espone contenuti aziendali.")
                              : QStringLiteral("Verifica isolamento richiesta."),
                     {}, isolated ? QStringLiteral("Protetto") : verify, this),
         featureCard(QStringLiteral("support_agent"), QStringLiteral("Assistenza"), p ? QString() : live,
                     p ? QString::number(p->pendingSupportRequests())
                             + translateUiLiteral(QStringLiteral(" richieste pendenti • "))
                             + QString::number(p->activeSupportSessions())
                             + translateUiLiteral(QStringLiteral(" attive."))
                       : QString(),
                     p ? QStringLiteral("Monitorata") : waiting, this),
         featureCard(QStringLiteral("sync_alt"), QStringLiteral("Release"), p ? QString() : live,
                     p ? QString::number(p->activeReleases()) + translateUiLiteral(QStringLiteral(" release attive."))
                       : QString(),
                     p ? QStringLiteral("Monitorate") : waiting, this),
         featureCard(QStringLiteral("people"), QStringLiteral("Developer attivi"), p ? QString() : live,
                     p ? QString::number(p->activePlatformDevelopers())
                             + translateUiLiteral(QStringLiteral(" account platform_developer attivi."))
                       : QString(),
                     p ? QStringLiteral("Controllato") : waiting, this),
         featureCard(QStringLiteral("folder"), QStringLiteral("Storage"), storageLiteral, storageData,
                     !p                                                   ? waiting
                     : p->storageStatus() == QLatin1String("operational") ? QStringLiteral("Operativo")
                                                                          : verify,
                     this),
         featureCard(QStringLiteral("qr_scan"), QStringLiteral("QR / Barcode"),
                     QStringLiteral("Su desktop lo scanner dipende da webcam o lettore barcode esterno."), {},
                     QStringLiteral("Dipende dall’hardware"), this)},
        false));
    return page(parts);
}

QWidget *DeveloperConsolePage::buildReleases()
{
    const RunningVersion running = AppUpdateService::running();
    QFrame *channel = cardFrame(QStringLiteral("consoleDeveloperChannel"));
    auto *layout = new QVBoxLayout(channel);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    layout->addWidget(refreshRow(new Text(QStringLiteral("Canale Developer"), textStyleOf(16, QFont::Bold)),
                                 QStringLiteral("Controlla release"), QStringLiteral("consoleReleaseRefresh"),
                                 m_releasePart.isLoading(), [this] { checkDeveloperRelease(); }));
    Text *installed = composed(QStringLiteral("Installata: "),
                               running.version + QStringLiteral(" (build ") + QString::number(running.build)
                                   + QStringLiteral(") • windows"),
                               textStyleOf(13));
    installed->setObjectName(QStringLiteral("consoleInstalled"));
    layout->addWidget(installed);
    Text *status = nullptr;
    if (m_releasePart.error()) {
        status = composed(QStringLiteral("Controllo release non disponibile: "), *m_releasePart.error(),
                          textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
    } else if (m_updateCheck && m_updateCheck->updateAvailable && m_updateCheck->release) {
        const AppRelease &release = *m_updateCheck->release;
        status = composed(QStringLiteral("Disponibile "),
                          release.version() + QStringLiteral(" (build ") + QString::number(release.buildNumber())
                              + QLatin1Char(')'),
                          textStyleOf(13, QFont::Bold));
    } else if (!m_releasePart.isLoading() && m_updateCheck) {
        status = dialog_parts::wrappedText(QStringLiteral("Nessun aggiornamento Developer disponibile."),
                                           textStyleOf(13, QFont::Bold));
    }
    if (status) {
        status->setObjectName(QStringLiteral("consoleReleaseStatus"));
        layout->addWidget(status);
    }
    auto *manage =
        new QPushButton(QIcon(iconPixmap(QStringLiteral("sparkle"), palette().color(QPalette::ButtonText), 18)),
                        translateUiLiteral(QStringLiteral("Gestisci release")));
    manage->setObjectName(QStringLiteral("consoleManageReleases"));
    connect(manage, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new DeveloperReleaseManagementPage(nullptr, &m_client));
    });
    layout->addWidget(manage, 0, Qt::AlignLeft);
    return page(
        {sectionIntro(QStringLiteral("sync_alt"), QStringLiteral("Release e aggiornamenti"),
                      QStringLiteral("Area dedicata ai canali Developer, Beta e Stable. La console usa il canale "
                                     "Developer per verificare le build prima della promozione in produzione.")),
         channel,
         featureGrid(
             {featureCard(QStringLiteral("wrench"), QStringLiteral("Developer"),
                          QStringLiteral("Build interne per test e diagnostica."), {}, QStringLiteral("Attivo"), this),
              featureCard(QStringLiteral("flash"), QStringLiteral("Beta"),
                          QStringLiteral("Release candidate prima della produzione."), {},
                          QStringLiteral("Predisposto"), this),
              featureCard(QStringLiteral("seal"), QStringLiteral("Stable"),
                          QStringLiteral("Versione destinata alle aziende."), {}, QStringLiteral("Predisposto"), this)},
             false)});
}

QWidget *DeveloperConsolePage::buildSystem()
{
    const std::optional<User> user = m_client.currentUser();
    const std::optional<DeveloperClientDiagnostics> &c = m_clientDiagnostics;
    const std::optional<DeveloperPlatformDiagnostics> &p = m_diagnostics;
    const RunningVersion running = AppUpdateService::running();
    // Shown as written, in Italian.
    const QString unavailable = QStringLiteral("Non disponibile");
    QString backend = !c                          ? QStringLiteral("Non verificato")
                      : c->configurationAvailable ? c->backendLabel + QStringLiteral(" • ") + c->backendHost
                                                  : QStringLiteral("Configurazione non disponibile");
    QString session = c && c->sessionExpiry    ? QStringLiteral("Attiva fino a ") + localTime(c->sessionExpiry)
                      : c && c->sessionPresent ? QStringLiteral("Attiva")
                                               : unavailable;
    QString migration = !p ? QStringLiteral("Non verificata")
                           : p->latestMigrationVersion() + QStringLiteral(" • ") + p->latestMigrationName();
    QFrame *details = cardFrame(QStringLiteral("consoleSystemDetails"));
    auto *layout = new QVBoxLayout(details);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(detailRow(QStringLiteral("Account"), user && !user->email.isEmpty() ? user->email : unavailable));
    layout->addWidget(detailRow(QStringLiteral("User ID"), user ? user->id : unavailable));
    layout->addWidget(detailRow(QStringLiteral("Ruolo"), QStringLiteral("platform_developer")));
    layout->addWidget(detailRow(QStringLiteral("Backend"), backend));
    layout->addWidget(detailRow(QStringLiteral("Sessione"), session));
    layout->addWidget(detailRow(QStringLiteral("Migration DB"), migration));
    layout->addWidget(detailRow(QStringLiteral("Versione"), running.version));
    layout->addWidget(detailRow(QStringLiteral("Build"), QString::number(running.build)));
    layout->addWidget(detailRow(QStringLiteral("Piattaforma"), QStringLiteral("windows")));
    return page({sectionIntro(QStringLiteral("cog"), QStringLiteral("Sistema"),
                              QStringLiteral("Informazioni dell’ambiente Developer e controlli che non richiedono "
                                             "l’accesso ai dati delle aziende.")),
                 details});
}

void DeveloperConsolePage::showLogs()
{
    // Rows: the intro, the count, the error when any, then the entries or, loaded, the empty notice.
    QStringList ids{QStringLiteral("intro"), QStringLiteral("count")};
    if (m_logsPart.error())
        ids.append(QStringLiteral("error"));
    if (m_logs.isEmpty() && !m_logsPart.isLoading())
        ids.append(QStringLiteral("empty"));
    for (int index = 0; index < m_logs.size(); ++index)
        ids.append(QStringLiteral("log:") + QString::number(index));
    const QStringList keys(ids.size(), QString());
    m_logModel->setRows(ids, keys, keys);
}

QWidget *DeveloperConsolePage::logRow(int row, QWidget *parent)
{
    if (row < 0 || row >= m_logModel->rowCount())
        return nullptr;
    const QString &id = m_logModel->rowId(row);
    QWidget *card = nullptr;
    if (id == QLatin1String("intro")) {
        card = sectionIntro(
            QStringLiteral("history"), QStringLiteral("Log piattaforma"),
            QStringLiteral("Eventi tecnici della piattaforma separati dai contenuti aziendali. I log registrano "
                           "operazioni Developer, assistenza, diagnostica e release senza salvare dati dei "
                           "clienti."));
    } else if (id == QLatin1String("count")) {
        Text *count = Text::plain(
            QString::number(m_logs.size()) + translateUiLiteral(QStringLiteral(" eventi caricati")), textStyleOf(13));
        count->setObjectName(QStringLiteral("consoleLogCount"));
        card = refreshRow(count, QStringLiteral("Aggiorna log"), QStringLiteral("consoleLogsRefresh"), m_logsPart.isLoading(),
                          [this] { loadPlatformLogs(); });
    } else if (id == QLatin1String("error")) {
        Text *line = composed(QStringLiteral("Log non disponibili: "), m_logsPart.error().value_or(QString()),
                              textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
        line->setObjectName(QStringLiteral("consoleLogsError"));
        card = line;
    } else if (id == QLatin1String("empty")) {
        QFrame *empty = cardFrame(QStringLiteral("consoleNoLogs"));
        auto *layout = new QHBoxLayout(empty);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->addWidget(iconLabel(QStringLiteral("history"), palette().color(QPalette::Highlight), 28, empty));
        auto *texts = new QVBoxLayout;
        texts->addWidget(dialog_parts::wrappedText(QStringLiteral("Nessun evento tecnico registrato"),
                                                   textStyleOf(15, QFont::Bold)));
        texts->addWidget(
            dialog_parts::wrappedText(QStringLiteral("I nuovi eventi Developer compariranno qui."), textStyleOf(13)));
        layout->addLayout(texts, 1);
        card = empty;
    } else {
        const int index = QStringView(id).mid(4).toInt();
        if (index >= 0 && index < m_logs.size())
            card = logCard(m_logs.at(index));
    }
    if (!card)
        return nullptr;
    return placeRow(card, row == 0, row == m_logModel->rowCount() - 1, parent);
}

QWidget *DeveloperConsolePage::logCard(const DeveloperPlatformLog &entry)
{
    static const QHash<QString, std::pair<QString, QString>> severities{
        {QStringLiteral("critical"), {QStringLiteral("shield"), QStringLiteral("CRITICO")}},
        {QStringLiteral("error"), {QStringLiteral("error"), QStringLiteral("ERRORE")}},
        {QStringLiteral("warning"), {QStringLiteral("info"), QStringLiteral("AVVISO")}},
        {QStringLiteral("debug"), {QStringLiteral("wrench"), QStringLiteral("DEBUG")}},
    };
    const auto [icon, label] = severities.value(entry.severity(), {QStringLiteral("info"), QStringLiteral("INFO")});
    QFrame *card = cardFrame(QStringLiteral("consoleLogEntry"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    const bool severe = label == QLatin1String("CRITICO") || label == QLatin1String("ERRORE");
    layout->addWidget(
        iconLabel(icon, severe ? errorTextColor(MorvaneTheme::modeAt(this)) : palette().color(QPalette::Highlight), 24,
                  card),
        0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Text::plain(entry.message(), textStyleOf(14, QFont::DemiBold)));
    Text *subtitle =
        Text::plain(translateUiLiteral(label) + QStringLiteral(" • ") + entry.source() + QStringLiteral(" • ")
                        + entry.eventType() + QLatin1Char('\n') + localTime(entry.createdAt()),
                    textStyleOf(12));
    subtitle->setObjectName(QStringLiteral("consoleLogLines"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return card;
}
