#include "pages/safe/safe_sections.h"

#include "pages/safe/safe_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

void registerSafeSections(SectionRegistry &registry)
{
    // Not a sidebar entry and no feature key: every member has a safe of their own.
    registry.add({.key = QStringLiteral("safe"),
                  .label = QStringLiteral("Cassaforte"),
                  .icon = QStringLiteral("shield"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return context.company() ? new SafePage(*context.company()) : nullptr;
                  }});
}
