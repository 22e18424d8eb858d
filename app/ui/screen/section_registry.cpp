#include "screen/section_registry.h"

#include "services/session/session_context.h"

#include <QVariant>
#include <QWidget>

SectionRegistry &SectionRegistry::instance()
{
    static SectionRegistry registry;
    return registry;
}

void SectionRegistry::add(SectionEntry entry)
{
    for (SectionEntry &existing : m_entries) {
        if (existing.key == entry.key) {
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
    if (!context.permission())
        return shown;
    for (const SectionEntry &entry : m_entries)
        if (entry.inSidebar && (entry.featureKey.isEmpty() || context.grants(entry.featureKey)))
            shown.append(&entry);
    return shown;
}

QWidget *SectionRegistry::create(const QString &key, const SessionContext &context,
                                 const SectionRequest &request) const
{
    const SectionEntry *entry = find(key);
    QWidget *page = entry && entry->factory ? entry->factory(context, request) : nullptr;
    if (page) // which section a page stands for, whatever its class
        page->setProperty(kSectionProperty, key);
    return page;
}

QWidget *SectionRegistry::create(const QString &key, const Company &company, const SectionRequest &request) const
{
    const SessionContext context(company, std::nullopt);
    return create(key, context, request);
}

QString SectionRegistry::sectionOf(const QWidget *page)
{
    return page ? page->property(kSectionProperty).toString() : QString();
}
