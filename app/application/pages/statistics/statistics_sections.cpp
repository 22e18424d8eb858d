/*
 * Adds one section entry to the registry it is given. The registry gets a factory, not a page:
 * each call builds a StatisticsPage from the session context, or returns null when that context
 * has no company.
 */
#include "pages/statistics/statistics_sections.h"

#include "pages/statistics/statistics_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

void registerStatisticsSections(SectionRegistry &registry)
{
    registry.add({.key = QStringLiteral("statistics"),
                  .label = QStringLiteral("Statistiche"),
                  .icon = QStringLiteral("chart"),
                  .featureKey = QStringLiteral("statistics.view"),
                  .sidebarOrder = 110,
                  .dashboardOrder = 90,
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return context.company() ? new StatisticsPage(context) : nullptr;
                  }});
}
