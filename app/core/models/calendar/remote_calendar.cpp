/*
 * Reads a list of calendars leniently: listOf drops items that are not objects and passes each
 * field through answerText, so a missing field becomes an empty text instead of losing the
 * calendar.
 */
#include "models/calendar/remote_calendar.h"

#include <QJsonArray>
#include <QJsonObject>

QString RemoteCalendar::answerText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QString();
}

std::optional<QList<RemoteCalendar>> RemoteCalendar::listOf(const QJsonValue &calendars)
{
    // An empty array gives an empty list, which stays distinct from none.
    if (!calendars.isArray())
        return std::nullopt;
    QList<RemoteCalendar> list;
    for (const QJsonValue &item : calendars.toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject calendar = item.toObject();
        list.append({answerText(calendar.value(QLatin1String("id"))), answerText(calendar.value(QLatin1String("name"))),
                     answerText(calendar.value(QLatin1String("account")))});
    }
    return list;
}
