#include "pages/safe/safe_sections.h"

#include "pages/safe/safe_page.h"
#include "screen/section_registry.h"
#include "services/safe/safe_session.h"
#include "services/session/session_context.h"

void registerSafeSections(SectionRegistry &registry)
{
    // Not a sidebar entry and no feature key: every member has a safe of their own.
    registry.add({.key = QStringLiteral("safe"),
                  .label = QStringLiteral("Cassaforte"),
                  .icon = QStringLiteral("shield"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      if (!context.company())
                          return nullptr;
                      // The member's session runs the safe for the root context. A context made
                      // for one page (the shield button, a push notice) stands for that same
                      // session but reaches no service of it: only there is the running safe
                      // found through the process.
                      SafeSession *session = SafeSession::of(context);
                      if (!session)
                          session = SafeSession::current();
                      return new SafePage(*context.company(), SafePage::Environment{.session = session});
                  }});
}
