#include "pages/home/dashboard_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/app_messages.h"
#include "l10n/translate_ui_literal.h"
#include "pages/account/home_layout_page.h"
#include "pages/communications/board_frame.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "screen/in_window_dialog.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/devices/app_device_access_service.h"
#include "services/home/dashboard_stats_service.h"
#include "services/log.h"
#include "services/session/presence_service.h"
#include "services/session/session_context.h"
#include "services/vault/vault_device_registry_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/brand/morvane_logo.h"
#include "widgets/brand/morvane_theme_icon_button.h"
#include "widgets/brand/morvane_wordmark.h"
#include "widgets/brand/safe_shield_button.h"
#include "widgets/communications/company_board_panel.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/home/dashboard_banner.h"
#include "widgets/home/dashboard_status_strip.h"
#include "widgets/home/dashboard_top_bar.h"
#include "widgets/home/mobile_menu_sheet.h"
#include "widgets/home/quick_action_tile.h"
#include "widgets/home/quick_actions_grid.h"
#include "widgets/section/section_help_scope.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonValue>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>

namespace {

// The actions-menu entries of the sections behind `values`, as the registry names them; an empty
// value is a divider.
QList<DashboardPage::MenuEntry> sectionMenuEntries(const QStringList &values)
{
    QList<DashboardPage::MenuEntry> entries;
    for (const QString &value : values) {
        if (value.isEmpty())
            entries.append(DashboardPage::MenuEntry{});
        else if (const SectionEntry *section = SectionRegistry::instance().findMenuValue(value))
            entries.append({value, section->menu->label, section->menu->icon});
    }
    return entries;
}

// The dashboard's own entry: the layout page needs the dashboard's shortcuts, so it is no section.
const DashboardPage::MenuEntry kLayoutEntry{QStringLiteral("layout"), QStringLiteral("Layout"),
                                            QStringLiteral("tiles")};

QColor accentColour()
{
    return QColor(0x3b, 0x82, 0xf6);
}

bool isLandscape(QSize size)
{
    return size.width() > size.height();
}

} // namespace

DashboardPage::DashboardPage(SessionContext *context, QWidget *parent, BackendClient *client, Clock *clock,
                             PresenceService *presence)
    : QWidget(parent)
    , m_context(context ? context : SessionContext::current())
    , m_client(client ? client : &BackendClient::instance())
    , m_clock(clock)
    , m_presence(presence)
    , m_statsService(std::make_shared<DashboardStatsService>(*m_client, presence))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("DashboardPage"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (m_context)
        connect(m_context, &SessionContext::changed, this, &DashboardPage::followSession);
    rebuild();
    load(false);
}

DashboardPage::~DashboardPage()
{
    for (const QPointer<QWidget> &retired : std::as_const(m_retired))
        delete retired.data();
}

bool DashboardPage::isStatsTimerRunning() const
{
    return m_statsTimer && m_statsTimer->isActive();
}

QCoro::Task<> DashboardPage::loadCompany()
{
    auto loading = load(true);
    co_await std::move(loading);
}

QCoro::Task<> DashboardPage::load(bool fresh)
{
    const QPointer<DashboardPage> self(this);
    const QPointer<SessionContext> context = m_context;
    // What the sign-in read serves; a retry, or a return from the team page, reads it afresh.
    try {
        if (context) {
            auto waiting = fresh ? context->reload() : context->ready();
            co_await std::move(waiting);
        }
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << "dashboard company not loaded:" << logText(error);
        if (!self)
            co_return;
        m_error = ::errorText(error);
        m_loading = false;
        rebuild();
        co_return;
    }
    if (!self)
        co_return;
    m_company = context ? context->company() : std::nullopt;
    m_permission = context ? context->permission() : std::nullopt;
    m_loading = false;
    m_error.reset();
    rebuild();
    if (!m_company)
        co_return;
    co_await loadHomeLayout();
    if (!self)
        co_return;
    co_await loadDashboardStats();
    if (!self)
        co_return;
    co_await loadPendingDevices();
    if (!self)
        co_return;
    co_await loadPendingVaultDevices();
    if (!self)
        co_return;
    startStatsTimer();
}

void DashboardPage::followSession()
{
    // Rights read again for the same company (the feature gate saw them change) redraw the tiles;
    // another company gets another home.
    const SessionContext *context = m_context;
    if (m_loading || !context || context->isLoading() || !m_company || !context->company()
        || context->company()->id() != m_company->id() || context->permission() == m_permission)
        return;
    m_company = context->company();
    m_permission = context->permission();
    rebuild();
}

QString DashboardPage::layoutKey() const
{
    const std::optional<User> user = m_context ? m_context->user() : std::nullopt;
    return QStringLiteral("home_quick_actions_v1_") + (m_company ? m_company->id() : QString()) + QLatin1Char('_') +
           (user ? user->id : QString());
}

QCoro::Task<> DashboardPage::loadHomeLayout()
{
    const QString key = layoutKey();
    std::optional<QStringList> choice;
    bool failed = false;
    try {
        choice = Platform::preferences().getStringList(key);
    } catch (const std::exception &error) {
        qCInfo(lcSession).noquote() << "home layout not read:" << logText(error);
        failed = true;
    }
    // A read made for another company or user is not applied.
    if (layoutKey() != key)
        co_return;
    m_shortcutChoice = failed ? std::nullopt : choice;
    rebuild();
}

