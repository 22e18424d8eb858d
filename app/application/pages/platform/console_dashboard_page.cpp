#include "pages/platform/console_dashboard_page.h"

#include "models/platform/running_version.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "services/platform/app_update_service.h"
#include "widgets/controls/card_frame.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QVBoxLayout>

ConsoleDashboardPage::ConsoleDashboardPage(const ConsoleState &state)
    : ConsoleTab(state, QStringLiteral("consoleTab0"))
{
}

void ConsoleDashboardPage::draw()
{
    using namespace console_parts;
    const ConsoleState &c = state();
    const RunningVersion running = AppUpdateService::running();
    const int active = c.activeCount();
    QFrame *quick = cardFrame(QStringLiteral("consoleQuickStatus"));
    auto *quickLayout = new QVBoxLayout(quick);
    quickLayout->setContentsMargins(16, 14, 16, 14);
    quickLayout->addWidget(new Text(QStringLiteral("Stato rapido"), textStyleOf(16, QFont::Bold)));
    quickLayout->addWidget(statusRow(QStringLiteral("lock"), QStringLiteral("Supabase Auth"),
                                     QStringLiteral("Sessione Developer autenticata"), c.sessionPresent(), this));
    quickLayout->addWidget(statusRow(QStringLiteral("shield_person"), QStringLiteral("Ruolo piattaforma"),
                                     QStringLiteral("platform_developer attivo"), c.isDeveloper.value_or(false),
                                     this));
    quickLayout->addWidget(statusRow(QStringLiteral("shield"), QStringLiteral("Isolamento tenant"),
                                     QStringLiteral("Nessuna membership aziendale richiesta"),
                                     c.diagnostics && !c.diagnostics->tenantDataExposed(), this));
    fill(column(
        {sectionIntro(
             QStringLiteral("dashboard"), QStringLiteral("Ambiente sviluppatore"),
             QStringLiteral("La console opera fuori dai tenant. Nessuna azienda è leggibile per impostazione "
                            "predefinita: l’accesso assistenza resta temporaneo, revocabile e limitato alle sole "
                            "aree autorizzate."),
             this),
         featureGrid(
             {metricCard(QStringLiteral("schedule"), QStringLiteral("Richieste pendenti"),
                         QString::number(c.pendingCount()), this),
              metricCard(QStringLiteral("support_agent"), QStringLiteral("Assistenze attive"), QString::number(active),
                         this),
              metricCard(QStringLiteral("business"), QStringLiteral("Tenant visibili"), QString::number(active), this),
              metricCard(QStringLiteral("memory_chip"), QStringLiteral("Versione console"), running.version, this)},
             columns(true)),
         quick}));
}
