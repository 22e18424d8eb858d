/*
 * Turns an intervention's address into a web map link and launches it. setIntervention() stores
 * the destination and derives tooltip and enabled state from it; a click then runs a coroutine
 * that builds the link, awaits the launcher and reports a failure. The coroutine is static and
 * guards its widget with a QPointer, so it can outlast the button.
 */
#include "widgets/interventions/intervention_map_action.h"

#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "screen/message_host.h"
#include "utils/web_map_link.h"
#include "widgets/controls/svg_icon.h"

namespace {

QString trimmedOf(const std::optional<QString> &text)
{
    // A missing text and a blank one both become empty, so callers test only isEmpty().
    return text ? text->trimmed() : QString();
}

} // namespace

QString interventionDestination(const Intervention &intervention)
{
    const QString location = trimmedOf(intervention.systemLocation());
    return location.isEmpty() ? trimmedOf(intervention.customerAddress()) : location;
}

InterventionMapAction::InterventionMapAction(const Intervention &intervention, QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("interventionMapAction"));
    setAutoRaise(true);
    setIcon(QIcon(iconPixmap(QStringLiteral("directions"), palette().color(QPalette::ButtonText), 22)));
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    // Sets the first tooltip and enabled state too, by the same path as later changes.
    setIntervention(intervention);
    // The returned task is dropped: a QCoro task starts at once and runs on without being awaited.
    connect(this, &QToolButton::clicked, this, [this] { openDirections(); });
}

void InterventionMapAction::setIntervention(const Intervention &intervention)
{
    m_destination = interventionDestination(intervention);
    const bool known = !m_destination.isEmpty();
    setToolTip(known ? QStringLiteral("Apri navigazione") : QStringLiteral("Indirizzo non disponibile"));
    setEnabled(known);
}

QUrl InterventionMapAction::directionsUrl(const QString &destination, const QUrl &origin)
{
    return web_map_link::link(origin, QStringLiteral("/maps/dir/"),
                              {{QStringLiteral("api"), QStringLiteral("1")},
                               {QStringLiteral("destination"), destination},
                               {QStringLiteral("dir_action"), QStringLiteral("navigate")}});
}

QCoro::Task<> InterventionMapAction::openDirections()
{
    // The destination is passed by value, so pointing the button elsewhere during the launch does
    // not affect it.
    return openDirectionsTo(m_destination, QPointer<QWidget>(this));
}

QCoro::Task<> InterventionMapAction::openDirectionsTo(QString destination, QPointer<QWidget> from)
{
    if (destination.isEmpty())
        co_return;
    bool opened = false;
    try {
        // Building the link sits inside the try as well, so an exception there also ends in the
        // message below.
        const QUrl url = directionsUrl(destination, web_map_link::origin());
        auto launching = Platform::urlLauncher().launchUrl(url);
        opened = co_await std::move(launching);
    } catch (const std::exception &) {
        opened = false; // no launcher, or it failed: the same message
    }
    // The widget may have been deleted or hidden during the await; the pointer is tested before it
    // is used.
    if (opened || !from || !from->isVisible())
        co_return;
    if (MessageHost *host = MessageHost::of(from))
        host->showSnackBar(QStringLiteral("Impossibile aprire la mappa. Riprova."), std::chrono::seconds(4));
}
