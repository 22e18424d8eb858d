#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One event handed to the calendar file writer.
struct CalendarIcsEvent
{
    QString uid;
    QDateTime start;
    QDateTime end; // must be later than start
    QString summary;
    QString description; // may be empty
    QString location;    // may be empty
    bool allDay = false; // written with dates only; `end` is then the day after the last
};

// Writes calendar files (RFC 5545) that other calendar programs import. Every byte is fixed here,
// so the same events always give the same file apart from the stamp. Keeps no state.
class CalendarIcs final
{
public:
    // One calendar holding `events` in their order, every line folded and ended by CR LF; the
    // stamp is the clock's current time. Throws InvalidArgumentException "La fine deve seguire
    // l’inizio." when an event does not start before it ends.
    static QString encode(const QList<CalendarIcsEvent> &events);
    // The instant in UTC: 20260105T080000Z.
    static QString date(const QDateTime &value);
};
