/*
 * Flattens a conflict row and its embedded calendar entry into one struct, then answers from those
 * fields what to call the conflict and whether there is a choice to offer. Parts of the wrong type
 * become empty or none.
 */
#include "models/calendar/calendar_conflict.h"

#include <QStringList>

CalendarConflict CalendarConflict::fromMap(const QJsonObject &row)
{
    CalendarConflict conflict;
    conflict.row = row;
    const QJsonValue id = row.value(QLatin1String("id"));
    conflict.id = id.isString() ? id.toString() : QString();
    const QJsonValue reason = row.value(QLatin1String("reason"));
    // Set only from a text, so that none stays distinct from an empty reason.
    if (reason.isString())
        conflict.reason = reason.toString();
    // A missing entry becomes an empty map, which leaves localEvent empty and revision undefined.
    const QJsonObject entry = row.value(QLatin1String("calendar_entries")).toObject();
    conflict.localEvent = entry.value(QLatin1String("event")).toObject();
    conflict.revision = entry.value(QLatin1String("revision"));
    const QJsonValue remote = row.value(QLatin1String("remote_event"));
    if (remote.isObject())
        conflict.remoteEvent = remote.toObject();
    return conflict;
}

QString CalendarConflict::title() const
{
    const QJsonValue title = localEvent.value(QLatin1String("title"));
    return title.isString() ? title.toString() : QStringLiteral("Appuntamento");
}

bool CalendarConflict::reviewOnly() const
{
    static const QStringList reasons{QStringLiteral("recurrence_requires_review"), QStringLiteral("unsupported_event"),
                                     QStringLiteral("completed_work_is_protected"),
                                     QStringLiteral("linked_work_requires_time"),
                                     QStringLiteral("linked_work_duration_requires_review")};
    // A reason outside the list still leaves a choice, provided the remote version was read.
    return (reason && reasons.contains(*reason)) || !remoteEvent;
}
