#pragma once

#include "models/calendar/calendar_entry.h"
#include "pdf/section_print_table.h"

#include <QDateTime>
#include <QList>

// The planning calendar's print of the period [from, to): date and time, kind and title of each
// entry, with the period in the note.
SectionPrintTable calendarPrintTable(const QList<CalendarEntry> &entries, const QDateTime &from, const QDateTime &to);
