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

    // A status as one bit, so that a pass over a long list compares small codes instead of texts.
    using StatusBits = quint8;

    // The statuses a list view shows; empty for the agenda ("calendar") and unknown views.
    static QStringList viewStatuses(const QString &view);
    // The bit of one status, worked out once per row when the rows load; 0 for any text that is
    // not exactly one of the known values (empty, unknown, another case), which no view shows.
    static StatusBits statusBit(const QString &status);
    // The bits of the statuses a view shows; 0 where viewStatuses is empty.
    static StatusBits viewStatusBits(const QString &view);
    // What the lists sort by: the customer's name, else the system's, else the description,
    // lower-cased.
    static QString sortKey(const Intervention &intervention);
    // The scheduled day in local time; none when unscheduled.
    static std::optional<QDate> localDay(const Intervention &intervention);

    bool technicianMatches(const Intervention &intervention) const;
    // In the current list view, for the technician.
    bool showsInView(const Intervention &intervention) const;
    // The same with the row's status bit and the view's bits prepared beforehand, for a pass over
    // a long list.
    bool showsInView(const Intervention &intervention, StatusBits statusBit, StatusBits viewBits) const;
    // In the agenda on `day`: scheduled that local day, not cancelled, for the technician.
    bool showsOnDay(const Intervention &intervention, const QDate &day) const;
    // The technician's among `interventions`, in sort-key order (stable: equal keys keep their
    // order), reversed when descending.
    QList<Intervention> apply(const QList<Intervention> &interventions) const;
};
