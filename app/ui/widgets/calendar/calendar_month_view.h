#pragma once

#include "models/calendar/calendar_schedule.h"
#include "theme/morvane_theme.h"

#include <QDate>
#include <QLocale>
#include <QWidget>

class MarkedMonthGrid;

// The month as a grid of days, each marked with up to three of its entries. The schedule and
// the filters are read when a cell is painted: showing another schedule or filter only paints
// the cells again.
class CalendarMonthView final : public QWidget
{
    Q_OBJECT

public:
    CalendarMonthView(const MorvaneThemeData &theme, const QLocale &language, QDate today, QWidget *parent = nullptr);

    // Shows the month of `focused` with `selected` marked, counting the entries of `schedule`
    // that `filters` let through. `schedule` must outlive the view, or be replaced before it goes.
    void showMonth(const CalendarSchedule &schedule, CalendarFilters filters, QDate focused, QDate selected);

    MarkedMonthGrid *grid() const { return m_grid; }

signals:
    // A day was clicked.
    void dayPicked(QDate day);
    // The user turned the grid to another month.
    void monthTurned(int year, int month);

private:
    MarkedMonthGrid *m_grid = nullptr;
    const CalendarSchedule *m_schedule = nullptr;
    CalendarFilters m_filters;
};
