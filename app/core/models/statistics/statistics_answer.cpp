/*
 * Turns the statistics JSON into typed groups and refuses the whole answer at the first value of
 * the wrong shape. The small readers each check one kind of value and end in malformed, which
 * throws. The StatisticsAnswer is built after all checks have passed, so a caller gets a complete
 * one or an exception, never a partly filled one. Code that adds up the groups relies on these
 * checks, above all on the month range.
 */
#include "models/statistics/statistics_answer.h"

#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace {

[[noreturn]] void malformed()
{
    // Because this never returns, the readers can call it in a failed check and go on below as if
    // the value were good.
    throw FormatException(QStringLiteral("Statistiche non valide."));
}

QJsonArray arrayOf(const QJsonObject &object, const QString &key)
{
    // A missing key reads as undefined and is refused like any other wrong type; an empty list is
    // accepted.
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        malformed();
    return value.toArray();
}

QJsonObject objectOf(const QJsonValue &value)
{
    if (!value.isObject())
        malformed();
    return value.toObject();
}

// A number the procedure answers; numeric sums may come as JSON numbers or texts.
double numberOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    double number = 0;
    bool ok = value.isDouble();
    if (ok)
        number = value.toDouble();
    else if (value.isString())
        number = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        malformed();
    return number;
}

int intOf(const QJsonObject &object, const QString &key)
{
    const double number = numberOf(object, key);
    // 12.0 passes and 12.5 is refused. The limit of 1e9 lies below the largest 32-bit int,
    // 2147483647, so the cast cannot overflow.
    if (std::trunc(number) != number || std::abs(number) > 1e9)
        malformed();
    return int(number);
}

int monthOf(const QJsonObject &object)
{
    const int month = intOf(object, QStringLiteral("month"));
    // StatisticsFigures::interventionsByMonth uses month - 1 as an index into twelve counts, so a
    // 0 or 13 let through here would reach outside that list.
    if (month < 1 || month > 12)
        malformed();
    return month;
}

} // namespace

StatisticsAnswer::StatisticsAnswer(QList<InterventionGroup> interventions, QList<int> interventionYears,
                                   QList<SurveyGroup> surveys, Assistance assistance)
    : m_interventions(std::move(interventions))
    , m_interventionYears(std::move(interventionYears))
    , m_surveys(std::move(surveys))
    , m_assistance(assistance)
{}

StatisticsAnswer StatisticsAnswer::fromMap(const QJsonObject &answer)
{
    QList<InterventionGroup> interventions;
    for (const QJsonValue &value : arrayOf(answer, QStringLiteral("interventions"))) {
        const QJsonObject group = objectOf(value);
        const QJsonValue technician = group.value(QStringLiteral("technician_user_id"));
        // Null and absent both mean a group without a technician and are kept as nullopt; a number
        // or an object is an error.
        if (!technician.isNull() && !technician.isUndefined() && !technician.isString())
            malformed();
        interventions.append({.year = intOf(group, QStringLiteral("year")),
                              .month = monthOf(group),
                              .technicianUserId = technician.isString() ? std::optional<QString>(technician.toString())
                                                                        : std::nullopt,
                              .count = intOf(group, QStringLiteral("count")),
                              .workedHours = numberOf(group, QStringLiteral("worked_hours")),
                              .minutes = qint64(numberOf(group, QStringLiteral("minutes")))});
    }
    QList<int> years;
    for (const QJsonValue &value : arrayOf(answer, QStringLiteral("intervention_years"))) {
        // Stricter than intOf: a year written as a text is refused here.
        if (!value.isDouble())
            malformed();
        years.append(value.toInt());
    }
    QList<SurveyGroup> surveys;
    for (const QJsonValue &value : arrayOf(answer, QStringLiteral("surveys"))) {
        const QJsonObject group = objectOf(value);
        surveys.append({intOf(group, QStringLiteral("year")), monthOf(group), intOf(group, QStringLiteral("count"))});
    }
    const QJsonObject assistance = objectOf(answer.value(QStringLiteral("assistance")));
    // The cents are read with numberOf because a sum may pass intOf's limit: 1e9 cents is just ten
    // million. The minutes above are read the same way.
    return StatisticsAnswer(std::move(interventions), std::move(years), std::move(surveys),
                            {intOf(assistance, QStringLiteral("contracts")),
                             intOf(assistance, QStringLiteral("without_fee")),
                             qint64(numberOf(assistance, QStringLiteral("annual_cents")))});
}
