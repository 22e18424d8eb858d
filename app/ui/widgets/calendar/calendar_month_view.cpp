/*
 * Shows one month of the calendar by feeding a schedule and its filters to a month grid. The
 * constructor gives the grid a counting callback that reads m_schedule and m_filters at the moment
 * it runs, so showMonth only stores new values and has the cells painted again. Clicks and page
 * turns in the grid leave as this view's own signals.
 */
#include "widgets/calendar/calendar_month_view.h"

#include "widgets/calendar/marked_month_grid.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

CalendarMonthView::CalendarMonthView(const MorvaneThemeData &theme, const QLocale &language, QDate today,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("calendarMonth"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    MarkedMonthGrid::Look look{.firstDay = CalendarSchedule::kFirstDay,
                               .lastDay = CalendarSchedule::kLastDay,
                               .maxMarkers = 3,
                               .navigationBar = false,
                               .markerColor = theme.tertiary,
                               .todayRing = theme.secondaryContainer,
                               .selectedRing = theme.primary};
    // Until showMonth has run there is no schedule, and every day counts 0 entries.
    m_grid = new MarkedMonthGrid(
        look, [this](QDate day) { return m_schedule ? m_schedule->eventsForDay(day, m_filters) : 0; }, this);
    m_grid->setObjectName(QStringLiteral("calendarMonthGrid"));
    m_grid->setLocale(language);
    m_grid->setToday(today);
    connect(m_grid, &QCalendarWidget::clicked, this, &CalendarMonthView::dayPicked);
    connect(m_grid, &QCalendarWidget::currentPageChanged, this, &CalendarMonthView::monthTurned);
    layout->addWidget(m_grid);
}

void CalendarMonthView::showMonth(const CalendarSchedule &schedule, CalendarFilters filters, QDate focused,
                                  QDate selected)
{
    m_schedule = &schedule;
    m_filters = filters;
    // Moving the page in code would otherwise come out as monthTurned, as if the user had done it.
    // The page is set after the selection, so `focused` decides the month even when `selected`
    // lies in another.
    const QSignalBlocker quiet(m_grid);
    m_grid->setSelectedDate(selected);
    m_grid->setCurrentPage(focused.year(), focused.month());
    m_grid->refreshMarkers();
}
