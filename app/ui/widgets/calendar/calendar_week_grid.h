#pragma once

#include "models/calendar/calendar_entry.h"
#include "models/calendar/calendar_schedule.h"
#include "theme/morvane_theme.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QWidget>

class CalendarEntryList;
class QPushButton;
class QScrollArea;

// The week as seven columns, each a day's header over that day's cards in a scroll area of its
// own. Built once: a step or a filter refills the same columns, which costs a fraction of making
// them again.
class CalendarWeekGrid final : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarWeekGrid(const MorvaneThemeData &theme, QWidget *parent = nullptr);

    // Shows the week from `monday`: each day's entries of `schedule` that `filters` let through,
    // cards with titles on at most `rows` lines, `selected` marked, every column at its top.
    // The entries point into `schedule`, which must outlive them.
    void showWeek(const CalendarSchedule &schedule, const QDateTime &monday, QDate selected, CalendarFilters filters,
                  const MorvaneThemeData &theme, const QLocale &language, int rows);

    const QDateTime &monday() const { return m_monday; }
    // The day's cards; `day` from 0 (Monday) to 6.
    CalendarEntryList *dayList(int day) const { return m_lists.value(day); }

signals:
    // A day's header was clicked: the day it shows now.
    void dayPicked(const QDateTime &day);
    // A card was opened.
    void entryPicked(const CalendarEntry &entry);

private:
    QDateTime m_monday;
    QList<QPushButton *> m_headers;
    QList<CalendarEntryList *> m_lists;
    QList<QScrollArea *> m_scrolls;
};
