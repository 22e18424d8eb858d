/*
 * Shows one card of label and value rows about the account, the backend, the session, the database
 * migration and the running build. It asks nothing of the backend itself: draw() formats what the
 * console's state holds at that moment and hands the finished column to fill(), which puts it in
 * place of the last one. A part that is not loaded yet shows a fallback text, and a later draw()
 * replaces it.
 */
#include "pages/platform/console_system_page.h"

#include "models/platform/running_version.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "services/platform/app_update_service.h"
#include "widgets/controls/card_frame.h"

#include <QFrame>
#include <QVBoxLayout>

ConsoleSystemPage::ConsoleSystemPage(const ConsoleState &state)
    : ConsoleTab(state, QStringLiteral("consoleTab5"))
{
}

void ConsoleSystemPage::draw()
{
    using namespace console_parts;
    // The user and both diagnostics are optional, and a tab can be drawn before they arrive, so
    // each is tested before it is read.
    const ConsoleState &console = state();
    const std::optional<User> &user = console.user;
    const std::optional<DeveloperClientDiagnostics> &c = console.clientDiagnostics;
    const std::optional<DeveloperPlatformDiagnostics> &p = console.diagnostics;
    const RunningVersion running = AppUpdateService::running();
    // Shown as written, in Italian.
    const QString unavailable = QStringLiteral("Non disponibile");
    // Three outcomes: no client diagnostics yet, a usable configuration, or diagnostics that
    // report none. A label A with host H reads "A • H".
    QString backend = !c                          ? QStringLiteral("Non verificato")
                      : c->configurationAvailable ? c->backendLabel + QStringLiteral(" • ") + c->backendHost
                                                  : QStringLiteral("Configurazione non disponibile");
    // The expiry is tested first because it says more: with one the row gives its local time, with
    // only a session present it reads "Attiva", and otherwise it falls back to the unavailable
    // text.
    QString session = c && c->sessionExpiry    ? QStringLiteral("Attiva fino a ") + localTime(c->sessionExpiry)
                      : c && c->sessionPresent ? QStringLiteral("Attiva")
                                               : unavailable;
    QString migration = !p ? QStringLiteral("Non verificata")
                           : p->latestMigrationVersion() + QStringLiteral(" • ") + p->latestMigrationName();
    QFrame *details = cardFrame(QStringLiteral("consoleSystemDetails"));
    auto *layout = new QVBoxLayout(details);
    layout->setContentsMargins(16, 14, 16, 14);
    // An account without an e-mail address counts as missing, so the row never stays blank.
    layout->addWidget(detailRow(QStringLiteral("Account"), user && !user->email.isEmpty() ? user->email : unavailable));
    layout->addWidget(detailRow(QStringLiteral("User ID"), user ? user->id : unavailable));
    layout->addWidget(detailRow(QStringLiteral("Ruolo"), QStringLiteral("platform_developer")));
    layout->addWidget(detailRow(QStringLiteral("Backend"), backend));
    layout->addWidget(detailRow(QStringLiteral("Sessione"), session));
    layout->addWidget(detailRow(QStringLiteral("Migration DB"), migration));
    layout->addWidget(detailRow(QStringLiteral("Versione"), running.version));
    layout->addWidget(detailRow(QStringLiteral("Build"), QString::number(running.build)));
    layout->addWidget(detailRow(QStringLiteral("Piattaforma"), QStringLiteral("windows")));
    fill(column({sectionIntro(QStringLiteral("cog"), QStringLiteral("Sistema"),
                              QStringLiteral("Informazioni dell’ambiente Developer e controlli che non richiedono "
                                             "l’accesso ai dati delle aziende."),
                              this),
                 details}));
}

