#pragma once

#include "models/calendar/calendar_entry.h"
#include "models/calendar/calendar_schedule.h"
#include "models/interventions/intervention.h"
#include "theme/morvane_theme.h"
#include "screen/task_scope.h"

#include <QDateTime>
#include <QFrame>
#include <QLocale>

class CalendarEntryList;
class Text;

// The selected day beside (or under) the calendar: its long date, how many entries it holds and
// their cards, then the interventions still to schedule (the first few as tiles, with the way to
// all of them).
class CalendarDayPanel final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kUnscheduledShown = 5;

    // The interventions to schedule are those of `schedule`, titles on at most `rows` lines.
    CalendarDayPanel(const CalendarSchedule &schedule, const MorvaneThemeData &theme, int rows,
                     QWidget *parent = nullptr);

    // Shows the entries of `schedule` on `day` that `filters` let through; the interventions to
    // schedule show while interventions do. The entries point into `schedule`, which must
    // outlive them.
    void showDay(const CalendarSchedule &schedule, const QDateTime &day, CalendarFilters filters,
                 const MorvaneThemeData &theme, const QLocale &language, int rows);

    CalendarEntryList *entries() const { return m_list; }

signals:
    // A card of the day was opened.
    void entryPicked(const CalendarEntry &entry);
    // An intervention to schedule: its tile was tapped or its "Dettagli" chosen.
    void interventionPicked(const Intervention &intervention);
    // Its menu's copy to the calendar provider, or its calendar file.
    void providerCopyRequested(const Intervention &intervention);
    void calendarFileRequested(const Intervention &intervention);
    // "Apri tutti gli interventi".
    void allInterventionsRequested();

private:
    QWidget *interventionTile(const Intervention &intervention, const MorvaneThemeData &theme, int rows,
                              QWidget *parent);

    Text *m_heading = nullptr;
    Text *m_count = nullptr;
    CalendarEntryList *m_list = nullptr;
    QWidget *m_unscheduled = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