QCoro::Task<> DashboardPage::loadDashboardStats()
{
    if (!m_company)
        co_return;
    const QPointer<DashboardPage> self(this);
    const std::shared_ptr<DashboardStatsService> service = m_statsService;
    // Ticks are not serialised: only the latest started count may set the figures.
    const quint64 generation = ++m_statsGeneration;
    try {
        auto counting = service->load(m_company->id());
        const DashboardStats stats = co_await std::move(counting);
        if (!self || generation != m_statsGeneration)
            co_return;
        m_stats = stats;
        m_statsStale = false;
        rebuild();
    } catch (const std::exception &error) {
        // The figures shown stay, marked as old; the next tick tries again.
        qCInfo(lcSession).noquote() << "dashboard figures not counted:" << logText(error);
        if (self && generation == m_statsGeneration && !m_statsStale) {
            m_statsStale = true;
            rebuild();
        }
    }
}

QCoro::Task<> DashboardPage::loadPendingDevices()
{
    if (!m_company || !m_company->isAdministrator()) {
        m_pendingDevices.reset();
        co_return;
    }
    const QPointer<DashboardPage> self(this);
    const quint64 generation = ++m_devicesGeneration;
    const QString companyId = m_company->id();
    AppDeviceAccessService devices(m_client);
    try {
        const std::optional<AppDeviceSession> session = devices.session();
        if (!session)
            co_return;
        auto listing = devices.devices(*session, companyId);
        const QList<AppDeviceRecord> listed = co_await std::move(listing);
        if (!self || generation != m_devicesGeneration || !m_company || m_company->id() != companyId)
            co_return;
        const int pending = int(std::count_if(listed.cbegin(), listed.cend(),
                                              [](const AppDeviceRecord &device) { return device.isPending(); }));
        if (m_pendingDevices == pending)
            co_return;
        m_pendingDevices = pending;
        rebuild();
    } catch (const std::exception &error) {
        // The notice shown stays; the next tick counts again.
        qCInfo(lcSession).noquote() << "pending devices not counted:" << logText(error);
    }
}

QCoro::Task<> DashboardPage::loadPendingVaultDevices()
{
    if (!m_company || !m_permission || !m_permission->canAdminVault()) {
        m_pendingVaultDevices.reset();
        co_return;
    }
    const QPointer<DashboardPage> self(this);
    const quint64 generation = ++m_vaultDevicesGeneration;
    const QString companyId = m_company->id();
    try {
        VaultDeviceRegistryService registry(*m_client);
        auto listing = registry.getCompanyDevices(companyId);
        const QList<VaultDeviceRecord> listed = co_await std::move(listing);
        if (!self || generation != m_vaultDevicesGeneration || !m_company || m_company->id() != companyId)
            co_return;
        const int pending = int(std::count_if(listed.cbegin(), listed.cend(), [](const VaultDeviceRecord &device) {
            return !device.approved() && !device.revoked();
        }));
        if (m_pendingVaultDevices == pending)
            co_return;
        m_pendingVaultDevices = pending;
        rebuild();
    } catch (const std::exception &error) {
        qCInfo(lcSession).noquote() << "pending vault devices not counted:" << logText(error);
    }
}

void DashboardPage::startStatsTimer()
{
    Clock &clock = m_clock ? *m_clock : Platform::clock();
    m_statsTimer = clock.createTimer([this] {
        loadDashboardStats();
        loadPendingDevices();
        loadPendingVaultDevices();
    });
    m_statsTimer->start(kStatsInterval, Timer::Mode::Repeating);
}

QStringList DashboardPage::defaultShortcutIds() const
{
    QStringList ids;
    if (!m_permission)
        return ids;
    if (m_permission->canEditCustomers())
        ids << QStringLiteral("new_customer") << QStringLiteral("new_survey") << QStringLiteral("new_order");
    if (m_permission->canEditInterventions())
        ids << QStringLiteral("new_intervention");
    if (m_permission->canEditDocuments())
        ids << QStringLiteral("new_document");
    return ids;
}

QString DashboardPage::currentUserName() const
{
    const std::optional<User> user = m_context ? m_context->user() : std::nullopt;
    if (user) {
        for (const char *field : {"full_name", "name", "display_name"}) {
            const QJsonValue value = user->userMetadata.value(QLatin1String(field));
            if (value.isUndefined() || value.isNull())
                continue;
            const QString name = value.toVariant().toString().trimmed();
            if (!name.isEmpty())
                return name;
            break; // the first present entry decides, even when it is blank
        }
    }
    const QString email = user && !user->email.isEmpty() ? user->email : QStringLiteral("Account");
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at >= 0 ? email.left(at) : email;
}

