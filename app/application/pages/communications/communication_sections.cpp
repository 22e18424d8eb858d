#include "pages/communications/communication_sections.h"

#include "pages/communications/board_frame.h"
#include "pages/communications/communications_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

void registerCommunicationSections(SectionRegistry &registry)
{
    // Company communications open here, and so does a notice of no known category.
    registry.add({.key = QStringLiteral("chat"),
                  .label = QStringLiteral("Chat"),
                  .icon = QStringLiteral("chat"),
                  .featureKey = QStringLiteral("chat.view"),
                  .sidebarOrder = 100,
                  .dashboardOrder = 120,
                  .notice = SectionEntry::Notice{.category = QStringLiteral("communications")},
                  .factory = [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
                      if (!context.company())
                          return nullptr;
                      // Inside another page the board is its one-line ticker.
                      if (request.board && request.embedded)
                          return new BoardFrame(*context.company());
                      return new CommunicationsPage(*context.company(), std::nullopt, request.board);
                  }});
}
