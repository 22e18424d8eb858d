#include "pages/platform/platform_sections.h"

#include "pages/platform/developer_console_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

void registerPlatformSections(SectionRegistry &registry)
{
    // The home of an operator's sign-in: it belongs to no company, so it is built without one.
    registry.add({.key = QStringLiteral("developer_console"),
                  .label = QStringLiteral("Console operatori"),
                  .icon = QStringLiteral("console"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return new DeveloperConsolePage(context);
                  }});
}
