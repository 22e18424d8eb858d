/*
 * Draws the release tab from the console's state: the developer channel card, then a grid of the
 * three channels. Unlike the tabs that keep row lists, it builds its whole content in draw() and
 * hands it over with fill() in one go. The channel card pairs the running version with the outcome
 * of the last check. Its two buttons work through copies of the console's actions. The manage
 * button opens a page whose changes start those actions again, and the new results reach this tab
 * through the state at a later draw.
 */
#include "pages/platform/console_release_page.h"

#include "l10n/translate_ui_literal.h"
#include "models/platform/running_version.h"
#include "pages/dialog_parts.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_state.h"
#include "pages/platform/developer_release_management_page.h"
#include "screen/navigator.h"
#include "services/platform/app_update_service.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

ConsoleReleasePage::ConsoleReleasePage(const ConsoleState &state)
    : ConsoleTab(state, QStringLiteral("consoleTab3"))
{
}

void ConsoleReleasePage::draw()
{
    using namespace console_parts;
    const ConsoleState &console = state();
    // A reference to the state's optional, which is empty until a check has given a result.
    const std::optional<AppUpdateCheck> &check = console.updateCheck;
    const RunningVersion running = AppUpdateService::running();
    QFrame *channel = cardFrame(QStringLiteral("consoleDeveloperChannel"));
    auto *layout = new QVBoxLayout(channel);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    // Refresh is disabled and a spinner shown while the check is loading, so a second check can't
    // be started from this button.
    layout->addWidget(refreshRow(new Text(QStringLiteral("Canale Developer"), textStyleOf(16, QFont::Bold)),
                                 QStringLiteral("Controlla release"), QStringLiteral("consoleReleaseRefresh"),
                                 console.releasePart.isLoading(),
                                 [run = console.actions.checkDeveloperRelease] { run(); }, this));
    Text *installed = composed(QStringLiteral("Installata: "),
                               running.version + QStringLiteral(" (build ") + QString::number(running.build)
                                   + QStringLiteral(") • windows"),
                               textStyleOf(13));
    installed->setObjectName(QStringLiteral("consoleInstalled"));
    layout->addWidget(installed);
    // At most one status line appears, and the order decides which. An error hides an earlier
    // result. A found release stays visible during a new check, while the "no update" line waits
    // until loading is over. Before the first result there is no line at all.
    Text *status = nullptr;
    if (console.releasePart.error()) {
        status = composed(QStringLiteral("Controllo release non disponibile: "), *console.releasePart.error(),
                          textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(this))));
    } else if (check && check->updateAvailable && check->release) {
        // Both optionals were tested in the condition above, so these dereferences hold.
        const AppRelease &release = *check->release;
        status = composed(QStringLiteral("Disponibile "),
                          release.version() + QStringLiteral(" (build ") + QString::number(release.buildNumber())
                              + QLatin1Char(')'),
                          textStyleOf(13, QFont::Bold));
    } else if (!console.releasePart.isLoading() && check) {
        status = dialog_parts::wrappedText(QStringLiteral("Nessun aggiornamento Developer disponibile."),
                                           textStyleOf(13, QFont::Bold));
    }
    if (status) {
        status->setObjectName(QStringLiteral("consoleReleaseStatus"));
        layout->addWidget(status);
    }
    auto *manage =
        new QPushButton(QIcon(iconPixmap(QStringLiteral("sparkle"), palette().color(QPalette::ButtonText), 18)),
                        translateUiLiteral(QStringLiteral("Gestisci release")));
    manage->setObjectName(QStringLiteral("consoleManageReleases"));
    // `check` in this capture list is the action, not the optional result of the same name above.
    // The actions are copied and the client is held by address, so the client must outlive the
    // page.
    connect(manage, &QPushButton::clicked, this,
            [this, client = &console.client(), check = console.actions.checkDeveloperRelease,
             diagnostics = console.actions.loadDiagnostics, logs = console.actions.loadPlatformLogs] {
                // Looked up at the click, not while drawing; without a navigator the click does
                // nothing, and the new page isn't created, so none is left without an owner.
                Navigator *navigator = Navigator::of(this);
                if (!navigator)
                    return;
                // Connected before it is pushed, so no change made on that page is missed. This
                // tab is the connection's context, so the calls stop when either page is gone.
                auto *releases = new DeveloperReleaseManagementPage(nullptr, client);
                // A release published there is what this card looks for, is counted by the
                // Diagnostics tab and written to the platform's log: each reads again at once
                // rather than at its next refresh.
                connect(releases, &DeveloperReleaseManagementPage::releasesChanged, this, [check, diagnostics, logs] {
                    // The three reads are started one after the other without waiting for their
                    // results, so they may finish in any order.
                    check();
                    diagnostics();
                    logs();
                });
                navigator->push(releases);
            });
    // Left alignment keeps the button at its natural width instead of filling the card.
    layout->addWidget(manage, 0, Qt::AlignLeft);
    // The feature cards pass empty data because their descriptions are fixed literals.
    fill(column(
        {sectionIntro(QStringLiteral("sync_alt"), QStringLiteral("Release e aggiornamenti"),
                      QStringLiteral("Area dedicata ai canali Developer, Beta e Stable. La console usa il canale "
                                     "Developer per verificare le build prima della promozione in produzione."),
                      this),
         channel,
         featureGrid(
             {featureCard(QStringLiteral("wrench"), QStringLiteral("Developer"),
                          QStringLiteral("Build interne per test e diagnostica."), {}, QStringLiteral("Attivo"), this),
              featureCard(QStringLiteral("flash"), QStringLiteral("Beta"),
                          QStringLiteral("Release candidate prima della produzione."), {},
                          QStringLiteral("Predisposto"), this),
              featureCard(QStringLiteral("seal"), QStringLiteral("Stable"),
                          QStringLiteral("Versione destinata alle aziende."), {}, QStringLiteral("Predisposto"), this)},
             columns(false))}));
}

