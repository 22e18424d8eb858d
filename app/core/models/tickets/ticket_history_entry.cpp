/*
 * Reads a status change leniently; the time's key is `createdAt`, in camel case.
 */
#include "models/tickets/ticket_history_entry.h"

#include "models/common/model_fields.h"

TicketHistoryEntry TicketHistoryEntry::fromMap(const QJsonObject &row)
{
    return {model_fields::stringOrEmpty(row, QStringLiteral("createdAt")),
            model_fields::stringOrEmpty(row, QStringLiteral("status"))};
}