QString DashboardPage::accountInitial() const
{
    const QString name = currentUserName();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QList<DashboardModule> DashboardPage::buildModules() const
{
    QList<DashboardModule> modules;
    if (!m_permission)
        return modules;
    for (const SectionEntry *entry : SectionRegistry::instance().dashboardEntries())
        if (entry->featureKey.isEmpty() || m_permission->grants(entry->featureKey))
            modules.append({entry->label, entry->icon, entry->key});
    return modules;
}

QList<HomeShortcut> DashboardPage::shortcutOptions()
{
    QList<HomeShortcut> options;
    const QColor colour = accentColour();
    const QPointer<DashboardPage> self(this);
    const auto add = [&](const QString &id, const QString &title, const QString &subtitle, const QString &icon,
                         std::function<void()> action) {
        options.append({id, title, subtitle, QIcon(iconPixmap(icon, colour, 24)), std::move(action)});
    };
    if (m_permission && m_permission->canEditCustomers()) {
        add(QStringLiteral("new_customer"), QStringLiteral("+ Cliente"), QStringLiteral("Nuova anagrafica cliente"),
            QStringLiteral("person_plus"), [self] { if (self) self->openQuickCustomer(); });
        add(QStringLiteral("new_survey"), QStringLiteral("+ Sopralluogo"), QStringLiteral("Nuovo contatto da verificare"),
            QStringLiteral("map_pin_plus"), [self] { if (self) self->openQuickSurvey(); });
        add(QStringLiteral("new_order"), QStringLiteral("+ Commessa"), QStringLiteral("Nuova commessa cliente"),
            QStringLiteral("clipboard_plus"), [self] { if (self) self->openQuickWorkOrder(); });
    }
    if (m_permission && m_permission->canEditInterventions())
        add(QStringLiteral("new_intervention"), QStringLiteral("+ Intervento"), QStringLiteral("Nuovo intervento"),
            QStringLiteral("wrench"), [self] { if (self) self->openQuickIntervention(); });
    if (m_permission && m_permission->canEditDocuments())
        add(QStringLiteral("new_document"), QStringLiteral("+ Documento"), QStringLiteral("Carica un documento"),
            QStringLiteral("document_plus"), [self] { if (self) self->openQuickDocument(); });
    for (const DashboardModule &module : buildModules())
        add(QStringLiteral("module_") + module.title, module.title, QStringLiteral("Apri ") + module.title,
            module.icon, [self, module] { if (self) self->openModule(module); });
    return options;
}

QList<HomeShortcut> DashboardPage::visibleShortcuts()
{
    const QStringList chosen = m_shortcutChoice ? *m_shortcutChoice : defaultShortcutIds();
    QList<HomeShortcut> shown;
    for (const HomeShortcut &option : shortcutOptions())
        if (chosen.contains(option.id))
            shown.append(option);
    return shown;
}

// --- Navigation ---------------------------------------------------------------------------

QCoro::Task<> DashboardPage::openSection(QString key, SectionRequest request)
{
    if (!m_company)
        co_return;
    const SessionContext held(m_company, m_permission);
    const bool live = m_context && m_context->company() == m_company;
    QWidget *page = SectionRegistry::instance().create(key, live ? *m_context : held, request);
    if (!page)
        co_return;
    if (auto *dialog = qobject_cast<QDialog *>(page)) {
        // Modal, and a tap outside does not close it.
        dialog->setParent(window(), dialog->windowFlags());
        auto showing = showInWindowDialog(dialog);
        co_await std::move(showing);
        co_return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::root();
    if (!navigator) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page);
    co_await std::move(pushing);
}

QCoro::Task<> DashboardPage::openModule(DashboardModule module)
{
    if (!m_company)
        co_return;
    // The title decides, matched exactly.
    QString key;
    for (const SectionEntry *entry : SectionRegistry::instance().dashboardEntries()) {
        if (entry->label == module.title) {
            key = entry->key;
            break;
        }
    }
    if (key.isEmpty())
        co_return;
    auto opening = openSection(key, SectionRequest{});
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openQuickCustomer()
{
    if (!m_company || !m_permission || !m_permission->canEditCustomers())
        co_return;
    auto opening = openSection(QStringLiteral("new_customer"), SectionRequest{});
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openQuickSurvey()
{
    if (!m_company || !m_permission || !m_permission->canEditCustomers())
        co_return;
    SectionRequest request;
    request.openNewAtStart = true;
    auto opening = openSection(QStringLiteral("site_surveys"), request);
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openQuickWorkOrder()
{
    if (!m_company || !m_permission || !m_permission->canEditCustomers())
        co_return;
    SectionRequest request;
    request.openNewAtStart = true;
    auto opening = openSection(QStringLiteral("work_orders"), request);
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openQuickIntervention()
{
    if (!m_company || !m_permission || !m_permission->canEditInterventions())
        co_return;
    SectionRequest request;
    request.openNewAtStart = true;
    auto opening = openSection(QStringLiteral("interventions"), request);
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openQuickDocument()
{
    if (!m_company || !m_permission || !m_permission->canEditDocuments())
        co_return;
    SectionRequest request;
    request.openUploadAtStart = true;
    auto opening = openSection(QStringLiteral("documents"), request);
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openAccount()
{
    auto opening = openSection(QStringLiteral("account"), SectionRequest{});
    co_await std::move(opening);
}

QCoro::Task<> DashboardPage::openHomeLayout()
{
    if (!m_company)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::root();
    if (!navigator)
        co_return;
    const QPointer<DashboardPage> self(this);
    auto *page = new HomeLayoutPage(layoutKey(), shortcutOptions(), defaultShortcutIds(), m_shortcutChoice);
    auto pushing = navigator->push(page);
    co_await std::move(pushing); // saved or not, the choice is read again
    if (!self)
        co_return;
    co_await loadHomeLayout();
}

QCoro::Task<> DashboardPage::openTeam(bool reloadAfter)
{
    const QPointer<DashboardPage> self(this);
    auto opening = openSection(QStringLiteral("team"), SectionRequest{});
    co_await std::move(opening);
    if (!self || !reloadAfter)
        co_return;
    co_await loadCompany();
}

QList<DashboardPage::MenuEntry> DashboardPage::webMenuEntries() const
{
    QList<MenuEntry> entries = sectionMenuEntries({QStringLiteral("notifications")});
    entries << kLayoutEntry;
    if (m_company && m_company->isAdministrator())
        entries << sectionMenuEntries({QStringLiteral("company_server"), QString(), QStringLiteral("import"), QString(),
                                       QStringLiteral("users"), QStringLiteral("log"), QStringLiteral("vault"),
                                       QString(), QStringLiteral("company"), QStringLiteral("system")});
    else if (m_permission && m_permission->canViewVault())
        // A member with a vault level registers this device with the vault from there.
        entries << sectionMenuEntries({QStringLiteral("vault")});
    for (const SectionHelpMenuItem &item : SectionHelpScope::menu(this))
        entries.append({item.value, item.label,
                        item.value == SectionHelpScope::kHelpValue ? QStringLiteral("help")
                                                                   : QStringLiteral("support_agent")});
    return entries;
}

QList<DashboardPage::MenuEntry> DashboardPage::classicMenuEntries() const
{
    QList<MenuEntry> entries;
    if (m_permission && m_permission->canManageUsers())
        entries << sectionMenuEntries({QStringLiteral("users")});
    entries << sectionMenuEntries({QStringLiteral("vault"), QStringLiteral("notifications")}) << kLayoutEntry;
    if (m_company && m_company->isAdministrator())
        // The narrow layout has no other way to the log, the company profile and the system usage.
        entries << sectionMenuEntries({QStringLiteral("company_server"), QString(), QStringLiteral("import"), QString(),
                                       QStringLiteral("log"), QStringLiteral("company"), QStringLiteral("system")});
    for (const SectionHelpMenuItem &item : SectionHelpScope::menu(this))
        entries.append({item.value, item.label,
                        item.value == SectionHelpScope::kHelpValue ? QStringLiteral("help")
                                                                   : QStringLiteral("support_agent")});
    return entries;
}

QCoro::Task<> DashboardPage::chooseWebMenuEntry(QString value)
{
    auto choosing = chooseMenuEntry(std::move(value), webMenuEntries(), false);
    co_await std::move(choosing);
}

QCoro::Task<> DashboardPage::chooseClassicMenuEntry(QString value)
{
    // The member's rights may have changed in "Utenti": company and permission are read again.
    auto choosing = chooseMenuEntry(std::move(value), classicMenuEntries(), true);
    co_await std::move(choosing);
}

QCoro::Task<> DashboardPage::chooseMenuEntry(QString value, QList<MenuEntry> offered, bool reloadAfterTeam)
{
    if (SectionHelpScope::handle(this, value))
        co_return;
    // Only what the menu offers opens: an entry it hides from this member stays shut.
    const bool isOffered = std::any_of(offered.cbegin(), offered.cend(),
                                       [&value](const MenuEntry &entry) { return entry.value == value; });
    if (!m_company || value.isEmpty() || !isOffered)
        co_return;
    if (value == kLayoutEntry.value) {
        auto opening = openHomeLayout();
        co_await std::move(opening);
        co_return;
    }
    const SectionEntry *section = SectionRegistry::instance().findMenuValue(value);
    if (!section)
        co_return;
    if (reloadAfterTeam && section->key == QLatin1String("team")) {
        auto opening = openTeam(true);
        co_await std::move(opening);
        co_return;
    }
    auto opening = openSection(section->key, SectionRequest{});
    co_await std::move(opening);
}

MobileMenuSheet *DashboardPage::openMobileMenu()
{
    if (m_sheet)
        return m_sheet;
    const QPointer<DashboardPage> self(this);
    QList<MobileMenuSheet::Entry> entries;
    for (const DashboardModule &module : buildModules())
        entries.append({module.icon, module.title, [self, module] { if (self) self->openModule(module); }});
    entries.append({QStringLiteral("upload_file"), QStringLiteral("Importa"), [self] {
                        if (self)
                            self->openSection(QStringLiteral("import_center"), SectionRequest{});
                    }});
    entries.append({QStringLiteral("person"), QStringLiteral("Account"), [self] { if (self) self->openAccount(); }});
    m_sheet = new MobileMenuSheet(this, entries);
    return m_sheet;
}

// --- Layout -------------------------------------------------------------------------------

DashboardPage::LayoutShape DashboardPage::shapeFor(QSize size) const
{
    LayoutShape shape;
    // An unbounded width counts as wide.
    shape.web = size.width() <= 0 || size.width() >= kWebMinWidth;
    const QWidget *top = window();
    const int windowWidth = top && top != this ? top->width() : size.width();
    shape.wideHeader = windowWidth >= kWideHeaderWidth;
    shape.compactTopBar = size.height() > 0 && size.height() < kCompactHeightBelow && isLandscape(size);
    return shape;
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const LayoutShape shape = shapeFor(event->size());
    if (shape != LayoutShape{m_web, m_wideHeader, m_compactTopBar})
        rebuild();
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const LayoutShape shape = shapeFor(size());
    if (shape != LayoutShape{m_web, m_wideHeader, m_compactTopBar})
        rebuild();
}

void DashboardPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    const bool themeTurned = (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) &&
                             (MorvaneTheme::modeAt(this) == ThemeMode::Dark) != m_builtDark;
    // The tagline and the translated tooltips are read when the view is built.
    if ((themeTurned || event->type() == QEvent::LanguageChange) && !m_rebuildQueued) {
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuild();
        });
    }
}

void DashboardPage::rebuild()
{
    const LayoutShape shape = shapeFor(size());
    m_web = shape.web;
    m_wideHeader = shape.wideHeader;
    m_compactTopBar = shape.compactTopBar;
    m_builtDark = MorvaneTheme::modeAt(this) == ThemeMode::Dark;
    ++m_buildCount;
    QWidget *next = m_web ? buildWebDashboard() : buildClassicDashboard();
    if (m_content) {
        // Out of the page at once (a control of it may be running the call that got here),
        // deleted once the event loop is back.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_retired.removeIf([](const QPointer<QWidget> &gone) { return gone.isNull(); });
        m_retired.append(m_content);
    }
    m_content = next;
    m_layout->addWidget(next);
    next->show();
    if (m_sheet) {
        // The sheet is the narrow layout's menu: over the wide one it would only hide the page.
        if (m_web)
            m_sheet->dismiss();
        else
            m_sheet->raise();
    }
}

QWidget *DashboardPage::buildProgress()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardLoading"));
    auto *layout = new QVBoxLayout(page);
    auto *progress = new QProgressBar(page);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

QWidget *DashboardPage::buildCenteredText(const QString &literal)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardNoCompany"));
    auto *layout = new QVBoxLayout(page);
    auto *text = new Text(literal, TextStyle{}, Qt::AlignCenter, Text::Overflow::Clip, 0, page);
    text->setObjectName(QStringLiteral("dashboardMessage"));
    text->setWordWrap(true);
    layout->addStretch(1);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

QWidget *DashboardPage::buildErrorView(bool web)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardError"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (!web)
        outer->addWidget(buildClassicTopBar(false));
    outer->addStretch(1);
    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("dashboardErrorCard"));
    if (web) {
        card->setProperty("morvaneRole", QStringLiteral("card"));
        card->setFixedWidth(560);
    }
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 26, 28, 26);
    column->setSpacing(14);
    column->addWidget(iconLabel(QStringLiteral("error"), QColor(0xe5, 0x48, 0x4d), 40, card), 0, Qt::AlignHCenter);
    auto *message = new Text(QString(), TextStyle{}, Qt::AlignCenter, Text::Overflow::Clip, 0, card);
    message->setObjectName(QStringLiteral("dashboardErrorText"));
    message->setWordWrap(true);
    message->setText(QStringLiteral("Errore: "), m_error.value_or(QString()));
    column->addWidget(message);
    auto *retry = new QPushButton(sectionIcon(SectionIcon::Refresh, QColor(Qt::white)),
                                  translateUiLiteral(QStringLiteral("Riprova")), card);
    retry->setObjectName(QStringLiteral("dashboardRetry"));
    retry->setDefault(true);
    connect(retry, &QPushButton::clicked, this, [this] { loadCompany(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return page;
}

QWidget *DashboardPage::buildLanguageSelector(bool onDark)
{
    auto *chip = new QToolButton;
    chip->setObjectName(QStringLiteral("languageSelector"));
    chip->setToolTip(translateUiLiteral(QStringLiteral("Language")));
    chip->setAccessibleName(chip->toolTip());
    const QColor colour = onDark ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    chip->setIcon(QIcon(iconPixmap(QStringLiteral("globe"), colour, 20)));
    chip->setIconSize(QSize(20, 20));
    chip->setText(QStringLiteral("▾"));
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setAutoRaise(true);
    chip->setPopupMode(QToolButton::InstantPopup);
    chip->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    chip->setCursor(Qt::PointingHandCursor);
    auto *menu = new QMenu(chip);
    menu->setObjectName(QStringLiteral("languageMenu"));
    const QList<std::pair<QString, QString>> languages{{QStringLiteral("Italiano"), QStringLiteral("it")},
                                                       {QStringLiteral("English"), QStringLiteral("en")},
                                                       {QStringLiteral("Français"), QStringLiteral("fr")},
                                                       {QStringLiteral("Deutsch"), QStringLiteral("de")}};
    for (const auto &[name, code] : languages) {
        QAction *action = menu->addAction(name); // each language's own name, never translated
        action->setData(code);
        connect(action, &QAction::triggered, this, [code] {
            if (AppLocaleController *controller = AppLocaleScope::current()) {
                // Not awaited: the controller switches at once and keeps its own failure.
                [](AppLocaleController *target, QString language) -> QCoro::Task<> {
                    try {
                        co_await target->setLocale(language);
                    } catch (const std::exception &error) {
                        qCInfo(lcSession).noquote() << "language not saved:" << logText(error);
                    }
                }(controller, code);
            }
        });
    }
    chip->setMenu(menu);
    return chip;
}

QWidget *DashboardPage::buildActionsButton(bool web, bool onDark)
{
    auto *button = new QToolButton;
    button->setObjectName(web ? QStringLiteral("webActions") : QStringLiteral("classicActions"));
    // The web bar's tooltip follows the language; the classic one reads "Azioni" in every language.
    button->setToolTip(web ? translateUiLiteral(QStringLiteral("Azioni")) : QStringLiteral("Azioni"));
    button->setAccessibleName(button->toolTip());
    const QColor colour = onDark ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    button->setIcon(QIcon(iconPixmap(QStringLiteral("more_vert"), colour, 22)));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [this, button, web] {
        // Built at each opening, so it follows the company, the rights and the help scope.
        // On the heap: a rebuild while it is open deletes the button, and the menu with it.
        const QPointer<QMenu> menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("dashboardActionsMenu"));
        const QColor iconColour = menu->palette().color(QPalette::WindowText);
        for (const MenuEntry &entry : web ? webMenuEntries() : classicMenuEntries()) {
            if (entry.value.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            const bool help = entry.value == SectionHelpScope::kHelpValue ||
                              entry.value == SectionHelpScope::kSupportValue;
            QAction *action = menu->addAction(QIcon(iconPixmap(entry.icon, iconColour, 20)),
                                              help ? entry.label : translateUiLiteral(entry.label));
            action->setData(entry.value);
        }
        const QPointer<DashboardPage> self(this);
        QAction *chosen = menu->exec(button->mapToGlobal(QPoint(0, button->height())));
        if (!menu)
            return;
        const QString value = chosen ? chosen->data().toString() : QString();
        menu->deleteLater();
        if (!self || value.isEmpty())
            return;
        if (web)
            chooseWebMenuEntry(value);
        else
            chooseClassicMenuEntry(value);
    });
    return button;
}

QWidget *DashboardPage::buildWebTopBar(bool compactHeight)
{
    const bool dark = MorvaneTheme::modeAt(this) == ThemeMode::Dark;
    auto *bar = new DashboardTopBar(false, dark);
    bar->setObjectName(QStringLiteral("webTopBar"));
    bar->setFixedHeight(compactHeight ? 58 : 72);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(new MorvaneWordmark(21, true, Qt::AlignLeft | Qt::AlignVCenter, dark, bar), 1);
    row->addWidget(new MorvaneThemeIconButton(dark ? std::optional<QColor>(Qt::white) : std::nullopt, bar));
    row->addWidget(buildLanguageSelector(dark));
    row->addWidget(buildActionsButton(true, dark));

    auto *account = new QToolButton(bar);
    account->setObjectName(QStringLiteral("accountChip"));
    account->setToolTip(currentUserName()); // the account's own name, shown as it is
    account->setAccessibleName(account->toolTip());
    account->setAutoRaise(true);
    account->setCursor(Qt::PointingHandCursor);
    account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QString initial = accountInitial();
    QPixmap avatar(64, 64);
    avatar.fill(Qt::transparent);
    {
        QPainter painter(&avatar);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary);
        painter.drawEllipse(QRectF(0, 0, 64, 64));
        QFont font = painter.font();
        font.setPixelSize(30);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onPrimary);
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, initial);
    }
    account->setIcon(QIcon(avatar));
    account->setIconSize(QSize(32, 32));
    account->setText(QStringLiteral("▾"));
    account->setProperty("accountInitial", initial);
    connect(account, &QToolButton::clicked, this, [this] { openAccount(); });
    row->addWidget(account);
    return bar;
}

