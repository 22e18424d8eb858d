/*
 * Adds up the figures of the statistics page from the groups of one StatisticsAnswer. The answer
 * and the filters are set at construction, and each figure is computed anew from them on every
 * call. inPeriod and matchesTechnician decide which groups count; the monthly and yearly figures
 * apply only part of the filters, so that they can show the other months or years. The name order
 * made in the constructor carries through to technicianSummaries, on which involvedTechnicians
 * builds. The static functions at the end format texts and work out dates without needing an
 * object.
 */
#include "models/statistics/statistics_figures.h"

#include "models/common/period_month_names.h"

#include <QHash>
#include <QSet>

#include <algorithm>

StatisticsFigures::StatisticsFigures(StatisticsAnswer answer, QList<CompanyMember> members, Filters filters,
                                     int currentYear)
    : m_answer(std::move(answer)), m_filters(std::move(filters)), m_currentYear(currentYear)
{
    // The list was passed by value, so its members can be moved out. Those dropped here may still
    // get a summary through their interventions, see technicianSummaries.
    for (CompanyMember &member : members)
        if (member.active() && member.isTechnician())
            m_technicians.append(std::move(member));
    // Comparing lower-cased names keeps "bianchi" ahead of "Rossi"; equal names stay in the order
    // given.
    std::stable_sort(m_technicians.begin(), m_technicians.end(), [](const CompanyMember &a, const CompanyMember &b) {
        return a.displayName().toLower() < b.displayName().toLower();
    });
}

bool StatisticsFigures::inPeriod(int year, int month) const
{
    // Month 0 in the filter stands for the whole year.
    return year == m_filters.year && (m_filters.month == 0 || month == m_filters.month);
}

bool StatisticsFigures::matchesTechnician(const std::optional<QString> &userId) const
{
    // Without a filter groups that have no technician pass too; with one they cannot match, since
    // an empty optional never equals a set one.
    return !m_filters.technician || userId == m_filters.technician;
}

int StatisticsFigures::interventionCount() const
{
    int count = 0;
    for (const StatisticsAnswer::InterventionGroup &group : m_answer.interventions())
        if (inPeriod(group.year, group.month) && matchesTechnician(group.technicianUserId))
            count += group.count;
    return count;
}

int StatisticsFigures::surveyCount() const
{
    // Survey groups carry no technician, so their counts cannot be split by person; a technician
    // filter gives 0.
    if (m_filters.technician)
        return 0;
    int count = 0;
    for (const StatisticsAnswer::SurveyGroup &group : m_answer.surveys())
        if (inPeriod(group.year, group.month))
            count += group.count;
    return count;
}

double StatisticsFigures::totalHours() const
{
    double workedHours = 0;
    qint64 minutes = 0;
    for (const StatisticsAnswer::InterventionGroup &group : m_answer.interventions())
        if (inPeriod(group.year, group.month) && matchesTechnician(group.technicianUserId)) {
            workedHours += group.workedHours;
            minutes += group.minutes;
        }
    // Minutes are summed as whole numbers and divided once, which avoids adding up rounded
    // fractions: three groups of 20 minutes give 60 / 60, exactly 1 hour.
    return workedHours + double(minutes) / 60.0;
}

int StatisticsFigures::involvedTechnicians() const
{
    // The summaries have the filters applied already, but also list technicians with nothing in
    // the period, so their number alone would be too high.
    const QList<TechnicianSummary> summaries = technicianSummaries();
    return int(std::count_if(summaries.cbegin(), summaries.cend(), [](const TechnicianSummary &summary) {
        return summary.interventions > 0 || summary.surveys > 0;
    }));
}

QList<StatisticsFigures::TechnicianSummary> StatisticsFigures::technicianSummaries() const
{
    QList<TechnicianSummary> summaries;
    // Runs parallel to summaries: minutes[i] belongs to summaries[i], and indexOf leads from a
    // user id to that i. Each append must be made to both lists, and nothing may be removed or
    // reordered until the minutes are added in.
    QList<qint64> minutes;
    QHash<QString, int> indexOf;
    for (const CompanyMember &technician : m_technicians) {
        indexOf.insert(technician.userId(), int(summaries.size()));
        summaries.append({technician.userId(), technician.displayName(), 0, 0, 0});
        minutes.append(0);
    }
    for (const StatisticsAnswer::InterventionGroup &group : m_answer.interventions()) {
        // Groups without a technician have no row to go to, so the summaries may add up to less
        // than interventionCount.
        if (!group.technicianUserId || !inPeriod(group.year, group.month))
            continue;
        auto found = indexOf.constFind(*group.technicianUserId);
        int index;
        if (found == indexOf.constEnd()) {
            // An id that is not among the active technicians still gets a row, so its
            // interventions stay visible. It goes after the sorted names.
            index = int(summaries.size());
            indexOf.insert(*group.technicianUserId, index);
            summaries.append({*group.technicianUserId, technicianName(group.technicianUserId), 0, 0, 0});
            minutes.append(0);
        } else {
            index = *found;
        }
        summaries[index].interventions += group.count;
        summaries[index].hours += group.workedHours;
        minutes[index] += group.minutes;
    }
    // This has to come before the removal and the sort below, which shift the positions that
    // minutes relies on.
    for (int i = 0; i < summaries.size(); ++i)
        summaries[i].hours += double(minutes.at(i)) / 60.0;
    if (m_filters.technician)
        summaries.removeIf([this](const TechnicianSummary &summary) { return summary.userId != *m_filters.technician; });
    // Most interventions first. The stable sort keeps equal counts in the order built above, known
    // technicians by name and then the added ones.
    std::stable_sort(summaries.begin(), summaries.end(), [](const TechnicianSummary &a, const TechnicianSummary &b) {
        return a.interventions > b.interventions;
    });
    return summaries;
}

