#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A conflict the synchronisation found: a row of `calendar_conflicts` with its entry embedded
// under "calendar_entries" (event, revision, source), read leniently.
struct CalendarConflict
{
    // The row as read.
    QJsonObject row;
    QString id;
    // Why only a review settles it; none for a plain choice between the two versions.
    std::optional<QString> reason;
    // The entry's event here; empty when the entry holds none.
    QJsonObject localEvent;
    // The other calendar's version; none when it could not be read.
    std::optional<QJsonObject> remoteEvent;
    // The entry's revision, sent back as read when the conflict is settled.
    QJsonValue revision;

    // The title of our version; "Appuntamento" when it is not a text.
    QString title() const;
    // Nothing to choose: a reason that asks for a review, or no readable remote version.
    bool reviewOnly() const;

    static CalendarConflict fromMap(const QJsonObject &row);
};