QWidget *DashboardPage::buildClassicTopBar(bool withCompany)
{
    auto *bar = new DashboardTopBar(true, true);
    bar->setObjectName(QStringLiteral("classicTopBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(6);
    if (withCompany && m_company)
        row->addWidget(new SafeShieldButton(*m_company, 34, {}, bar));
    row->addWidget(new MorvaneWordmark(21, true, Qt::AlignLeft | Qt::AlignVCenter, true, bar), 1);
    if (!withCompany)
        return bar;
    row->addWidget(new MorvaneThemeIconButton(QColor(Qt::white), bar));
    row->addWidget(buildLanguageSelector(true));
    row->addWidget(buildActionsButton(false, true));
    auto *account = new QToolButton(bar);
    account->setObjectName(QStringLiteral("accountButton"));
    account->setToolTip(currentUserName());
    account->setAccessibleName(account->toolTip());
    account->setAutoRaise(true);
    account->setCursor(Qt::PointingHandCursor);
    const QString initial = accountInitial();
    QPixmap avatar(64, 64);
    avatar.fill(Qt::transparent);
    {
        QPainter painter(&avatar);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary);
        painter.drawEllipse(QRectF(0, 0, 64, 64));
        QFont font = painter.font();
        font.setPixelSize(30);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).onPrimary);
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, initial);
    }
    account->setIcon(QIcon(avatar));
    account->setIconSize(QSize(32, 32));
    account->setProperty("accountInitial", initial);
    connect(account, &QToolButton::clicked, this, [this] { openAccount(); });
    row->addWidget(account);
    return bar;
}

