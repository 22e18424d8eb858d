#pragma once

#include <QJsonObject>
#include <QString>

// Something a ticket's form offers to choose: a technician to assign, a system to name.
struct TicketChoice
{
    QString id;
    QString name;

    // Texts that are not strings read as empty.
    static TicketChoice fromMap(const QJsonObject &row);
};
