/*
 * Holds the sections in one list and answers each opener from it, by lookup or as an ordered
 * selection. Pages come from an entry's factory and are stamped with its key, which can be read
 * back later. The entry pointers handed out lead into that list, so they must not be kept across
 * an add(), which may move or overwrite entries.
 */
#include "screen/section_registry.h"

#include "models/notifications/push_category.h"
#include "services/session/session_context.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The entries `position` places, by that position; equal positions keep their adding order.
template <typename Position> QList<const SectionEntry *> placed(const QList<SectionEntry> &entries, Position position)
{
    // Entries without a position are dropped first, so the comparison can dereference both sides;
    // a position of 0 still counts as one. Positions 20, 10, 20 come out as 10, then the two 20s
    // as added.
    QList<const SectionEntry *> shown;
    for (const SectionEntry &entry : entries)
        if (position(entry))
            shown.append(&entry);
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const SectionEntry *a, const SectionEntry *b) { return *position(*a) < *position(*b); });
    return shown;
}

} // namespace

SectionRegistry &SectionRegistry::instance()
{
    // Built on first use, so an add() run during static initialisation finds it ready.
    static SectionRegistry registry;
    return registry;
}

void SectionRegistry::add(SectionEntry entry)
{
    for (SectionEntry &existing : m_entries) {
        if (existing.key == entry.key) {
            // The slot is kept, and with it the entry's rank among equal positions.
            existing = std::move(entry);
            return;
        }
    }
    m_entries.append(std::move(entry));
}

const SectionEntry *SectionRegistry::find(const QString &key) const
{
    for (const SectionEntry &entry : m_entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

QList<const SectionEntry *> SectionRegistry::sidebarEntries(const SessionContext &context) const
{
    QList<const SectionEntry *> shown;
    // Without a permission the sidebar stays empty, even of entries that need no right.
    if (!context.permission())
        return shown;
    for (const SectionEntry *entry : placed(m_entries, [](const SectionEntry &entry) { return entry.sidebarOrder; }))
        if (entry->featureKey.isEmpty() || context.grants(entry->featureKey))
            shown.append(entry);
    return shown;
}

QList<const SectionEntry *> SectionRegistry::dashboardEntries() const
{
    return placed(m_entries, [](const SectionEntry &entry) { return entry.dashboardOrder; });
}

QList<const SectionEntry *> SectionRegistry::permissionEntries() const
{
    return placed(m_entries, [](const SectionEntry &entry) {
        return entry.permission ? std::optional<int>(entry.permission->order) : std::nullopt;
    });
}

const SectionEntry *SectionRegistry::findMenuValue(const QString &value) const
{
    for (const SectionEntry &entry : m_entries)
        if (entry.menu && entry.menu->value == value)
            return &entry;
    return nullptr;
}

const SectionEntry *SectionRegistry::findNoticeSection(const PushNotice &notice) const
{
    const QString &category = PushCategory::of(notice.value(QStringLiteral("category"))).key();
    for (const SectionEntry &entry : m_entries)
        if (entry.notice && entry.notice->category == category)
            return &entry;
    return nullptr;
}

QWidget *SectionRegistry::create(const QString &key, const SessionContext &context,
                                 const SectionRequest &request) const
{
    const SectionEntry *entry = find(key);
    // An entry without a factory gives null, just as an unknown key does.
    QWidget *page = entry && entry->factory ? entry->factory(context, request) : nullptr;
    if (page) // which section a page stands for, whatever its class
        page->setProperty(kSectionProperty, key);
    return page;
}

QWidget *SectionRegistry::create(const QString &key, const Company &company, const SectionRequest &request) const
{
    // Owned by the page, so the context lives as long as the page that may keep it.
    auto *context = new SessionContext(company, std::nullopt);
    QWidget *page = create(key, *context, request);
    // The factory needs the context before there is a page to own it, so it is adopted afterwards,
    // or deleted when no page came. As a child it goes only after the page's own destructor has
    // run.
    if (page)
        context->setParent(page);
    else
        delete context;
    return page;
}

QWidget *SectionRegistry::createForNotice(const PushNotice &notice, const Company &company) const
{
    const SectionEntry *entry = findNoticeSection(notice);
    if (!entry)
        return nullptr;
    const SectionRequest request = entry->notice->request ? entry->notice->request(notice) : SectionRequest();
    return create(entry->key, company, request);
}

QString SectionRegistry::sectionOf(const QWidget *page)
{
    // Parents are not searched: pass the page itself, since a plain control inside it gives an
    // empty string.
    return page ? page->property(kSectionProperty).toString() : QString();
}
