#pragma once

#include <QJsonObject>
#include <QString>

// How the shared appointments page and its conflict dialog write one event map: its title, its
// period in local time and its four-line description. Italian, shown as written in every language.
namespace CalendarEventText {

// The "title" as text; "Appuntamento" when it is missing or not text.
QString title(const QJsonObject &event);
// All day: "10/03/2026 • Giornata intera"; timed: "10/03/2026 09:00 — 10/03/2026 10:30". A
// value that does not read is left out.
QString period(const QJsonObject &event);
// The title; "Rimosso dal calendario" when "deleted" is true, else the period; the location; the
// description; joined by line breaks, an absent text as an empty line.
QString describe(const QJsonObject &event);
// Only the boolean true.
bool isDeleted(const QJsonObject &event);

} // namespace CalendarEventText