QString DashboardPage::tagline() const
{
    return ::tr(this, QStringLiteral("dashboardTagline"));
}

QWidget *DashboardPage::buildWebWorkspaceHeader()
{
    auto *banner = new DashboardBanner;
    banner->setObjectName(QStringLiteral("workspaceHeader"));
    banner->setProperty("wide", m_wideHeader);
    banner->setFixedHeight(m_wideHeader ? 215 : 170);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(m_wideHeader ? 34 : 24, 20, 28, 22);
    row->setSpacing(m_wideHeader ? 28 : 20);
    if (m_company)
        row->addWidget(new SafeShieldButton(*m_company, m_wideHeader ? 118 : 78, {}, banner), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(new MorvaneWordmark(m_wideHeader ? 50 : 34, false, Qt::AlignLeft, true, banner), 0,
                      Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    TextStyle style;
    style.pixelSize = 12.5;
    style.weight = QFont::DemiBold;
    style.letterSpacing = 2.2;
    style.color = QColor(0xe8, 0xf0, 0xff);
    auto *line = Text::plain(tagline().toUpper(), style, Qt::AlignLeft | Qt::AlignBottom, Text::Overflow::Ellipsis, 1,
                             banner);
    line->setObjectName(QStringLiteral("dashboardTagline"));
    column->addWidget(line);
    row->addLayout(column, 1);
    return banner;
}

QWidget *DashboardPage::buildMobileHero()
{
    auto *banner = new DashboardBanner;
    banner->setObjectName(QStringLiteral("mobileHero"));
    banner->setFixedHeight(148);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(18, 16, 18, 14);
    row->setSpacing(16);
    row->addWidget(new MorvaneLogo(82, banner), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new MorvaneWordmark(31, false, Qt::AlignLeft, true, banner), 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    TextStyle style;
    style.pixelSize = 12.5;
    style.color = QColor(0xe8, 0xf0, 0xff);
    auto *line = Text::plain(tagline(), style, Qt::AlignLeft | Qt::AlignBottom, Text::Overflow::Ellipsis, 2, banner);
    line->setObjectName(QStringLiteral("dashboardTagline"));
    line->setWordWrap(true);
    column->addWidget(line);
    row->addLayout(column, 1);
    return banner;
}

QWidget *DashboardPage::buildMobileBottomBar()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("mobileBottomBar"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 8, 16, 12);
    auto *button = new QPushButton(holder);
    button->setObjectName(QStringLiteral("mobileMenuButton"));
    button->setAccessibleName(translateUiLiteral(QStringLiteral("Apri menu sezioni")));
    button->setToolTip(button->accessibleName());
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    // Filled in the primary colour in both themes, the icon in its on-primary colour.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 14px; }")
                              .arg(theme.primary.name()));
    button->setIcon(QIcon(iconPixmap(QStringLiteral("menu"), theme.onPrimary, 24)));
    button->setIconSize(QSize(24, 24));
    button->setFixedHeight(52);
    button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this] { openMobileMenu(); });
    row->addWidget(button);
    return holder;
}

