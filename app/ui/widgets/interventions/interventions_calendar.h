#pragma once

#include <QCalendarWidget>
#include <QDate>

#include <functional>

// The month grid of the interventions agenda: from 1 January 2024 to 31 December 2035, one
// marker per intervention of a day, at most four. The page says how many a day holds.
class InterventionsCalendar final : public QCalendarWidget
{
    Q_OBJECT

public:
    // How many interventions fall on a local day.
    using EventCount = std::function<int(QDate day)>;

    static constexpr int kMaxMarkers = 4;
    static const QDate kFirstDay;
    static const QDate kLastDay;

    explicit InterventionsCalendar(EventCount count, QWidget *parent = nullptr);

    // Markers drawn for `day`: its count, at most kMaxMarkers.
    int markersFor(QDate day) const;
    // Draws the markers again (the counts changed).
    void refreshMarkers() { updateCells(); }

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;

private:
    EventCount m_count;
};