QList<int> StatisticsFigures::interventionsByMonth() const
{
    QList<int> counts(12, 0);
    // The month filter is left out on purpose of a twelve-month view. March is counted at index 2,
    // which requires months from 1 to 12, as StatisticsAnswer::fromMap ensures.
    for (const StatisticsAnswer::InterventionGroup &group : m_answer.interventions())
        if (group.year == m_filters.year && matchesTechnician(group.technicianUserId))
            counts[group.month - 1] += group.count;
    return counts;
}

QList<int> StatisticsFigures::availableYears() const
{
    // Starting from the current year keeps the list from being empty, and the set removes repeats:
    // current year 2026, interventions in 2024 and 2025 and surveys in 2025 give 2026, 2025, 2024.
    QSet<int> years{m_currentYear};
    for (int year : m_answer.interventionYears())
        years.insert(year);
    for (const StatisticsAnswer::SurveyGroup &group : m_answer.surveys())
        years.insert(group.year);
    QList<int> sorted(years.cbegin(), years.cend());
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    return sorted;
}

QList<int> StatisticsFigures::filterYears() const
{
    QList<int> years = availableYears();
    // The chosen year must be among the choices even without data. It is added at the end, not
    // sorted in: 2026, 2025 with a filter of 2019 gives 2026, 2025, 2019.
    if (!years.contains(m_filters.year))
        years.append(m_filters.year);
    return years;
}

QList<StatisticsFigures::YearEntry> StatisticsFigures::yearlyComparison() const
{
    QList<YearEntry> entries;
    // The year and month filters play no part here; only the technician does. A year without
    // matching groups still gets an entry of zeros.
    for (int year : availableYears()) {
        YearEntry entry{year, 0, 0, 0};
        qint64 minutes = 0;
        for (const StatisticsAnswer::InterventionGroup &group : m_answer.interventions())
            if (group.year == year && matchesTechnician(group.technicianUserId)) {
                entry.interventions += group.count;
                entry.hours += group.workedHours;
                minutes += group.minutes;
            }
        entry.hours += double(minutes) / 60.0;
        // As in surveyCount, surveys stay at 0 once a technician is chosen.
        if (!m_filters.technician)
            for (const StatisticsAnswer::SurveyGroup &group : m_answer.surveys())
                if (group.year == year)
                    entry.surveys += group.count;
        entries.append(entry);
    }
    return entries;
}

QString StatisticsFigures::technicianName(const std::optional<QString> &userId) const
{
    return CompanyMember::technicianName(m_technicians, userId);
}

QString StatisticsFigures::periodText(int year, int month, const QString &monthName)
{
    // The month number only tells a whole year from a month; the name is used as passed, so 3 with
    // "Marzo" gives "Marzo 2026" and 0 ignores the name.
    return month == 0 ? QString::number(year) : monthName + u' ' + QString::number(year);
}

const QStringList &StatisticsFigures::monthNames()
{
    return periodMonthNames();
}

QString StatisticsFigures::hoursText(double hours, const QLocale &locale)
{
    // Two decimals with the locale's own separator: 7.5 reads "7,50" in Italian.
    return locale.toString(hours, 'f', 2);
}

QDateTime StatisticsFigures::interventionDate(const Intervention &intervention)
{
    // The first date that is set wins, from the completion back to the receipt of the request, so
    // a planned date counts only while neither completion is known.
    if (intervention.completedAt())
        return *intervention.completedAt();
    if (intervention.technicianCompletedAt())
        return *intervention.technicianCompletedAt();
    if (intervention.scheduledAt())
        return *intervention.scheduledAt();
    return intervention.requestReceivedAt();
}

std::pair<QDateTime, QDateTime> StatisticsFigures::periodBounds(int year, int month, const QTimeZone &zone)
{
    const QDate first = month == 0 ? QDate(year, 1, 1) : QDate(year, month, 1);
    // Adding to the date carries over the year end: December 2025 runs from 1 December 2025 to 1
    // January 2026.
    const QDate next = month == 0 ? first.addYears(1) : first.addMonths(1);
    // The second bound is the first moment after the period, so compare with "less than". Both
    // midnights are taken in the zone, so a clock change inside the month is allowed for: March in
    // Italy lasts 743 hours, not 744.
    return {QDateTime(first, QTime(0, 0), zone), QDateTime(next, QTime(0, 0), zone)};
}
