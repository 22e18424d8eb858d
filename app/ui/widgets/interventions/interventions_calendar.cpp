/*
 * Configures the general month grid with a fixed date range, a marker limit and a navigation bar;
 * the day count callback goes straight to the base.
 */
#include "widgets/interventions/interventions_calendar.h"

const QDate InterventionsCalendar::kFirstDay(2024, 1, 1);
const QDate InterventionsCalendar::kLastDay(2035, 12, 31);

InterventionsCalendar::InterventionsCalendar(EventCount count, QWidget *parent)
    : MarkedMonthGrid({.firstDay = kFirstDay, .lastDay = kLastDay, .maxMarkers = kMaxMarkers, .navigationBar = true},
                      std::move(count), parent)
{
    setObjectName(QStringLiteral("interventionsCalendar"));
}
