/*
 * Decides which interventions a list view or an agenda day shows, and in what order. A view name
 * becomes a list of statuses and then a bit mask, so a row is tested with one AND plus the
 * technician. The sorting in apply looks at the technician but not at the view, which callers test
 * separately with showsInView or showsOnDay.
 */
#include "models/interventions/intervention_filter.h"

#include "models/interventions/intervention_status.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

QStringList InterventionFilter::viewStatuses(const QString &view)
{
    if (view == QLatin1String("open"))
        return {InterventionStatus::kAwaitingSchedule, InterventionStatus::kScheduled, InterventionStatus::kInProgress};
    if (view == QLatin1String("pending"))
        return {InterventionStatus::kAwaitingValidation};
    if (view == QLatin1String("closed"))
        return {InterventionStatus::kClosed, InterventionStatus::kCancelled};
    return {};
}

// The bit follows the position in InterventionStatus::values(): "scheduled" is at index 1 and
// gives 2, "closed" at index 4 gives 16.
InterventionFilter::StatusBits InterventionFilter::statusBit(const QString &status)
{
    const QStringList values = InterventionStatus::values();
    // The 6 is written by hand and has to follow the length of values().
    static_assert(sizeof(StatusBits) * 8 >= 6, "one bit for each of the six statuses");
    const qsizetype index = values.indexOf(status);
    return index < 0 ? StatusBits(0) : StatusBits(1u << index);
}

// For "open" the bits 1, 2 and 4 combine to 7.
InterventionFilter::StatusBits InterventionFilter::viewStatusBits(const QString &view)
{
    StatusBits bits = 0;
    for (const QString &status : viewStatuses(view))
        bits |= statusBit(status);
    return bits;
}

QString InterventionFilter::sortKey(const Intervention &intervention)
{
    if (intervention.customerName())
        return intervention.customerName()->toLower();
    if (intervention.systemName())
        return intervention.systemName()->toLower();
    return intervention.description().toLower();
}

std::optional<QDate> InterventionFilter::localDay(const Intervention &intervention)
{
    if (!intervention.scheduledAt() || !intervention.scheduledAt()->isValid())
        return std::nullopt;
    return intervention.scheduledAt()->toLocalTime().date();
}

bool InterventionFilter::technicianMatches(const Intervention &intervention) const
{
    // With a technician chosen, an unassigned intervention does not match.
    return !technician || intervention.technicianUserId() == technician;
}

bool InterventionFilter::showsInView(const Intervention &intervention) const
{
    return showsInView(intervention, statusBit(intervention.status()), viewStatusBits(view));
}

bool InterventionFilter::showsInView(const Intervention &intervention, StatusBits statusBit, StatusBits viewBits) const
{
    return (statusBit & viewBits) != 0 && technicianMatches(intervention);
}

bool InterventionFilter::showsOnDay(const Intervention &intervention, const QDate &day) const
{
    // An unscheduled row has no local day, and an empty optional equals no date.
    return technicianMatches(intervention) && intervention.status() != InterventionStatus::kCancelled
           && localDay(intervention) == day;
}

QList<Intervention> InterventionFilter::apply(const QList<Intervention> &interventions) const
{
    // Each key is computed once, and the sort moves pointers instead of whole records. They point
    // into `interventions`, which must stay unchanged until the copy below.
    QList<std::pair<QString, const Intervention *>> keyed;
    keyed.reserve(interventions.size());
    for (const Intervention &intervention : interventions)
        if (technicianMatches(intervention))
            keyed.append({sortKey(intervention), &intervention});
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto &a, const auto &b) {
        // Descending swaps the operands; negating the comparison would make equal keys precede
        // each other, which the sort does not allow.
        return ascending ? a.first < b.first : b.first < a.first;
    });
    QList<Intervention> result;
    result.reserve(keyed.size());
    for (const auto &[key, intervention] : keyed)
        result.append(*intervention);
    return result;
}