QWidget *DashboardPage::buildDashboardStatus()
{
    const auto value = [this](int DashboardStats::*field) {
        return m_stats ? QString::number((*m_stats).*field) : QStringLiteral("—");
    };
    auto *strip = new DashboardStatusStrip(
        {{QStringLiteral("Clienti attivi"), QStringLiteral("people"), QStringLiteral("Clienti"),
          value(&DashboardStats::activeCustomers)},
         {QStringLiteral("Interventi non chiusi"), QStringLiteral("list_clock"), QStringLiteral("Da chiudere"),
          value(&DashboardStats::interventionsToClose)},
         {QStringLiteral("Utenti connessi"), QStringLiteral("online"), QStringLiteral("Online"),
          value(&DashboardStats::usersOnline)}});
    if (!m_statsStale)
        return strip;
    // The last count failed: the figures are what was counted before, or none.
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(strip);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *stale = new Text(QStringLiteral("Dati non aggiornati: il server non risponde."),
                           textStyleOf(12, QFont::Normal, theme.hintText));
    stale->setObjectName(QStringLiteral("dashboardStatsStale"));
    column->addWidget(stale);
    return holder;
}

QWidget *DashboardPage::buildBoardPanel()
{
    const bool board = m_permission && m_permission->allows(QStringLiteral("board.view"));
    CompanyBoardPanel::FrameSource source;
    source.build = [](const Company &company, QWidget *parent) -> QWidget * { return new BoardFrame(company, {}, parent); };
    source.userId = [context = m_context] {
        const std::optional<User> user = context ? context->user() : std::nullopt;
        return user ? user->id : QString();
    };
    auto *panel = new CompanyBoardPanel(*m_company, board, std::move(source));
    // Another user gets a line of their own.
    if (m_context)
        connect(m_context, &SessionContext::stateChanged, panel, &CompanyBoardPanel::updateFrame);
    return panel;
}

