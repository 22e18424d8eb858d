#include "pages/home/dashboard_model.h"

#include "l10n/translate_ui_literal.h"
#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "screen/section_registry.h"
#include "services/devices/app_device_access_service.h"
#include "services/home/dashboard_stats_service.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "services/vault/vault_device_registry_service.h"
#include "utils/app_exception.h"

#include <QJsonValue>

#include <algorithm>
#include <exception>

namespace {

// The actions-menu entries of the sections behind `values`, as the registry names them; an empty
// value is a divider.
QList<DashboardModel::MenuEntry> sectionMenuEntries(const QStringList &values)
{
    QList<DashboardModel::MenuEntry> entries;
    for (const QString &value : values) {
        if (value.isEmpty())
            entries.append(DashboardModel::MenuEntry{});
        else if (const SectionEntry *section = SectionRegistry::instance().findMenuValue(value))
            entries.append({value, section->menu->label, section->menu->icon});
    }
    return entries;
}

// Each read answers nothing when it failed: what is shown stays.
QCoro::Task<std::optional<DashboardStats>> readStats(std::shared_ptr<DashboardStatsService> service, QString companyId)
{
    try {
        auto counting = service->load(companyId);
        const DashboardStats stats = co_await std::move(counting);
        co_return stats;
    } catch (const std::exception &error) {
        qCInfo(lcSession).noquote() << "dashboard figures not counted:" << logText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> readPendingDevices(BackendClient *client, QString companyId)
{
    try {
        AppDeviceAccessService devices(client);
        const std::optional<AppDeviceSession> session = devices.session();
        if (!session)
            co_return std::nullopt;
        auto listing = devices.devices(*session, companyId);
        const QList<AppDeviceRecord> listed = co_await std::move(listing);
        co_return DashboardModel::pendingDevicesOf(listed);
    } catch (const std::exception &error) {
        qCInfo(lcSession).noquote() << "pending devices not counted:" << logText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> readPendingVaultDevices(BackendClient *client, QString companyId)
{
    try {
        VaultDeviceRegistryService registry(*client);
        auto listing = registry.getCompanyDevices(companyId);
        const QList<VaultDeviceRecord> listed = co_await std::move(listing);
        co_return DashboardModel::pendingVaultDevicesOf(listed);
    } catch (const std::exception &error) {
        qCInfo(lcSession).noquote() << "pending vault devices not counted:" << logText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> noCount()
{
    co_return std::nullopt;
}

} // namespace

DashboardModel::DashboardModel(SessionContext *context, BackendClient *client, Clock *clock,
                               PresenceService *presence, QObject *parent)
    : QObject(parent)
    , m_context(context ? context : SessionContext::current())
    , m_client(client ? client : &BackendClient::instance())
    , m_clock(clock)
    , m_statsService(std::make_shared<DashboardStatsService>(*m_client, presence))
{
    m_scope.keep(m_statsService);
    if (m_context)
        connect(m_context, &SessionContext::changed, this, &DashboardModel::followSession);
}

DashboardModel::~DashboardModel() = default;

bool DashboardModel::isStatsTimerRunning() const
{
    return m_statsTimer && m_statsTimer->isActive();
}

QCoro::Task<> DashboardModel::load(bool fresh)
{
    const auto self = m_scope.self(this);
    const QPointer<SessionContext> context = m_context;
    m_reading = true;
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
        m_error = failureMessage(error);
        m_loading = false;
        m_reading = false;
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    m_company = context ? context->company() : std::nullopt;
    m_permission = context ? context->permission() : std::nullopt;
    m_loading = false;
    m_error.reset();
    emit changed();
    if (!m_company) {
        m_reading = false;
        co_return;
    }
    auto layout = loadHomeLayout();
    co_await std::move(layout);
    auto counting = countNow();
    co_await std::move(counting);
    if (!self)
        co_return;
    m_reading = false;
    startStatsTimer();
}

void DashboardModel::followSession()
{
    // Rights read again for the same company (the feature gate saw them change) redraw the tiles;
    // another company gets another home.
    const SessionContext *context = m_context;
    if (m_loading || !context || context->isLoading() || !m_company || !context->company()
        || context->company()->id() != m_company->id() || context->permission() == m_permission)
        return;
    m_company = context->company();
    m_permission = context->permission();
    emit changed();
}

QString DashboardModel::layoutKey(const std::optional<Company> &company, const std::optional<User> &user)
{
    return QStringLiteral("home_quick_actions_v1_") + (company ? company->id() : QString()) + QLatin1Char('_') +
           (user ? user->id : QString());
}

QString DashboardModel::layoutKey() const
{
    return layoutKey(m_company, m_context ? m_context->user() : std::nullopt);
}

QCoro::Task<> DashboardModel::loadHomeLayout()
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
    emit changed();
}

QCoro::Task<> DashboardModel::count()
{
    if (m_reading)
        co_return;
    auto counting = countNow();
    co_await std::move(counting);
}

QCoro::Task<> DashboardModel::countNow()
{
    if (!m_company)
        co_return;
    const auto self = m_scope.self(this);
    // Ticks are not serialised: only the latest started count lands.
    const quint64 generation = ++m_countGeneration;
    const QString companyId = m_company->id();
    const bool devicesAsked = m_company->isAdministrator();
    const bool vaultAsked = m_permission && m_permission->canAdminVault();
    // The three run together.
    auto statsRead = readStats(m_statsService, companyId);
    auto devicesRead = devicesAsked ? readPendingDevices(m_client, companyId) : noCount();
    auto vaultRead = vaultAsked ? readPendingVaultDevices(m_client, companyId) : noCount();
    const std::optional<DashboardStats> stats = co_await std::move(statsRead);
    const std::optional<int> devices = co_await std::move(devicesRead);
    const std::optional<int> vault = co_await std::move(vaultRead);
    if (!self || generation != m_countGeneration || !m_company || m_company->id() != companyId)
        co_return;
    bool moved = false;
    if (stats) {
        moved = moved || m_statsStale || m_stats != stats;
        m_stats = stats;
        m_statsStale = false;
    } else if (!m_statsStale) {
        // The figures shown stay, marked as old; the next tick tries again.
        m_statsStale = true;
        moved = true;
    }
    // A count that failed leaves the notice shown; a member who may not decide gets none.
    const auto settle = [&moved](std::optional<int> &shown, bool asked, const std::optional<int> &counted) {
        const std::optional<int> next = asked ? (counted ? counted : shown) : std::nullopt;
        moved = moved || next != shown;
        shown = next;
    };
    settle(m_pendingDevices, devicesAsked, devices);
    settle(m_pendingVaultDevices, vaultAsked, vault);
    if (moved)
        emit changed();
}

void DashboardModel::startStatsTimer()
{
    Clock &clock = m_clock ? *m_clock : Platform::clock();
    m_statsTimer = clock.createTimer([this] { count(); });
    m_statsTimer->start(kStatsInterval, Timer::Mode::Repeating);
}

QStringList DashboardModel::defaultShortcutIds(const std::optional<MemberPermission> &permission)
{
    QStringList ids;
    if (!permission)
        return ids;
    if (permission->canEditCustomers())
        ids << QStringLiteral("new_customer") << QStringLiteral("new_survey") << QStringLiteral("new_order");
    if (permission->canEditInterventions())
        ids << QStringLiteral("new_intervention");
    if (permission->canEditDocuments())
        ids << QStringLiteral("new_document");
    return ids;
}

QString DashboardModel::userName(const std::optional<User> &user)
{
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

QString DashboardModel::currentUserName() const
{
    return userName(m_context ? m_context->user() : std::nullopt);
}

QString DashboardModel::accountInitial() const
{
    const QString name = currentUserName();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QList<DashboardModule> DashboardModel::modules(const std::optional<MemberPermission> &permission)
{
    QList<DashboardModule> modules;
    if (!permission)
        return modules;
    for (const SectionEntry *entry : SectionRegistry::instance().dashboardEntries())
        if (entry->featureKey.isEmpty() || permission->grants(entry->featureKey))
            modules.append({entry->label, entry->icon, entry->key});
    return modules;
}

DashboardModel::MenuEntry DashboardModel::layoutMenuEntry()
{
    return {QStringLiteral("layout"), QStringLiteral("Layout"), QStringLiteral("tiles")};
}

QString DashboardModel::moduleSection(const QString &title)
{
    for (const SectionEntry *entry : SectionRegistry::instance().dashboardEntries())
        if (entry->label == title)
            return entry->key;
    return {};
}

QList<DashboardModel::Tile> DashboardModel::shortcutOptions(const std::optional<MemberPermission> &permission)
{
    QList<Tile> options;
    if (!permission)
        return options;
    SectionRequest fresh;
    fresh.openNewAtStart = true;
    if (permission->canEditCustomers()) {
        options.append({QStringLiteral("new_customer"), QStringLiteral("+ Cliente"),
                        QStringLiteral("Nuova anagrafica cliente"), QStringLiteral("person_plus"),
                        QStringLiteral("new_customer")});
        options.append({QStringLiteral("new_survey"), QStringLiteral("+ Sopralluogo"),
                        QStringLiteral("Nuovo contatto da verificare"), QStringLiteral("map_pin_plus"),
                        QStringLiteral("site_surveys"), fresh});
        options.append({QStringLiteral("new_order"), QStringLiteral("+ Commessa"), QStringLiteral("Nuova commessa cliente"),
                        QStringLiteral("clipboard_plus"), QStringLiteral("work_orders"), fresh});
    }
    if (permission->canEditInterventions())
        options.append({QStringLiteral("new_intervention"), QStringLiteral("+ Intervento"),
                        QStringLiteral("Nuovo intervento"), QStringLiteral("wrench"), QStringLiteral("interventions"),
                        fresh});
    if (permission->canEditDocuments()) {
        SectionRequest upload;
        upload.openUploadAtStart = true;
        options.append({QStringLiteral("new_document"), QStringLiteral("+ Documento"),
                        QStringLiteral("Carica un documento"), QStringLiteral("document_plus"),
                        QStringLiteral("documents"), upload});
    }
    for (const DashboardModule &module : modules(permission))
        options.append({QStringLiteral("module_") + module.title, module.title, QStringLiteral("Apri ") + module.title,
                        module.icon, module.sectionKey});
    return options;
}

QList<DashboardModel::Tile> DashboardModel::visibleShortcuts() const
{
    const QStringList chosen = m_shortcutChoice ? *m_shortcutChoice : defaultShortcutIds();
    QList<Tile> shown;
    for (const Tile &option : shortcutOptions())
        if (chosen.contains(option.id))
            shown.append(option);
    return shown;
}

QList<DashboardModel::MenuEntry> DashboardModel::menuEntries(bool web) const
{
    const bool administrator = m_company && m_company->isAdministrator();
    QList<MenuEntry> entries;
    if (web) {
        entries << sectionMenuEntries({QStringLiteral("notifications")}) << layoutMenuEntry();
        if (administrator)
            entries << sectionMenuEntries({QStringLiteral("company_server"), QString(), QStringLiteral("import"),
                                           QString(), QStringLiteral("users"), QStringLiteral("log"),
                                           QStringLiteral("vault"), QString(), QStringLiteral("company"),
                                           QStringLiteral("system")});
        else if (m_permission && m_permission->canViewVault())
            // A member with a vault level registers this device with the vault from there.
            entries << sectionMenuEntries({QStringLiteral("vault")});
        return entries;
    }
    if (m_permission && m_permission->canManageUsers())
        entries << sectionMenuEntries({QStringLiteral("users")});
    entries << sectionMenuEntries({QStringLiteral("vault"), QStringLiteral("notifications")}) << layoutMenuEntry();
    if (administrator)
        // The narrow layout has no other way to the log, the company profile and the system usage.
        entries << sectionMenuEntries({QStringLiteral("company_server"), QString(), QStringLiteral("import"), QString(),
                                       QStringLiteral("log"), QStringLiteral("company"), QStringLiteral("system")});
    return entries;
}

int DashboardModel::pendingDevicesOf(const QList<AppDeviceRecord> &devices)
{
    return int(std::count_if(devices.cbegin(), devices.cend(),
                             [](const AppDeviceRecord &device) { return device.isPending(); }));
}

int DashboardModel::pendingVaultDevicesOf(const QList<VaultDeviceRecord> &devices)
{
    return int(std::count_if(devices.cbegin(), devices.cend(), [](const VaultDeviceRecord &device) {
        return !device.approved() && !device.revoked();
    }));
}
