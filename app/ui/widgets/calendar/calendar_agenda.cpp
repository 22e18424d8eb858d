/*
 * Shows a week as a scrolling list by refilling seven fixed pairs of day heading and entry list.
 * The constructor builds the pairs; showWeek fetches the week's entries in one call, cuts them
 * into a run for each day and hides the days left empty. A card activated in one of the lists
 * leaves as entryPicked.
 */
#include "widgets/calendar/calendar_agenda.h"

#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QScrollBar>
#include <QVBoxLayout>

CalendarAgenda::CalendarAgenda(QWidget *parent)
    : QScrollArea(parent)
{
    // As a see-through scroll area: frameless, the page's background through the viewport.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setObjectName(QStringLiteral("calendarAgenda"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(this);
    auto *list = new QVBoxLayout(inner);
    list->setContentsMargins(16, 12, 16, 90);
    list->setSpacing(8);
    m_heading = Text::plain(QString(), textStyleOf(16, QFont::ExtraBold));
    m_heading->setObjectName(QStringLiteral("agendaHeading"));
    list->addWidget(m_heading);
    m_empty = new Text(QStringLiteral("Nessun appuntamento in questa settimana."), textStyleOf(14));
    m_empty->setObjectName(QStringLiteral("agendaEmpty"));
    list->addWidget(m_empty);
    // m_days and m_lists grow together, so index i in both stands for the week's first day plus i.
    for (int i = 0; i < 7; ++i) {
        auto *dayHeading = Text::plain(QString(), textStyleOf(14, QFont::Bold));
        dayHeading->setObjectName(QStringLiteral("agendaDay"));
        list->addWidget(dayHeading);
        auto *entries = new CalendarEntryList(inner);
        connect(entries, &CalendarEntryList::entryActivated, this, &CalendarAgenda::entryPicked);
        entries->setSpacing(8);
        list->addWidget(entries);
        m_days.append(dayHeading);
        m_lists.append(entries);
    }
    // Takes the spare height, so a week with few entries stays at the top.
    list->addStretch();
    setWidget(inner);
}

void CalendarAgenda::showWeek(const CalendarSchedule &schedule, const CalendarSchedule::Period &week,
                              CalendarFilters filters, const MorvaneThemeData &theme, const QLocale &language, int rows)
{
    m_heading->setPlainText(CalendarSchedule::date(week.from) + QStringLiteral(" \u2013 ")
                            + CalendarSchedule::date(week.from.addDays(6)));
    const QList<CalendarEntry> entries = schedule.entriesFor(week.from, week.to, filters);
    m_empty->setVisible(entries.isEmpty());
    // One index moves through all seven days, which relies on entries sorted by day with none
    // before the week: an entry of another day ends the inner loop. Two entries on day 0 and one
    // on day 2 give the slices 0 to 2, an empty one, then 2 to 3.
    qsizetype next = 0;
    for (int i = 0; i < 7; ++i) {
        const QDate day = week.from.addDays(i).date();
        qsizetype end = next;
        while (end < entries.size() && entries.at(end).date.date() == day)
            ++end;
        m_days.at(i)->setPlainText(language.toString(day, QLocale::LongFormat));
        m_days.at(i)->setVisible(end > next);
        // Empty days are handed their empty slice too, and are not merely hidden with the entries
        // of the week before.
        m_lists.at(i)->setEntries(entries.mid(next, end - next), theme, rows);
        m_lists.at(i)->setVisible(end > next);
        next = end;
    }
    // The same widgets are reused, so the scroll position of the previous week would otherwise
    // remain.
    verticalScrollBar()->setValue(0);
}
