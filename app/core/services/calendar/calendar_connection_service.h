#pragma once

#include "models/calendar/calendar_connection.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// The external calendars a company links to its shared appointments: lists them, switches their
// synchronisation, unlinks them, and passes the connections page's and its dialogs' input to the
// backend's `calendar-connect` (CalDAV accounts) and `calendar-oauth` (OAuth accounts). Keeps no
// state between calls and never stores a password.
class CalendarConnectionService final
{
public:
    // On the process-wide backend client.
    CalendarConnectionService();
    explicit CalendarConnectionService(BackendClient &client);

    BackendClient &client() const { return m_client; }

    // The company's `calendar_connections` rows, newest first, in one read.
    QCoro::Task<QList<CalendarConnection>> connections(QString companyId);
    // The answer of `calendar-oauth` "availability"; throws when the call fails or the answer is
    // not an object.
    QCoro::Task<QJsonObject> availability(QString companyId);
    // `calendar-connect` with `action` "discover" or "connect"; the answer object on success (status
    // 200, no "error"), else throws StateException "calendar_connect_failed".
    QCoro::Task<QJsonObject> connectCalDav(QString action, QString companyId, QString provider, QString server,
                                           QString username, QString password, QJsonValue calendarId);
    QCoro::Task<> setSyncEnabled(QString connectionId, bool enabled);
    QCoro::Task<> disconnect(QString connectionId);
    // `calendar-oauth` with `action`; the answer object whatever its content, throws when the call
    // fails or the answer is not an object.
    QCoro::Task<QJsonObject> oauth(QString action, QString companyId, QString provider, QJsonValue requestId);
    QCoro::Task<> finishOAuth(QJsonValue requestId, QJsonValue calendarId);

private:
    BackendClient &m_client;
};
