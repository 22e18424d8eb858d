#pragma once

#include "models/company/company.h"
#include "models/home/dashboard_stats.h"
#include "models/home/home_shortcut.h"
#include "models/permissions/member_permission.h"
#include "pages/home/dashboard_module.h"
#include "screen/section_request.h"
#include "widgets/home/mobile_menu_sheet.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class BackendClient;
class Clock;
class DashboardStatsService;
class PresenceService;
class SessionContext;
class QVBoxLayout;
class Timer;

// The home page of a member of a company: the company's live figures (refreshed every 30
// seconds for as long as the page exists), the notice board, the member's quick actions, the
// section modules and the menus to the administration pages. From 760 wide it shows the web
// layout, below it the classic one; the choice follows every resize without reloading.
class DashboardPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWebMinWidth = 760;
    static constexpr int kWideHeaderWidth = 980;
    static constexpr int kCompactHeightBelow = 600;
    static constexpr std::chrono::seconds kStatsInterval{30};

    // One entry of an actions menu; an empty value is a divider.
    struct MenuEntry
    {
        QString value;
        QString label;
        QString icon;
        bool operator==(const MenuEntry &other) const = default;
    };

    // Company and permission come from `context`; null arguments: the current session context,
    // the process-wide client, clock and presence reporter.
    explicit DashboardPage(SessionContext *context = nullptr, QWidget *parent = nullptr,
                           BackendClient *client = nullptr, Clock *clock = nullptr, PresenceService *presence = nullptr);
    ~DashboardPage() override;

    // Reads company and permission afresh through the session context, then the shortcut choice,
    // figures and the refresh timer. Keeps what is shown until it ends; a failure shows the error
    // view and keeps the rest.
    QCoro::Task<> loadCompany();
    QCoro::Task<> loadHomeLayout();
    QCoro::Task<> loadDashboardStats();
    void startStatsTimer();

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<Company> &company() const { return m_company; }
    const std::optional<MemberPermission> &permission() const { return m_permission; }
    const std::optional<QStringList> &shortcutChoice() const { return m_shortcutChoice; }
    const std::optional<DashboardStats> &stats() const { return m_stats; }
    bool statsStale() const { return m_statsStale; }
    bool isStatsTimerRunning() const;
    // An owner's or administrator's count of devices waiting for their decision; nothing for
    // other members or before the first count.
    QCoro::Task<> loadPendingDevices();
    const std::optional<int> &pendingDevices() const { return m_pendingDevices; }
    // A vault administrator's count of the company's vault devices waiting for approval; nothing
    // for other members or before the first count.
    QCoro::Task<> loadPendingVaultDevices();
    const std::optional<int> &pendingVaultDevices() const { return m_pendingVaultDevices; }

    // "home_quick_actions_v1_<company>_<user>", empty parts for a missing company or user.
    QString layoutKey() const;
    QStringList defaultShortcutIds() const;
    QString currentUserName() const;
    // The first character of the account name in upper case, "?" for an empty name.
    QString accountInitial() const;

    // The sections the permission allows, in the dashboard's order; empty without one.
    QList<DashboardModule> buildModules() const;
    QList<HomeShortcut> shortcutOptions();
    // The options the choice (or the defaults) keeps, in the options' order.
    QList<HomeShortcut> visibleShortcuts();

    QCoro::Task<> openModule(DashboardModule module);
    QCoro::Task<> openQuickCustomer();
    QCoro::Task<> openQuickSurvey();
    QCoro::Task<> openQuickWorkOrder();
    QCoro::Task<> openQuickIntervention();
    QCoro::Task<> openQuickDocument();
    QCoro::Task<> openAccount();
    QCoro::Task<> openHomeLayout();

    QList<MenuEntry> webMenuEntries() const;
    QList<MenuEntry> classicMenuEntries() const;
    QCoro::Task<> chooseWebMenuEntry(QString value);
    QCoro::Task<> chooseClassicMenuEntry(QString value);

    // The classic layout's sheet of modules; null when it is not open.
    MobileMenuSheet *openMobileMenu();
    MobileMenuSheet *mobileMenu() const { return m_sheet; }

    bool isWebLayout() const { return m_web; }
    bool isHeaderWide() const { return m_wideHeader; }
    bool isTopBarCompact() const { return m_compactTopBar; }
    // How many times the view was built, for checks that a resize rebuilt without reloading.
    int buildCount() const { return m_buildCount; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct LayoutShape
    {
        bool web = true;
        bool wideHeader = true;
        bool compactTopBar = false;
        bool operator==(const LayoutShape &other) const = default;
    };

    LayoutShape shapeFor(QSize size) const;
    void rebuild();
    QWidget *buildWebDashboard();
    QWidget *buildClassicDashboard();
    QWidget *buildWebTopBar(bool compactHeight);
    QWidget *buildClassicTopBar(bool withCompany);
    QWidget *buildWebWorkspaceHeader();
    QWidget *buildMobileHero();
    QWidget *buildMobileBottomBar();
    QWidget *buildLanguageSelector(bool onDark);
    QWidget *buildActionsButton(bool web, bool onDark);
    QWidget *buildDashboardStatus();
    QWidget *buildBoardPanel();
    QWidget *buildWebQuickActions();
    QWidget *buildPendingDevicesNotice();
    QWidget *buildErrorView(bool web);
    QWidget *buildCenteredText(const QString &literal);
    QWidget *buildProgress();

    QCoro::Task<> load(bool fresh);
    void followSession();
    QCoro::Task<> openSection(QString key, SectionRequest request);
    QCoro::Task<> openTeam(bool reloadAfter);
    QCoro::Task<> openDeviceAccess();
    QCoro::Task<> openVaultDevices();
    // `value` when `offered` holds it; the team page reloads afterwards when `reloadAfterTeam`.
    QCoro::Task<> chooseMenuEntry(QString value, QList<MenuEntry> offered, bool reloadAfterTeam);
    QString tagline() const;

    QPointer<SessionContext> m_context;
    BackendClient *m_client;
    Clock *m_clock;
    PresenceService *m_presence;
    std::shared_ptr<DashboardStatsService> m_statsService;

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<Company> m_company;
    std::optional<MemberPermission> m_permission;
    std::optional<QStringList> m_shortcutChoice;
    std::optional<DashboardStats> m_stats;
    // The last count of the figures failed.
    bool m_statsStale = false;
    std::optional<int> m_pendingDevices;
    quint64 m_devicesGeneration = 0;
    std::optional<int> m_pendingVaultDevices;
    quint64 m_vaultDevicesGeneration = 0;
    std::unique_ptr<Timer> m_statsTimer;
    quint64 m_statsGeneration = 0;

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    // Contents taken out by a rebuild and waiting for the event loop; the page deletes those still
    // there when it goes first (nothing else owns them).
    QList<QPointer<QWidget>> m_retired;
    QPointer<MobileMenuSheet> m_sheet;
    bool m_web = true;
    bool m_wideHeader = true;
    bool m_compactTopBar = false;
    bool m_builtDark = false;
    bool m_rebuildQueued = false;
    int m_buildCount = 0;
};
