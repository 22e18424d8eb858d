#include "pages/placeholders/placeholder_sections.h"

#include "l10n/translate_ui_literal.h"
#include "pages/activities/activity_worklog_page.h"
#include "pages/placeholders/placeholder_page.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

#include <QBoxLayout>
#include <QPushButton>

namespace {

using Fields = MemberPermission::Fields;

// A section that needs a company opens nothing without one.
SectionEntry::Factory placeholder(QString key, QString title)
{
    return [key, title](const SessionContext &context, const SectionRequest &request) -> QWidget * {
        if (!context.company())
            return nullptr;
        return new PlaceholderPage(key, title, context, request);
    };
}

// Reached without a company too (the customers' ticket portal).
SectionEntry::Factory placeholderWithoutCompany(QString key, QString title)
{
    return [key, title](const SessionContext &context, const SectionRequest &request) -> QWidget * {
        return new PlaceholderPage(key, title, context, request);
    };
}

// Managed by the company's owner or an administrator only.
SectionEntry::Factory administratorsPlaceholder(QString key, QString title)
{
    return [key, title](const SessionContext &context, const SectionRequest &request) -> QWidget * {
        if (!context.company() || !context.isAdministrator())
            return nullptr;
        return new PlaceholderPage(key, title, context, request);
    };
}

// Until the statistics page exists, its placeholder offers the one thing of it that does: the
// work sheet, pushed above it.
SectionEntry::Factory statisticsPlaceholder()
{
    return [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
        if (!context.company())
            return nullptr;
        auto *page = new PlaceholderPage(QStringLiteral("statistics"), QStringLiteral("Statistiche"), context, request);
        auto *open = new QPushButton(translateUiLiteral(QStringLiteral("Foglio di lavoro / ore")), page);
        open->setObjectName(QStringLiteral("openWorklogButton"));
        QObject::connect(open, &QPushButton::clicked, page, [page, company = *context.company()] {
            if (Navigator *navigator = Navigator::of(page))
                navigator->push(SectionRegistry::instance().create(QStringLiteral("activity_worklog"), company)); // nothing is reloaded afterwards
        });
        if (auto *layout = qobject_cast<QBoxLayout *>(page->layout()))
            layout->addWidget(open, 0, Qt::AlignHCenter);
        return page;
    };
}

// A placeholder entry: its page shows the entry's own label.
SectionEntry placeholderEntry(SectionEntry entry)
{
    entry.factory = placeholder(entry.key, entry.label);
    return entry;
}

} // namespace

void registerPlaceholderSections(SectionRegistry &registry)
{
    registry.add({.key = QStringLiteral("tickets"),
                  .label = QStringLiteral("Ticket"),
                  .icon = QStringLiteral("ticket"),
                  .featureKey = QStringLiteral("tickets.view"),
                  .sidebarOrder = 80,
                  .dashboardOrder = 70,
                  .notice = SectionEntry::Notice{.category = QStringLiteral("tickets")},
                  .factory = placeholderWithoutCompany(QStringLiteral("tickets"), QStringLiteral("Ticket"))});
    registry.add({.key = QStringLiteral("statistics"),
                  .label = QStringLiteral("Statistiche"),
                  .icon = QStringLiteral("chart"),
                  .featureKey = QStringLiteral("statistics.view"),
                  .sidebarOrder = 110,
                  .dashboardOrder = 90,
                  .factory = statisticsPlaceholder()});

    // Reached from elsewhere: the shield, notices, other pages.
    registry.add(placeholderEntry(
        {.key = QStringLiteral("safe"), .label = QStringLiteral("Cassaforte"), .icon = QStringLiteral("shield")}));
    // A customer's self-ticketing accounts.
    registry.add({.key = QStringLiteral("self_ticketing_accounts"),
                  .label = QStringLiteral("Self Ticketing"),
                  .icon = QStringLiteral("ticket"),
                  .factory = administratorsPlaceholder(QStringLiteral("self_ticketing_accounts"),
                                                       QStringLiteral("Self Ticketing"))});
    registry.add(placeholderEntry({.key = QStringLiteral("vault_setup"),
                                   .label = QStringLiteral("Autorizzazioni"),
                                   .icon = QStringLiteral("key")}));
    // The import of technical codes, opened by the import center without customer or system.
    registry.add(placeholderEntry({.key = QStringLiteral("vault_import"),
                                   .label = QStringLiteral("Importa codici"),
                                   .icon = QStringLiteral("key"),
                                   .featureKey = QStringLiteral("import")}));
    registry.add({.key = QStringLiteral("developer_console"),
                  .label = QStringLiteral("Console operatori"),
                  .icon = QStringLiteral("console"),
                  .factory = placeholderWithoutCompany(QStringLiteral("developer_console"),
                                                       QStringLiteral("Console operatori"))});
}
