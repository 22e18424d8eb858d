#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

// How the activity pages read and write a time entry's span: the timestamps as the backend
// stores them and the worked time as text.
class ActivityTime final
{
public:
    ActivityTime() = delete;

    // A stored timestamp; none when missing or unreadable.
    static std::optional<QDateTime> parse(const QJsonValue &value);
    // "<h> h <m> min": whole hours truncated toward zero, then the whole minutes (truncated
    // toward zero) modulo 60 as 0 to 59, so 90 minutes before reads "-1 h 30 min".
    static QString spanLabel(qint64 seconds);
    // The span of a row's start and end as above; empty when either does not parse.
    static QString duration(const QJsonValue &startedAt, const QJsonValue &endedAt);
    static QString duration(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);
    // Whole minutes worked, the remainder dropped; 0 without both times or an end after the start.
    static qint64 workedMinutes(const QJsonValue &startedAt, const QJsonValue &endedAt);
    static qint64 workedMinutes(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);
    // Minutes as "2 h 05 min": hours uncapped, minutes two digits.
    static QString hoursLabel(qint64 minutes);
};