QWidget *DashboardPage::buildWebQuickActions()
{
    const QList<HomeShortcut> shortcuts = visibleShortcuts();
    if (shortcuts.isEmpty())
        return nullptr;
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("quickActions"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 18, 0, 0);
    column->setSpacing(12);
    TextStyle headingStyle;
    headingStyle.pixelSize = 18;
    headingStyle.weight = QFont::Bold;
    auto *heading = new Text(QStringLiteral("Azioni rapide"), headingStyle, Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Clip, 1, section);
    heading->setObjectName(QStringLiteral("quickActionsHeading"));
    column->addWidget(heading);
    auto *grid = new QuickActionsGrid(section);
    for (const HomeShortcut &shortcut : shortcuts) {
        auto *tile = new QuickActionTile(shortcut.id, shortcut.title, shortcut.subtitle, shortcut.icon);
        connect(tile, &QuickActionTile::clicked, this, [action = shortcut.onTap] {
            if (action)
                action();
        });
        grid->addTile(tile);
    }
    column->addWidget(grid);
    return section;
}

QWidget *DashboardPage::buildPendingDevicesNotice()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    // `name`: "pendingDevices" gives the notice "pendingDevicesNotice", its text and its button.
    const auto notice = [&theme](const QString &name, const QString &text, const QString &icon,
                                 std::function<void()> open) {
        auto *frame = new QFrame;
        frame->setObjectName(name + QStringLiteral("Notice"));
        frame->setProperty("morvaneRole", QStringLiteral("card"));
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(iconLabel(icon, theme.primary, 24, frame));
        auto *label = new Text(QString(), textStyleOf(14, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                               Text::Overflow::Clip, 0, frame);
        label->setObjectName(name + QStringLiteral("Text"));
        label->setWordWrap(true);
        label->setPlainText(text);
        row->addWidget(label, 1);
        auto *button = new QPushButton(translateUiLiteral(QStringLiteral("Autorizzazioni")), frame);
        button->setObjectName(name + QStringLiteral("Open"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, frame, std::move(open));
        row->addWidget(button);
        return frame;
    };
    QList<QFrame *> notices;
    if (m_pendingDevices && *m_pendingDevices > 0) {
        QFrame *devices = notice(
            QStringLiteral("pendingDevices"),
            *m_pendingDevices == 1
                ? translateUiLiteral(QStringLiteral("Un dispositivo attende la tua autorizzazione."))
                : translateUiLiteral(QStringLiteral("%1 dispositivi attendono la tua autorizzazione."))
                      .arg(*m_pendingDevices),
            QStringLiteral("devices"), [this] { openDeviceAccess(); });
        notices.append(devices);
    }
    if (m_pendingVaultDevices && *m_pendingVaultDevices > 0)
        notices.append(notice(
            QStringLiteral("pendingVaultDevices"),
            *m_pendingVaultDevices == 1
                ? translateUiLiteral(QStringLiteral("Un dispositivo attende l’accesso al Vault."))
                : translateUiLiteral(QStringLiteral("%1 dispositivi attendono l’accesso al Vault."))
                      .arg(*m_pendingVaultDevices),
            QStringLiteral("key"), [this] { openVaultDevices(); }));
    if (notices.size() < 2)
        return notices.value(0);
    auto *both = new QWidget;
    auto *column = new QVBoxLayout(both);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (QFrame *frame : std::as_const(notices))
        column->addWidget(frame);
    return both;
}

QCoro::Task<> DashboardPage::openVaultDevices()
{
    const QPointer<DashboardPage> self(this);
    auto opening = openSection(QStringLiteral("vault_setup"), SectionRequest{});
    co_await std::move(opening);
    // An approval given there shows at once, not at the next tick.
    if (self)
        co_await loadPendingVaultDevices();
}

QCoro::Task<> DashboardPage::openDeviceAccess()
{
    const QPointer<DashboardPage> self(this);
    auto opening = openSection(QStringLiteral("device_access"), SectionRequest{});
    co_await std::move(opening);
    // The decisions taken there show at once, not at the next tick.
    if (self)
        co_await loadPendingDevices();
}

QWidget *DashboardPage::buildWebDashboard()
{
    if (m_loading)
        return buildProgress();
    if (m_error)
        return buildErrorView(true);
    if (!m_company)
        return buildCenteredText(QStringLiteral("Nessuna azienda associata a questo utente."));

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("webDashboard"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("dashboardBody"));
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(24, 20, 24, 0);
    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("dashboardContent"));
    content->setMaximumWidth(1500);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    centring->addWidget(content, 1, Qt::AlignTop);

    if (m_compactTopBar) {
        // Short and landscape: the bar scrolls away with the content.
        column->addWidget(buildWebTopBar(true));
        centring->setContentsMargins(0, 0, 0, 0);
        auto *inner = new QVBoxLayout;
        inner->setContentsMargins(24, 18, 24, 24);
        inner->setSpacing(0);
        inner->addWidget(buildWebWorkspaceHeader());
        inner->addSpacing(18);
        if (QWidget *notice = buildPendingDevicesNotice()) {
            inner->addWidget(notice);
            inner->addSpacing(12);
        }
        inner->addWidget(buildDashboardStatus());
        inner->addSpacing(18);
        inner->addWidget(buildBoardPanel());
        if (QWidget *actions = buildWebQuickActions())
            inner->addWidget(actions);
        inner->addSpacing(24);
        column->addLayout(inner);
    } else {
        outer->addWidget(buildWebTopBar(false));
        column->addWidget(buildWebWorkspaceHeader());
        column->addSpacing(20);
        if (QWidget *notice = buildPendingDevicesNotice()) {
            column->addWidget(notice);
            column->addSpacing(14);
        }
        column->addWidget(buildDashboardStatus());
        column->addSpacing(18);
        column->addWidget(buildBoardPanel());
        if (QWidget *actions = buildWebQuickActions())
            column->addWidget(actions);
        column->addSpacing(12);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    return page;
}

QWidget *DashboardPage::buildClassicDashboard()
{
    if (m_loading)
        return buildProgress();
    if (m_error)
        return buildErrorView(false);
    if (!m_company)
        return buildCenteredText(QStringLiteral("Nessuna azienda associata a questo utente."));

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("classicDashboard"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildClassicTopBar(true));

    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("dashboardBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(16);
    column->addWidget(buildMobileHero());
    if (QWidget *notice = buildPendingDevicesNotice())
        column->addWidget(notice);
    column->addWidget(buildDashboardStatus());
    QWidget *board = buildBoardPanel();
    column->addWidget(board); // hidden without the right: the layout leaves no gap for it
    if (QWidget *actions = buildWebQuickActions())
        column->addWidget(actions);
    column->addSpacing(24);
    column->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    outer->addWidget(buildMobileBottomBar());
    return page;
}
