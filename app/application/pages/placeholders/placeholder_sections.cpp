#include "pages/placeholders/placeholder_sections.h"

#include "pages/placeholders/placeholder_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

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

// Reached without a company too.
SectionEntry::Factory placeholderWithoutCompany(QString key, QString title)
{
    return [key, title](const SessionContext &context, const SectionRequest &request) -> QWidget * {
        return new PlaceholderPage(key, title, context, request);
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

    // Reached from elsewhere: the shield, notices, other pages.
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
