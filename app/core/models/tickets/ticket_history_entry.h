#pragma once

#include <QJsonObject>
#include <QString>

// One change of a ticket's status, as the ticket's history lists it.
struct TicketHistoryEntry
{
    QString createdAt; // the stored time's text; empty when not a text
    QString status;

    static TicketHistoryEntry fromMap(const QJsonObject &row);
};
