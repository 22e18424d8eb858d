#include "models/calendar/calendar_connection.h"

namespace {

QString calendarConnectionText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

bool calendarValuePresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

} // namespace

CalendarConnection CalendarConnection::fromMap(const QJsonObject &map)
{
    CalendarConnection connection;
    connection.m_id = calendarConnectionText(map.value(QLatin1String("id")));
    connection.m_provider = calendarConnectionText(map.value(QLatin1String("provider")));
    connection.m_accountLabel = calendarConnectionText(map.value(QLatin1String("account_label")));
    const QJsonValue name = map.value(QLatin1String("calendar_name"));
    if (calendarValuePresent(name))
        connection.m_calendarName = calendarConnectionText(name);
    const QJsonValue enabled = map.value(QLatin1String("sync_enabled"));
    connection.m_syncEnabled = enabled.isBool() && enabled.toBool();
    const QJsonValue error = map.value(QLatin1String("last_error"));
    if (calendarValuePresent(error))
        connection.m_lastError = error.isString() ? error.toString() : QString();
    const QJsonValue synced = map.value(QLatin1String("last_synced_at"));
    if (synced.isString())
        connection.m_lastSyncedAt = QDateTime::fromString(synced.toString(), Qt::ISODateWithMs);
    return connection;
}
