#pragma once

#include "widgets/calendar/marked_month_grid.h"

#include <QDate>

// The month grid of the interventions agenda: from 1 January 2024 to 31 December 2035, one
// marker per intervention of a day, at most four. The page says how many a day holds.
class InterventionsCalendar final : public MarkedMonthGrid
{
    Q_OBJECT

public:
    static constexpr int kMaxMarkers = 4;
    static const QDate kFirstDay;
    static const QDate kLastDay;

    explicit InterventionsCalendar(EventCount count, QWidget *parent = nullptr);
};
