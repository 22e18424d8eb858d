#pragma once

#include "models/calendar/calendar_entry.h"
#include "models/calendar/calendar_schedule.h"
#include "theme/morvane_theme.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QScrollArea>

class CalendarEntryList;
class Text;

// The week as a list: the week's dates, then each day that has entries under its long date.
// Seven days are built once; a step or a filter shows them again for the new entries.
class CalendarAgenda final : public QScrollArea
{
    Q_OBJECT

public:
    explicit CalendarAgenda(QWidget *parent = nullptr);

    // Shows the seven days of `week`: the entries of `schedule` that `filters` let through,
    // cards with titles on at most `rows` lines, scrolled back to the top. The entries point
    // into `schedule`, which must outlive them.
    void showWeek(const CalendarSchedule &schedule, const CalendarSchedule::Period &week, CalendarFilters filters,
                  const MorvaneThemeData &theme, const QLocale &language, int rows);

signals:
    // A card was opened.
    void entryPicked(const CalendarEntry &entry);

private:
    Text *m_heading = nullptr;
    Text *m_empty = nullptr;
    // One heading and list a day of the week, hidden on days without entries.
    QList<Text *> m_days;
    QList<CalendarEntryList *> m_lists;
};
