/*
 * Turns calendar entries into a three-column table for printing, one row per entry in the order
 * given. The caller does the filtering and sorting: the period only feeds the closing line and
 * drops no entry.
 */
#include "pdf/calendar_print_table.h"

#include "models/calendar/calendar_schedule.h"

#include <QStringList>

SectionPrintTable calendarPrintTable(const QList<CalendarEntry> &entries, const QDateTime &from, const QDateTime &to)
{
    QList<QStringList> rows;
    for (const CalendarEntry &entry : entries) {
        // Null when the entry is not an appointment, so it must be tested before allDay.
        const CalendarAppointment *appointment = entry.appointment();
        const QString when = appointment && appointment->allDay()
                                 ? CalendarSchedule::date(entry.date) + QStringLiteral(" - Giornata intera")
                                 : CalendarSchedule::date(entry.date) + QLatin1Char(' ')
                                       + CalendarSchedule::periodLabel(entry.date, entry.end);
        // Whatever is neither an appointment nor a survey is listed as an intervention.
        const QString kind = appointment         ? QStringLiteral("Appuntamento")
                             : entry.surveyRow() ? QStringLiteral("Sopralluogo")
                                                 : QStringLiteral("Intervento");
        rows.append({when, kind, entry.title});
    }
    // `to` is the exclusive end, so the day before it is printed: 1 March to 8 March reads as 1 to
    // 7 March.
    return SectionPrintTable(
        {QStringLiteral("Data e orario"), QStringLiteral("Tipo"), QStringLiteral("Cliente / appuntamento")},
        std::move(rows), QList<double>{2.5, 1.4, 4.0},
        QStringLiteral("Periodo: ") + CalendarSchedule::date(from) + QStringLiteral(" - ")
            + CalendarSchedule::date(to.addDays(-1)) + QStringLiteral(". Filtri della vista applicati."));
}
