#include "widgets/calendar/marked_month_grid.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>

#include <algorithm>

MarkedMonthGrid::MarkedMonthGrid(Look look, EventCount count, QWidget *parent)
    : QCalendarWidget(parent), m_look(std::move(look)), m_count(std::move(count)), m_today(QDate::currentDate())
{
    setDateRange(m_look.firstDay, m_look.lastDay);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setFirstDayOfWeek(Qt::Monday);
    setGridVisible(false);
    setNavigationBarVisible(m_look.navigationBar);
    // The grid's own header paints its month and year on the highlight colour, which the themes
    // do not pair with readable text: the header takes the page's colours instead.
    setStyleSheet(readableHeaderStyle());
    // The wheel scrolls the page around the grid, as it does over the rest of the page: turning
    // the month under it moved the selection to another month unseen, while the day's list below
    // the grid (a short window scrolls to it) still showed the day clicked. The header's arrows
    // and the page's own buttons turn the month.
    if (auto *days = findChild<QAbstractItemView *>(QStringLiteral("qt_calendar_calendarview")))
        days->viewport()->installEventFilter(this);
}

bool MarkedMonthGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // Ignored and handled: QApplication passes the wheel on to the parents.
        event->ignore();
        return true;
    }
    return QCalendarWidget::eventFilter(watched, event);
}

QString MarkedMonthGrid::readableHeaderStyle()
{
    return QStringLiteral("QWidget#qt_calendar_navigationbar { background-color: palette(base); }"
                          "QToolButton#qt_calendar_monthbutton, QToolButton#qt_calendar_yearbutton"
                          " { color: palette(text); }");
}

int MarkedMonthGrid::markersFor(QDate day) const
{
    return m_count ? std::clamp(m_count(day), 0, m_look.maxMarkers) : 0;
}

void MarkedMonthGrid::setToday(QDate today)
{
    m_today = today;
    updateCells();
}

void MarkedMonthGrid::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    QCalendarWidget::paintCell(painter, rect, date);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto ring = [&](const QColor &colour) {
        const int side = std::min(rect.width(), rect.height()) - 6;
        QRect circle(0, 0, side, side);
        circle.moveCenter(rect.center());
        painter->setPen(QPen(colour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(circle);
    };
    if (m_look.todayRing && date == m_today)
        ring(*m_look.todayRing);
    if (m_look.selectedRing && date == selectedDate())
        ring(*m_look.selectedRing);
    const int markers = markersFor(date);
    if (markers > 0) {
        constexpr int kDot = 5;
        constexpr int kGap = 3;
        const int width = markers * kDot + (markers - 1) * kGap;
        int x = rect.center().x() - width / 2;
        const int y = rect.bottom() - kDot - 3;
        painter->setPen(Qt::NoPen);
        const QColor colour = date == selectedDate() ? palette().color(QPalette::HighlightedText)
                                                     : m_look.markerColor.value_or(palette().color(QPalette::Highlight));
        painter->setBrush(colour);
        for (int i = 0; i < markers; ++i, x += kDot + kGap)
            painter->drawEllipse(QRect(x, y, kDot, kDot));
    }
    painter->restore();
}
