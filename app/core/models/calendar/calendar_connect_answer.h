#pragma once

#include "models/calendar/remote_calendar.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What the connect functions answer: the OAuth function to "start" (the sign-in address and the
// request) and "status" (the request's state and, once ready, the account's calendars), the
// CalDAV one to "discover" (the account's calendars).
struct CalendarConnectAnswer
{
    std::optional<QString> url;       // none when absent or null
    std::optional<QString> requestId; // none when absent or null
    QString status;
    std::optional<QList<RemoteCalendar>> calendars; // none when not a list

    static CalendarConnectAnswer fromMap(const QJsonObject &answer);
};
