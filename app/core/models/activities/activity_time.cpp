#include "models/activities/activity_time.h"

#include <QDate>
#include <QStringView>
#include <QTime>

#include <algorithm>

namespace {

// Digits at [from, from + count) as a number; -1 when any is not a digit.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The backend's own form, "2025-03-05T08:00:00.123456+00:00" (or "Z"), read without the general
// parser: the work sheet reads every start at each display. Anything else: none.
std::optional<QDateTime> parseBackendTimestamp(QStringView text)
{
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || (text[10] != u'T' && text[10] != u' ')
        || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    int msec = 0;
    if (text[at] == u'.') {
        qsizetype end = at + 1;
        while (end < text.size() && text[end].isDigit())
            ++end;
        if (end == at + 1)
            return std::nullopt;
        const int kept = int(std::min<qsizetype>(end - at - 1, 3));
        msec = digits(text, at + 1, kept);
        for (int i = kept; i < 3; ++i)
            msec *= 10;
        at = end;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid() || at >= text.size())
        return std::nullopt;
    if (text[at] == u'Z' && at + 1 == text.size())
        return QDateTime(date, time, Qt::UTC);
    if (text[at] != u'+' && text[at] != u'-')
        return std::nullopt;
    const int sign = text[at] == u'-' ? -1 : 1;
    const qsizetype rest = text.size() - at - 1;
    int offsetHours = -1, offsetMinutes = 0;
    if (rest == 2) {
        offsetHours = digits(text, at + 1, 2);
    } else if (rest == 5 && text[at + 3] == u':') {
        offsetHours = digits(text, at + 1, 2);
        offsetMinutes = digits(text, at + 4, 2);
    }
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60));
}

} // namespace

std::optional<QDateTime> ActivityTime::parse(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (std::optional<QDateTime> quick = parseBackendTimestamp(text))
        return quick;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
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
    return duration(parse(startedAt), parse(endedAt));
}

QString ActivityTime::duration(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end)
{
    if (!start || !end)
        return {};
    return spanLabel(start->secsTo(*end));
}

qint64 ActivityTime::workedMinutes(const QJsonValue &startedAt, const QJsonValue &endedAt)
{
    return workedMinutes(parse(startedAt), parse(endedAt));
}

qint64 ActivityTime::workedMinutes(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end)
{
    if (!start || !end || *end <= *start)
        return 0;
    return start->msecsTo(*end) / 60000;
}

QString ActivityTime::hoursLabel(qint64 minutes)
{
    return QString::number(minutes / 60) + QStringLiteral(" h ")
        + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0')) + QStringLiteral(" min");
}
