#pragma once

#include <QCalendarWidget>
#include <QColor>
#include <QDate>
#include <QString>

#include <functional>
#include <optional>

// A month grid that draws, under each day, one marker per event of that day up to a limit, and
// may circle today and the selected day. The owner says how many events a day holds and when
// the counts changed.
class MarkedMonthGrid : public QCalendarWidget
{
    Q_OBJECT

public:
    // How many events fall on a local day.
    using EventCount = std::function<int(QDate day)>;

    struct Look
    {
        QDate firstDay;
        QDate lastDay;
        int maxMarkers = 3;
        bool navigationBar = true;
        // Markers: the palette's highlight when none is given.
        std::optional<QColor> markerColor{};
        // Rings around today's and the selected day's number; none: the grid's own look.
        std::optional<QColor> todayRing{};
        std::optional<QColor> selectedRing{};
    };

    MarkedMonthGrid(Look look, EventCount count, QWidget *parent = nullptr);

    // A style sheet that gives a QCalendarWidget's month and year header the page's colours.
    static QString readableHeaderStyle();

    // Markers drawn for `day`: its count, at most the look's limit.
    int markersFor(QDate day) const;
    // Draws the markers again (the counts changed).
    void refreshMarkers() { updateCells(); }
    // The day circled as today (the page's clock decides it).
    void setToday(QDate today);
    const Look &look() const { return m_look; }

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Look m_look;
    EventCount m_count;
    QDate m_today;
};
