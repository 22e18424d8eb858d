#pragma once

#include "screen/section_request.h"

#include <QList>
#include <QString>

#include <functional>

class Company;
class QWidget;
class SessionContext;

// One section of the application as every opener sees it: the sidebar, the push notices, the
// mobile drawer, section help and the dashboard all read the same entries.
struct SectionEntry
{
    using Factory = std::function<QWidget *(const SessionContext &context, const SectionRequest &request)>;

    QString key;   // stable name, e.g. "customers"
    QString label; // the Italian UI text, e.g. "Clienti"
    QString icon;  // a name in the icon set
    // The right a member needs to see the entry (a feature key or a module column); empty: always.
    QString featureKey;
    bool inSidebar = false;
    Factory factory;
};

// The sections in the order the sidebar shows them. The pages' library fills it when it is
// loaded; a page that replaces a placeholder replaces its entry under the same key.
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
    const QList<SectionEntry> &entries() const { return m_entries; }
    // The sidebar's entries `context` may see, in order.
    QList<const SectionEntry *> sidebarEntries(const SessionContext &context) const;
    // A new page for `key`, or null when the key is unknown.
    QWidget *create(const QString &key, const SessionContext &context, const SectionRequest &request = {}) const;
    // The same for a page opened on behalf of a known company (its role decides what it may manage).
    QWidget *create(const QString &key, const Company &company, const SectionRequest &request = {}) const;

private:
    QList<SectionEntry> m_entries;
};
