#pragma once

#include <QDateTime>
#include <QString>

// How intervention times are written: to the backend as UTC ISO 8601 with milliseconds and "Z",
// to people as local day/month/year hours:minutes.
namespace intervention_time {

// "2025-03-04T08:30:00.000Z" for any zone the value carries.
QString utcIso(const QDateTime &value);
// "04/03/2025 09:05" in local time; the report, the list and the dialogs show times this way.
QString date(const QDateTime &value);

} // namespace intervention_time
