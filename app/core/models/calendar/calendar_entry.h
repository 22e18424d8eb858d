#pragma once

#include "models/calendar/calendar_appointment.h"
#include "models/calendar/scheduled_survey.h"
#include "models/interventions/intervention.h"

#include <QDateTime>
#include <QString>

#include <variant>

// One item of the calendar's time line, built on demand from the schedule that holds its source:
// an intervention, a scheduled site survey or a shared appointment. `item` points into that schedule
// and lives as long as it does.
struct CalendarEntry
{
    QDateTime date; // start, local time
    QDateTime end;  // exclusive, local time
    std::variant<const Intervention *, const ScheduledSurvey *, const CalendarAppointment *> item;
    bool survey = false;
    QString title;

    const Intervention *intervention() const
    {
        const auto *held = std::get_if<const Intervention *>(&item);
        return held ? *held : nullptr;
    }
    const ScheduledSurvey *surveyRow() const
    {
        const auto *held = std::get_if<const ScheduledSurvey *>(&item);
        return held ? *held : nullptr;
    }
    const CalendarAppointment *appointment() const
    {
        const auto *held = std::get_if<const CalendarAppointment *>(&item);
        return held ? *held : nullptr;
    }
};
