#include "widgets/interventions/interventions_calendar.h"

#include <QPainter>

#include <algorithm>

const QDate InterventionsCalendar::kFirstDay(2024, 1, 1);
const QDate InterventionsCalendar::kLastDay(2035, 12, 31);

InterventionsCalendar::InterventionsCalendar(EventCount count, QWidget *parent)
    : QCalendarWidget(parent), m_count(std::move(count))
{
    setObjectName(QStringLiteral("interventionsCalendar"));
    setDateRange(kFirstDay, kLastDay);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setFirstDayOfWeek(Qt::Monday);
    setGridVisible(false);
    // The grid's own header paints its month and year on the highlight colour, which the themes
    // do not pair with readable text: the header takes the page's colours instead.
    setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar { background-color: palette(base); }"
                                 "QToolButton#qt_calendar_monthbutton, QToolButton#qt_calendar_yearbutton"
                                 " { color: palette(text); }"));
}

int InterventionsCalendar::markersFor(QDate day) const
{
    return m_count ? std::clamp(m_count(day), 0, kMaxMarkers) : 0;
}

void InterventionsCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    QCalendarWidget::paintCell(painter, rect, date);
    const int markers = markersFor(date);
    if (markers == 0)
        return;
    constexpr int kDot = 5;
    constexpr int kGap = 3;
    const int width = markers * kDot + (markers - 1) * kGap;
    int x = rect.center().x() - width / 2;
    const int y = rect.bottom() - kDot - 3;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(date == selectedDate() ? palette().color(QPalette::HighlightedText)
                                             : palette().color(QPalette::Highlight));
    for (int i = 0; i < markers; ++i, x += kDot + kGap)
        painter->drawEllipse(QRect(x, y, kDot, kDot));
    painter->restore();
}
