/*
 * Lays out seven day columns once and refills them for each week shown. The constructor builds a
 * header button, a scroll area and a card list per day and keeps them in three parallel lists;
 * showWeek then walks these by index, from Monday as 0. Clicks on headers and cards leave as
 * dayPicked and entryPicked. A header works out its date from m_monday when clicked, so showWeek
 * has to store the new Monday along with the new contents.
 */
#include "widgets/calendar/calendar_week_grid.h"

#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/calendar/thin_scroll_bar.h"
#include "widgets/controls/see_through_scroll_area.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A day of the week grid, its header over its list, placed by hand: in a layout, a header's new
// date on every step laid the whole window out again.
class WeekColumn final : public QWidget
{
public:
    explicit WeekColumn(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("weekColumn"));
    }

    // Both parts should already be children of this column, since place() sets their geometry in
    // its coordinates. Until this is called, place() does nothing.
    void setParts(QWidget *header, QWidget *body)
    {
        m_header = header;
        m_body = body;
        place();
    }

protected:
    bool event(QEvent *event) override
    {
        // A child whose size hint changes posts this event to its parent when the parent has no
        // layout, so it stands in for the layout's own update.
        if (event->type() == QEvent::LayoutRequest)
            place(); // the header's text changed
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        if (!m_header || !m_body)
            return;
        // The header gets its preferred height and the body the rest: with a hint of 40, a column
        // 400 high leaves 360, and one 30 high leaves 0 instead of a negative height.
        const int top = m_header->sizeHint().height();
        m_header->setGeometry(0, 0, width(), top);
        m_body->setGeometry(0, top, width(), std::max(0, height() - top));
    }

    QPointer<QWidget> m_header;
    QPointer<QWidget> m_body;
};

// Written as rgba() because QColor::name() would drop the alpha: (59, 130, 246) at 0.16 gives
// "rgba(59, 130, 246, 0.16)".
QString selectedTint(const QColor &colour, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

void styleWeekHeader(QPushButton *header, bool selected, const MorvaneThemeData &theme)
{
    // Setting a style sheet makes Qt style the button again, so it is done only when the selected
    // state flips. A new button has no such property yet, and so gets its first style even when it
    // is not selected. Moving the selection from Tuesday to Thursday restyles two of the seven
    // headers.
    const QVariant was = header->property("selectedDay");
    if (was.isValid() && was.toBool() == selected)
        return;
    header->setProperty("selectedDay", selected);
    header->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 800;"
                       " border: none; border-radius: 0; padding: 10px 4px; }")
            .arg(selected ? selectedTint(theme.primary, theme.isDark() ? 0.30 : 0.16) : theme.inputFill.name(),
                 theme.onSurface.name()));
}

QString weekHeaderText(const QLocale &language, QDate day)
{
    return language.toString(day, QStringLiteral("ddd ")) + language.toString(day, QLocale::ShortFormat);
}

} // namespace

CalendarWeekGrid::CalendarWeekGrid(const MorvaneThemeData &theme, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("calendarWeek"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Each pass appends once to each of the three lists, so index i means the same day in all of
    // them.
    for (int i = 0; i < 7; ++i) {
        auto *dayColumn = new WeekColumn(this);
        auto *header = new QPushButton(dayColumn);
        header->setObjectName(QStringLiteral("weekHeader"));
        header->setFlat(true);
        header->setCursor(Qt::PointingHandCursor);
        // The column shows another day after a step: the day is taken when clicked.
        connect(header, &QPushButton::clicked, this, [this, i] { emit dayPicked(m_monday.addDays(i)); });
        m_headers.append(header);
        QScrollArea *scroll = seeThroughScrollArea(dayColumn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the bar and deletes the one it had.
        scroll->setVerticalScrollBar(new ThinScrollBar(theme));
        auto *cards = new QWidget(scroll);
        auto *list = new QVBoxLayout(cards);
        list->setContentsMargins(4, 6, 4, 80);
        list->setSpacing(0);
        // The day's cards are drawn by one widget: a step shows some hundred of them again.
        auto *entries = new CalendarEntryList(cards);
        connect(entries, &CalendarEntryList::entryActivated, this, &CalendarWeekGrid::entryPicked);
        entries->setEmptyText(QStringLiteral("Nessun appuntamento"), Qt::AlignHCenter | Qt::AlignTop);
        entries->setSpacing(6);
        list->addWidget(entries);
        list->addStretch();
        m_lists.append(entries);
        m_scrolls.append(scroll);
        // Set once the cards' layout is in place, as QScrollArea expects.
        scroll->setWidget(cards);
        dayColumn->setParts(header, scroll);
        // The same stretch for each column gives the seven days equal widths.
        row->addWidget(dayColumn, 1);
    }
}

void CalendarWeekGrid::showWeek(const CalendarSchedule &schedule, const QDateTime &monday, QDate selected,
                                CalendarFilters filters, const MorvaneThemeData &theme, const QLocale &language,
                                int rows)
{
    m_monday = monday;
    for (int i = 0; i < 7; ++i) {
        // addDays moves the calendar date and not a fixed 24 hours, so a day still ends where the
        // next begins when the clocks change and it lasts 23 or 25 hours.
        const QDateTime day = monday.addDays(i);
        m_headers.at(i)->setText(weekHeaderText(language, day.date()));
        styleWeekHeader(m_headers.at(i), day.date() == selected, theme);
        m_lists.at(i)->setEntries(schedule.entriesFor(day, day.addDays(1), filters), theme, rows);
        m_scrolls.at(i)->verticalScrollBar()->setValue(0); // another week or filter starts at the top
    }
}
