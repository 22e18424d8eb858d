#include "models/activities/activity_time.h"

std::optional<QDateTime> ActivityTime::parse(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString ActivityTime::spanLabel(qint64 seconds)
{
    const qint64 minutes = seconds / 60; // C++ division truncates toward zero
    const qint64 hours = minutes / 60;
    // `%` keeps the dividend's sign; the label's minutes are always 0 to 59.
    const qint64 rest = ((minutes % 60) + 60) % 60;
    return QString::number(hours) + QStringLiteral(" h ") + QString::number(rest) + QStringLiteral(" min");
}

QString ActivityTime::duration(const QJsonValue &startedAt, const QJsonValue &endedAt)
{
    const std::optional<QDateTime> start = parse(startedAt);
    const std::optional<QDateTime> end = parse(endedAt);
    if (!start || !end)
        return {};
    return spanLabel(start->secsTo(*end));
}

qint64 ActivityTime::workedMinutes(const QJsonValue &startedAt, const QJsonValue &endedAt)
{
    const std::optional<QDateTime> start = parse(startedAt);
    const std::optional<QDateTime> end = parse(endedAt);
    if (!start || !end || *end <= *start)
        return 0;
    return start->msecsTo(*end) / 60000;
}

QString ActivityTime::hoursLabel(qint64 minutes)
{
    return QString::number(minutes / 60) + QStringLiteral(" h ")
        + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')) + QStringLiteral(" min");
}
