#pragma once

#include "models/notifications/push_notice.h"
#include "models/permissions/member_permission.h"
#include "screen/section_request.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Company;
class QWidget;
class SessionContext;

// One section of the application as every opener sees it: the sidebar, the push notices, the
// mobile drawer, section help, the dashboard and the team dialogs all read the same entries.
// Positions are spaced numbers (10, 20, …), so a new section slots in without renumbering.
struct SectionEntry
{
    using Factory = std::function<QWidget *(const SessionContext &context, const SectionRequest &request)>;

    // An entry of the dashboard's actions menu; `value` is what the menu hands back.
    struct MenuEntry
    {
        QString value{};
        QString label{};
        QString icon{};
    };

    // The notices of a push category open this section with what `request` reads from them.
    struct Notice
    {
        QString category{}; // a key of PushCategory
        // Empty: the section opens with nothing asked of it.
        std::function<SectionRequest(const PushNotice &notice)> request{};
    };

    // A module row of the team dialogs' rights: its "Vedi" and "Modifica" flags.
    struct PermissionModule
    {
        using Flag = bool MemberPermission::Fields::*;
        int order = 0;
        Flag view = nullptr;
        Flag edit = nullptr;
        QString icon{};
        // An administrator's switches keep their values.
        bool administratorFixed = false;
    };

    QString key{};   // stable name, e.g. "customers"
    QString label{}; // the Italian UI text, e.g. "Clienti"
    QString icon{};  // a name in the icon set
    // The right a member needs to see the entry (a feature key or a module column); empty: always.
    QString featureKey{};
    // Positions in the sidebar and among the dashboard's modules; none: not shown there.
    std::optional<int> sidebarOrder{};
    std::optional<int> dashboardOrder{};
    std::optional<MenuEntry> menu{};
    std::optional<Notice> notice{};
    std::optional<PermissionModule> permission{};
    Factory factory{};
};

// The sections, filled when the pages' library is loaded: each area of pages registers its own;
// a page that replaces a placeholder replaces its entry under the same key.
class SectionRegistry final
{
public:
    static SectionRegistry &instance();
    // The key of the section `page` was created for; empty for a page made otherwise.
    static QString sectionOf(const QWidget *page);
    static constexpr const char *kSectionProperty = "morvaneSection";

    // Adds `entry`, or replaces the one with its key in place.
    void add(SectionEntry entry);
    const SectionEntry *find(const QString &key) const;
    // In the order they were added.
    const QList<SectionEntry> &entries() const { return m_entries; }
    // The sidebar's entries `context` may see, in order.
    QList<const SectionEntry *> sidebarEntries(const SessionContext &context) const;
    // The dashboard's modules, in order, whatever the member may see.
    QList<const SectionEntry *> dashboardEntries() const;
    // The sections with a module row in the team dialogs, in order.
    QList<const SectionEntry *> permissionEntries() const;
    // The section behind the dashboard's actions-menu `value`; null when none.
    const SectionEntry *findMenuValue(const QString &value) const;
    // The section a push notice opens (by its category, see PushCategory::of); null when none.
    const SectionEntry *findNoticeSection(const PushNotice &notice) const;

    // A new page for `key`, or null when the key is unknown. The page may keep `context`, which
    // outlives it.
    QWidget *create(const QString &key, const SessionContext &context, const SectionRequest &request = {}) const;
    // The same for a page opened on behalf of a known company (its role decides what it may manage),
    // over a context of the company alone that the page owns (its rights are read at each load).
    QWidget *create(const QString &key, const Company &company, const SectionRequest &request = {}) const;
    // The page a tapped notice opens for `company`, asked what the notice names; null when none.
    QWidget *createForNotice(const PushNotice &notice, const Company &company) const;

private:
    QList<SectionEntry> m_entries;
};
