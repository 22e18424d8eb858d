#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One shared appointment: a row of `calendar_entries` with source "appointment" and its event
// map ("title", "description", "location", "start", "end", "allDay", "deleted"). The row stays as
// read, so an editor can send back the revision it came with.
// An appointment as its editor opens it, read leniently: a value of the wrong type is empty
// (no revision, a text of nothing), so a damaged row still opens with what it has.
struct AppointmentDraft
{
    QString id;
    // Sent back as read, so a save over a changed appointment is refused.
    QJsonValue revision;
    QString title;
    QString description;
    QString location;
    // As stored; read with CalendarEventTime.
    QString start;
    QString end;
    // Only the boolean true.
    bool allDay = false;
    // Whether the row holds an event map at all.
    bool hasEvent = false;

    static AppointmentDraft fromMap(const QJsonObject &row);
};

class CalendarAppointment final
{
public:
    explicit CalendarAppointment(QJsonObject row);

    const QJsonObject &row() const { return m_row; }
    // A copy of the event map; throws FormatException when the row holds none.
    QJsonObject event() const;
    // "Appuntamento" when missing or null; an empty title stays empty.
    QString title() const;
    // Local time. Throw FormatException when the value is missing, not a text or no ISO 8601
    // date or date-time. An all-day event ends at local midnight after its last day.
    QDateTime start() const;
    QDateTime end() const;
    // Only the boolean true.
    bool allDay() const;
    // The event's place and description as text (a number as written); empty when absent or
    // when the row holds no event.
    QString location() const;
    QString description() const;

private:
    QDateTime time(const QString &key) const;

    QJsonObject m_row;
};
