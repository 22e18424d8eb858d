/*
 * Formats times for the backend in UTC and for people in local time, converting the zone before
 * writing.
 */
#include "models/interventions/intervention_time.h"

namespace intervention_time {

QString utcIso(const QDateTime &value)
{
    return value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QString date(const QDateTime &value)
{
    return value.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace intervention_time
