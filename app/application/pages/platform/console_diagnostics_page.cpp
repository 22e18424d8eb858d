#include "pages/platform/console_diagnostics_page.h"

#include "l10n/translate_ui_literal.h"
#include "pages/dialog_parts.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

ConsoleDiagnosticsPage::ConsoleDiagnosticsPage(const ConsoleState &state)
    : ConsoleTab(state, QStringLiteral("consoleTab2"))
{
}

void ConsoleDiagnosticsPage::draw()
{
    using namespace console_parts;
    const ConsoleState &console = state();
    const std::optional<DeveloperPlatformDiagnostics> &p = console.diagnostics;
    const std::optional<DeveloperClientDiagnostics> &c = console.clientDiagnostics;
    const bool databaseHealthy = p && p->database() == QLatin1String("operational");
    Text *lead =
        p && p->serverTime()
            ? composed(QStringLiteral("Ultimo controllo server: "), localTime(p->serverTime()), textStyleOf(13))
            : dialog_parts::wrappedText(QStringLiteral("Stato live non ancora disponibile"), textStyleOf(13));
    lead->setObjectName(QStringLiteral("consoleServerTime"));
    QList<QWidget *> parts{
        sectionIntro(
            QStringLiteral("monitor_heart"), QStringLiteral("Diagnostica piattaforma"),
            QStringLiteral("Controlli tecnici globali senza leggere contenuti aziendali. I test tenant-specifici "
                           "restano disponibili soltanto durante una sessione di assistenza autorizzata."),
            this),
        refreshRow(lead, QStringLiteral("Aggiorna diagnostica"), QStringLiteral("consoleDiagnosticsRefresh"),
                   console.diagnosticsPart.isLoading(), [run = console.actions.loadDiagnostics] { run(); }, this)};
    const QColor error = errorTextColor(MorvaneTheme::modeAt(this));
    if (console.diagnosticsPart.error()) {
        Text *line = composed(QStringLiteral("Diagnostica non disponibile: "), *console.diagnosticsPart.error(),
                              textStyleOf(13, QFont::Normal, error));
        line->setObjectName(QStringLiteral("consoleDiagnosticsError"));
        parts.append(line);
    }
    if (console.clientPart.error()) {
        Text *line = composed(QStringLiteral("Diagnostica client non disponibile: "), *console.clientPart.error(),
                              textStyleOf(13, QFont::Normal, error));
        line->setObjectName(QStringLiteral("consoleClientError"));
        parts.append(line);
    }
    const QString waiting = QStringLiteral("In attesa");
    // Backend e Auth
    QString backendLiteral;
    QString backendData;
    if (!c) {
        backendLiteral = QStringLiteral("In attesa della configurazione client.");
    } else if (c->configurationAvailable) {
        backendData =
            c->backendLabel + QStringLiteral(" • ") + c->backendHost
            + translateUiLiteral(QStringLiteral(" • sessione "))
            + translateUiLiteral(console.sessionHolds() ? QStringLiteral("attiva") : QStringLiteral("non disponibile"));
        if (c->sessionExpiry)
            backendData += translateUiLiteral(QStringLiteral(" • scade ")) + localTime(c->sessionExpiry);
        backendData += QLatin1Char('.');
    } else {
        backendLiteral = QStringLiteral("Configurazione backend client non disponibile.");
    }
    const bool backendOk = console.sessionHolds() && databaseHealthy && c && c->configurationAvailable;
    // Schema
    QString schemaLiteral;
    QString schemaData;
    if (!p)
        schemaLiteral = QStringLiteral("In attesa del controllo schema.");
    else
        schemaData = QString::number(p->publicTables()) + translateUiLiteral(QStringLiteral(" tabelle pubbliche • "))
                     + QString::number(p->migrationCount()) + translateUiLiteral(QStringLiteral(" migration • ultima "))
                     + p->latestMigrationVersion() + QStringLiteral(" (") + p->latestMigrationName()
                     + QStringLiteral(").");
    const bool schemaOk = databaseHealthy && p && !p->latestMigrationVersion().isEmpty();
    const bool isolated = p && !p->tenantDataExposed();
    const QString live = QStringLiteral("In attesa dei dati live.");
    QString storageLiteral;
    QString storageData;
    if (!p) {
        storageLiteral = QStringLiteral("In attesa del controllo Storage.");
    } else {
        storageData =
            translateUiLiteral(QStringLiteral("Documenti: "))
            + translateUiLiteral(p->storageDocumentsBucket() ? QStringLiteral("OK") : QStringLiteral("mancante"))
            + translateUiLiteral(QStringLiteral(" • Branding: "))
            + translateUiLiteral(p->storageBrandingBucket() ? QStringLiteral("OK") : QStringLiteral("mancante"))
            + QStringLiteral(" • ") + QString::number(p->storagePolicyCount())
            + translateUiLiteral(QStringLiteral(" policy • limite documenti "))
            + QString::number(console_parts::megabytes(p->storageDocumentsLimitBytes())) + QStringLiteral(" MB.");
    }
    const QString verify = QStringLiteral("Verificare");
    parts.append(featureGrid(
        {featureCard(QStringLiteral("cloud"), QStringLiteral("Backend e Auth"), backendLiteral, backendData,
                     backendOk ? QStringLiteral("Operativo") : verify, this),
         featureCard(QStringLiteral("storage"), QStringLiteral("Schema database"), schemaLiteral, schemaData,
                     schemaOk ? QStringLiteral("Allineato") : verify, this),
         featureCard(QStringLiteral("shield"), QStringLiteral("Isolamento tenant"),
                     isolated ? QStringLiteral("La diagnostica globale non espone contenuti aziendali.")
                              : QStringLiteral("Verifica isolamento richiesta."),
                     {}, isolated ? QStringLiteral("Protetto") : verify, this),
         featureCard(QStringLiteral("support_agent"), QStringLiteral("Assistenza"), p ? QString() : live,
                     p ? QString::number(p->pendingSupportRequests())
                             + translateUiLiteral(QStringLiteral(" richieste pendenti • "))
                             + QString::number(p->activeSupportSessions())
                             + translateUiLiteral(QStringLiteral(" attive."))
                       : QString(),
                     p ? QStringLiteral("Monitorata") : waiting, this),
         featureCard(QStringLiteral("sync_alt"), QStringLiteral("Release"), p ? QString() : live,
                     p ? QString::number(p->activeReleases()) + translateUiLiteral(QStringLiteral(" release attive."))
                       : QString(),
                     p ? QStringLiteral("Monitorate") : waiting, this),
         featureCard(QStringLiteral("people"), QStringLiteral("Developer attivi"), p ? QString() : live,
                     p ? QString::number(p->activePlatformDevelopers())
                             + translateUiLiteral(QStringLiteral(" account platform_developer attivi."))
                       : QString(),
                     p ? QStringLiteral("Controllato") : waiting, this),
         featureCard(QStringLiteral("folder"), QStringLiteral("Storage"), storageLiteral, storageData,
                     !p                                                   ? waiting
                     : p->storageStatus() == QLatin1String("operational") ? QStringLiteral("Operativo")
                                                                          : verify,
                     this),
         featureCard(QStringLiteral("qr_scan"), QStringLiteral("QR / Barcode"),
                     QStringLiteral("Su desktop lo scanner dipende da webcam o lettore barcode esterno."), {},
                     QStringLiteral("Dipende dall’hardware"), this)},
        columns(false)));
    fill(column(parts));
}

