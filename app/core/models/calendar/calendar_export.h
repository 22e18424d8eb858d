#pragma once

#include "models/calendar/calendar_entry.h"
#include "models/calendar/calendar_ics.h"
#include "models/interventions/intervention.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// What the planning calendar exports of a period: its entries as iCalendar events (the print's
// table is pdf/calendar_print_table.h). Widget-free; the page picks the entries and saves.
namespace CalendarExport {

// One intervention as an event ("<id>@morvane"), from its planned start to its planned end.
CalendarIcsEvent interventionEvent(const Intervention &intervention);
// Interventions, appointments and site surveys of the period as events, in the entries' order.
QList<CalendarIcsEvent> events(const QList<CalendarEntry> &entries);
// Leaves out the events that end no later than they start (a file of them would not read) and
// says how many went.
qsizetype dropTimeless(QList<CalendarIcsEvent> &events);

// A row's value as the text it reads; empty for null or missing.
QString valueText(const QJsonValue &value);

} // namespace CalendarExport
