#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// Lists a company's shared appointments (`calendar_entries` rows of source "appointment") and asks
// the backend's `calendar-sync` for an immediate synchronisation with the linked calendars.
// Keeps no state between calls.
class CalendarSyncService final
{
public:
    static constexpr int kPageSize = 500;

    // On the process-wide backend client.
    CalendarSyncService();
    explicit CalendarSyncService(BackendClient &client);

    // Every appointment row, by id descending, those marked "deleted" left out. Throws
    // FormatException for a row without an event map; a failed read reaches the caller.
    QCoro::Task<QList<QJsonObject>> appointments(QString companyId);
    // The Italian message for the user (shown as it stands); throws StateException "sync_failed"
    // when the backend reports a failure.
    QCoro::Task<QString> synchronize(QString companyId);

    // The appointments among `rows`: throws for a row without an event map.
    static QList<QJsonObject> keptAppointments(const QList<QJsonObject> &rows);
    // The message for one answer of `calendar-sync`; throws StateException "sync_failed".
    static QString syncMessage(int status, const QJsonValue &answer);

private:
    BackendClient &m_client;
};
