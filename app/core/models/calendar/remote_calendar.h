#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A calendar of a linked account that a connection may write to, as the connect functions list
// them. Texts that are numbers read as their digits, anything else as empty.
struct RemoteCalendar
{
    QString id;
    QString name;
    QString account; // the account's address; empty for CalDAV

    // The objects of a `calendars` answer, others skipped; none when it is not a list.
    static std::optional<QList<RemoteCalendar>> listOf(const QJsonValue &calendars);
    // A scalar of an answer as text: a string as it is, a number written out, else empty.
    static QString answerText(const QJsonValue &value);
};
