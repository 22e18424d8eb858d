#include "pages/home/home_sections.h"

#include "backend_client/log.h"
#include "pages/account/home_layout_page.h"
#include "pages/home/dashboard_model.h"
#include "pages/home/dashboard_page.h"
#include "pages/home/dashboard_parts.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "screen/section_registry.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "widgets/controls/svg_icon.h"

#include <exception>

namespace {

// The choice of the dashboard's quick actions, for the member of `context`.
QWidget *homeLayoutPage(const SessionContext &context)
{
    if (!context.company())
        return nullptr;
    const QString key = DashboardModel::layoutKey(context.company(), context.user());
    QList<HomeShortcut> options;
    for (const DashboardModel::Tile &tile : DashboardModel::shortcutOptions(context.permission()))
        options.append({tile.id, tile.title, tile.subtitle, QIcon(iconPixmap(tile.icon, DashboardParts::tileIconColour(), 24)), {}});
    std::optional<QStringList> current;
    try {
        current = Platform::preferences().getStringList(key);
    } catch (const std::exception &error) {
        qCInfo(lcSession).noquote() << "home layout not read:" << logText(error);
    }
    return new HomeLayoutPage(key, options, DashboardModel::defaultShortcutIds(context.permission()), current);
}

} // namespace

void registerHomeSections(SectionRegistry &registry)
{
    // The home of a member of a company; it follows the current session context.
    registry.add(
        {.key = QStringLiteral("dashboard"),
         .label = QStringLiteral("Dashboard"),
         .icon = QStringLiteral("dashboard"),
         .factory = [](const SessionContext &, const SectionRequest &) -> QWidget * { return new DashboardPage(); }});
    // Opened from the dashboard's actions menu ("Layout").
    registry.add({.key = QStringLiteral("home_layout"),
                  .label = QStringLiteral("Layout della home"),
                  .icon = QStringLiteral("tiles"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return homeLayoutPage(context);
                  }});
}
