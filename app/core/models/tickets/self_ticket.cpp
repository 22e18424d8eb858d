/*
 * Builds a ticket from the procedure's answer, replacing unusable values with empty ones instead
 * of failing. The number has its own conversion, since it may arrive as a JSON number or a text.
 */
#include "models/tickets/self_ticket.h"

#include "models/common/model_fields.h"

#include <cmath>

using model_fields::stringOrEmpty;

QString SelfTicket::numberText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below 9.0e15 a double holds whole numbers exactly and the cast to qint64 cannot
        // overflow: 12.0 gives "12".
        if (std::floor(number) == number && std::abs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        // Six significant digits by default: 12.5 stays "12.5", 1e16 becomes "1e+16".
        return QString::number(number);
    }
    if (value.isString())
        return value.toString();
    return QString();
}

SelfTicket SelfTicket::fromMap(const QJsonObject &row)
{
    SelfTicket ticket;
    ticket.m_id = stringOrEmpty(row, QStringLiteral("id"));
    ticket.m_number = numberText(row.value(QLatin1String("number")));
    ticket.m_subject = stringOrEmpty(row, QStringLiteral("subject"));
    ticket.m_description = stringOrEmpty(row, QStringLiteral("description"));
    ticket.m_status = stringOrEmpty(row, QStringLiteral("status"));
    ticket.m_assignedTo = stringOrEmpty(row, QStringLiteral("assigned_to"));
    const QJsonValue intervention = row.value(QLatin1String("intervention_id"));
    // Any non-null value links the ticket, even an empty text.
    ticket.m_linked = !intervention.isNull() && !intervention.isUndefined();
    ticket.m_openedAt = stringOrEmpty(row, QStringLiteral("opened_at"));
    const QJsonValue closed = row.value(QLatin1String("closed_at"));
    // A non-null time that is not a text still sets closedAt, to an empty string, so the ticket
    // does not read as never closed.
    if (!closed.isNull() && !closed.isUndefined())
        ticket.m_closedAt = closed.isString() ? closed.toString() : QString();
    return ticket;
}
