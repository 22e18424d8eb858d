#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One shared appointment: a row of `calendar_entries` with source "appointment" and its event
// map ("title", "description", "location", "start", "end", "allDay", "deleted"). The row stays as
// read, so an editor can send back the revision it came with.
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

private:
    QDateTime time(const QString &key) const;

    QJsonObject m_row;
};
