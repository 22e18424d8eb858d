#pragma once

#include "backend_client/session.h"
#include "models/company/company.h"
#include "models/devices/app_device_record.h"
#include "models/home/dashboard_stats.h"
#include "models/permissions/member_permission.h"
#include "models/devices/vault_device_record.h"
#include "pages/home/dashboard_module.h"
#include "screen/section_request.h"
#include "screen/task_scope.h"
#include "services/session/session_context.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class BackendClient;
class Clock;
class DashboardStatsService;
class PresenceService;
class Timer;

// What the dashboard shows, without a widget: the company and rights the session holds, the
// member's choice of quick actions, the live figures and the devices waiting for a decision
// (counted every 30 seconds for as long as the model exists), the section modules and what
// each tile and menu entry opens. The page's layouts draw it and redraw on `changed()`.
class DashboardModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kStatsInterval{30};

    // One quick action: what its tile shows and the section it opens, with what request.
    struct Tile
    {
        QString id; // stable: it is what the preferences store
        QString title;
        QString subtitle;
        QString icon;
        QString section;
        SectionRequest request{};
        bool operator==(const Tile &other) const = default;
    };

    // One entry of an actions menu; an empty value is a divider.
    struct MenuEntry
    {
        QString value;
        QString label;
        QString icon;
        bool operator==(const MenuEntry &other) const = default;
    };

    // Null arguments: the current session context, the process-wide client and clock, the
    // process-wide presence reporter.
    DashboardModel(SessionContext *context, BackendClient *client, Clock *clock, PresenceService *presence,
                   QObject *parent = nullptr);
    ~DashboardModel() override;

    // Company and rights (afresh through the session context when `fresh`), then the choice of
    // quick actions, the counts and the refresh timer. What is shown stays until it ends; a
    // failure keeps the rest.
    QCoro::Task<> load(bool fresh);
    QCoro::Task<> loadHomeLayout();
    // The figures and the devices waiting, counted together; only the latest started count lands,
    // and none while a load runs (the load counts at its end).
    QCoro::Task<> count();

    bool isLoading() const { return m_loading; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<Company> &company() const { return m_company; }
    const std::optional<MemberPermission> &permission() const { return m_permission; }
    const std::optional<QStringList> &shortcutChoice() const { return m_shortcutChoice; }
    const std::optional<DashboardStats> &stats() const { return m_stats; }
    // The last count of the figures failed: the figures are what was counted before, or none.
    bool statsStale() const { return m_statsStale; }
    bool isStatsTimerRunning() const;
    // An owner's or administrator's count of devices waiting for their decision; nothing for
    // other members or before the first count.
    const std::optional<int> &pendingDevices() const { return m_pendingDevices; }
    // A vault administrator's count of the company's vault devices waiting for approval; nothing
    // for other members or before the first count.
    const std::optional<int> &pendingVaultDevices() const { return m_pendingVaultDevices; }
    SessionContext *context() const { return m_context; }

    // "home_quick_actions_v1_<company>_<user>", empty parts for a missing company or user.
    QString layoutKey() const;
    QStringList defaultShortcutIds() const { return defaultShortcutIds(m_permission); }
    QString currentUserName() const;
    // The first character of the account name in upper case, "?" for an empty name.
    QString accountInitial() const;

    // The sections the permission allows, in the dashboard's order; empty without one.
    QList<DashboardModule> modules() const { return modules(m_permission); }
    QList<Tile> shortcutOptions() const { return shortcutOptions(m_permission); }
    // The options the choice (or the defaults) keeps, in the options' order.
    QList<Tile> visibleShortcuts() const;
    // The menu's way to the choice of quick actions (the "home_layout" section).
    static MenuEntry layoutMenuEntry();
    // The actions menu of the wide (`web`) or the narrow layout, before the help scope's entries.
    QList<MenuEntry> menuEntries(bool web) const;

    // The rules above, for what is not this model's (the layout page's section, tests).
    static QString layoutKey(const std::optional<Company> &company, const std::optional<User> &user);
    static QStringList defaultShortcutIds(const std::optional<MemberPermission> &permission);
    static QList<DashboardModule> modules(const std::optional<MemberPermission> &permission);
    static QList<Tile> shortcutOptions(const std::optional<MemberPermission> &permission);
    // The section of the dashboard's module titled `title` (matched exactly); empty when none.
    static QString moduleSection(const QString &title);
    // The name a user goes by: the first profile name present (blank: none), else the e-mail's
    // local part, else "Account".
    static QString userName(const std::optional<User> &user);
    static int pendingDevicesOf(const QList<AppDeviceRecord> &devices);
    static int pendingVaultDevicesOf(const QList<VaultDeviceRecord> &devices);

signals:
    // Anything shown changed: the layouts draw again.
    void changed();

private:
    struct Counts;
    void followSession();
    void startStatsTimer();
    QCoro::Task<> countNow();

    QPointer<SessionContext> m_context;
    BackendClient *m_client;
    Clock *m_clock;
    std::shared_ptr<DashboardStatsService> m_statsService;

    bool m_loading = true;
    bool m_reading = false; // a load runs: ticks wait for its own count
    std::optional<QString> m_error;
    std::optional<Company> m_company;
    std::optional<MemberPermission> m_permission;
    std::optional<QStringList> m_shortcutChoice;
    std::optional<DashboardStats> m_stats;
    bool m_statsStale = false;
    std::optional<int> m_pendingDevices;
    std::optional<int> m_pendingVaultDevices;
    std::unique_ptr<Timer> m_statsTimer;
    quint64 m_countGeneration = 0;
    TaskScope m_scope; // last: ends the running work first
};
