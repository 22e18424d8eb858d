/*
 * Reads a choice's id and name leniently; the initialisers follow the struct's member order.
 */
#include "models/tickets/ticket_choice.h"

#include "models/common/model_fields.h"

TicketChoice TicketChoice::fromMap(const QJsonObject &row)
{
    return {model_fields::stringOrEmpty(row, QStringLiteral("id")),
            model_fields::stringOrEmpty(row, QStringLiteral("name"))};
}
