#pragma once

#include "models/interventions/intervention.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QUrl>

// Where an intervention takes place: the system's location trimmed when not blank, else the
// customer's address trimmed, else the empty text.
QString interventionDestination(const Intervention &intervention);

// The directions button of an intervention: opens turn-by-turn directions to its place in the
// web map, or is disabled when no address is known. Its texts are shown as they stand.
class InterventionMapAction final : public QToolButton
{
    Q_OBJECT

public:
    explicit InterventionMapAction(const Intervention &intervention, QWidget *parent = nullptr);

    // Points the button at another intervention: a card shown again for another entry keeps it.
    void setIntervention(const Intervention &intervention);

    // The directions link below `origin` ("/maps/dir/", then api, destination, dir_action).
    static QUrl directionsUrl(const QString &destination, const QUrl &origin);

    const QString &destination() const { return m_destination; }
    // Hands the link to the URL launcher; a launch that fails says so while the button is shown.
    QCoro::Task<> openDirections();
    // The same for a button drawn by `from`: the message shows while `from` is shown.
    static QCoro::Task<> openDirectionsTo(QString destination, QPointer<QWidget> from);

private:
    QString m_destination;
};
