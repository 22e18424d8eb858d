/*
 * Builds a connection from a backend row in one pass; afterwards the object is read through its
 * getters. Required texts are converted whatever their type, while the optional ones first pass a
 * presence check so that none keeps its own meaning.
 */
#include "models/calendar/calendar_connection.h"

#include "models/common/model_fields.h"

namespace {

bool calendarValuePresent(const QJsonValue &value)
{
    // An empty string counts as present.
    return !value.isUndefined() && !value.isNull();
}

} // namespace

CalendarConnection CalendarConnection::fromMap(const QJsonObject &map)
{
    CalendarConnection connection;
    connection.m_id = model_fields::scalarText(map.value(QLatin1String("id")));
    connection.m_provider = model_fields::scalarText(map.value(QLatin1String("provider")));
    connection.m_accountLabel = model_fields::scalarText(map.value(QLatin1String("account_label")));
    const QJsonValue name = map.value(QLatin1String("calendar_name"));
    if (calendarValuePresent(name))
        connection.m_calendarName = model_fields::scalarText(name);
    const QJsonValue enabled = map.value(QLatin1String("sync_enabled"));
    connection.m_syncEnabled = enabled.isBool() && enabled.toBool();
    const QJsonValue error = map.value(QLatin1String("last_error"));
    // An error of another type, such as the number 500, is kept as an empty text, so lastError()
    // still reports that there was one.
    if (calendarValuePresent(error))
        connection.m_lastError = error.isString() ? error.toString() : QString();
    const QJsonValue synced = map.value(QLatin1String("last_synced_at"));
    if (synced.isString())
        connection.m_lastSyncedAt = QDateTime::fromString(synced.toString(), Qt::ISODateWithMs);
    return connection;
}
