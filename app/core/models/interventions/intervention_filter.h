#pragma once

#include "models/interventions/intervention.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which interventions a view of the interventions page shows, and in which order: the view's
// statuses ("open", "pending", "closed"; the agenda shows a day instead), one technician or all,
// and the direction of the customer-name order. Widget-free, so the rules are tested as a table.
class InterventionFilter
{
public:
    QString view = QStringLiteral("open");
    std::optional<QString> technician; // a user id; none: every technician
    bool ascending = true;

    // The statuses a list view shows; empty for the agenda ("calendar") and unknown views.
    static QStringList viewStatuses(const QString &view);
    // What the lists sort by: the customer's name, else the system's, else the description,
    // lower-cased.
    static QString sortKey(const Intervention &intervention);
    // The scheduled day in local time; none when unscheduled.
    static std::optional<QDate> localDay(const Intervention &intervention);

    bool technicianMatches(const Intervention &intervention) const;
    // In the current list view, for the technician.
    bool showsInView(const Intervention &intervention) const;
    // The same with the view's statuses worked out once, for a pass over a long list.
    bool showsInView(const Intervention &intervention, const QStringList &statuses) const;
    // In the agenda on `day`: scheduled that local day, not cancelled, for the technician.
    bool showsOnDay(const Intervention &intervention, const QDate &day) const;
    // The technician's among `interventions`, in sort-key order (stable: equal keys keep their
    // order), reversed when descending.
    QList<Intervention> apply(const QList<Intervention> &interventions) const;
};
