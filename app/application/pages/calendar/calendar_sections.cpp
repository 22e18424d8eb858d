#include "pages/calendar/calendar_sections.h"

#include "pages/calendar/calendar_connections_page.h"
#include "pages/calendar/calendar_page.h"
#include "pages/calendar/calendar_shared_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

void registerCalendarSections(SectionRegistry &registry)
{
    registry.add({.key = QStringLiteral("calendar"),
                  .label = QStringLiteral("Calendario"),
                  .icon = QStringLiteral("calendar"),
                  .featureKey = QStringLiteral("calendar.view"),
                  .sidebarOrder = 120,
                  .dashboardOrder = 100,
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return context.company() ? new CalendarPage(*context.company()) : nullptr;
                  }});
    // Opened from the calendar's menu, not from the sidebar or the dashboard; it loads only for
    // owners and administrators.
    registry.add({.key = QStringLiteral("calendar_shared"),
                  .label = QStringLiteral("Appuntamenti condivisi"),
                  .icon = QStringLiteral("calendar"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return context.company() ? new CalendarSharedPage(context) : nullptr;
                  }});
    // Opened from the calendar's menu; built for any member, it loads only for owners and
    // administrators.
    registry.add({.key = QStringLiteral("calendar_connections"),
                  .label = QStringLiteral("Calendari collegati"),
                  .icon = QStringLiteral("link"),
                  .featureKey = QStringLiteral("calendar.manage"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return context.company() ? new CalendarConnectionsPage(context) : nullptr;
                  }});
}
