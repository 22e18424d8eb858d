#pragma once

#include "models/calendar/calendar_conflict.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// Lists a company's shared appointments (`calendar_entries` rows of source "appointment") and the
// conflicts the synchronisation found, saves an appointment, settles a conflict and asks the
// backend's `calendar-sync` for an immediate synchronisation with the linked calendars. Keeps no
// state between calls.
class CalendarSyncService final
{
public:
    static constexpr int kPageSize = 500;
    // The backend answers at most this many rows a read: the conflict list is capped there.
    static constexpr int kConflictLimit = 1000;

    // On the process-wide backend client.
    CalendarSyncService();
    explicit CalendarSyncService(BackendClient &client);

    // Every appointment row, by id descending, those marked "deleted" left out. Throws
    // FormatException for a row without an event map; a failed read reaches the caller.
    QCoro::Task<QList<QJsonObject>> appointments(QString companyId);
    // The Italian message for the user (shown as it stands); throws StateException "sync_failed"
    // when the backend reports a failure.
    QCoro::Task<QString> synchronize(QString companyId);
    // Writes `event` (the seven keys of the event map) as a new appointment when `id` is empty,
    // else over the appointment `id` as read at `revision` (the row's value, sent back as read).
    // A refusal (rights, a stale revision, a field out of bounds) reaches the caller.
    QCoro::Task<> saveEntry(QString companyId, QString id, QJsonValue revision, QJsonObject event);
    // The company's conflicts with their entry's event, revision and source embedded under
    // "calendar_entries", newest first, in one read.
    QCoro::Task<QList<CalendarConflict>> conflicts(QString companyId);
    // Settles the conflict `conflictId` by `choice` ("local" or "remote") with the entry's
    // revision as read; a refusal reaches the caller.
    QCoro::Task<> resolveConflict(QString conflictId, QJsonValue revision, QString choice);

    // The appointments among `rows`: throws for a row without an event map.
    static QList<QJsonObject> keptAppointments(const QList<QJsonObject> &rows);
    // The message for one answer of `calendar-sync`; throws StateException "sync_failed".
    static QString syncMessage(int status, const QJsonValue &answer);

private:
    BackendClient &m_client;
};
