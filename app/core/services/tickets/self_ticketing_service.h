#pragma once

#include "models/tickets/self_ticket.h"
#include "models/tickets/ticket_choice.h"
#include "models/tickets/ticket_history_entry.h"
#include "models/tickets/ticket_scope.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

class BackendClient;

// The one client of customer self-ticketing: the multiplexed procedure of the desk and the
// accounts page, the conversion of a ticket into an intervention, the ticket's message access,
// the contact's invitation and the technician's notice. The desk's and the portal's reads
// answer models; the accounts page's records stay the procedure's maps.
// Holds nothing between calls; failures reach the caller, who reads them through error().
class SelfTicketingService final
{
public:
    SelfTicketingService(); // over the process-wide client
    explicit SelfTicketingService(BackendClient &client);

    // The procedure's answer for `action` with `input`.
    QCoro::Task<QJsonValue> call(QString action, QJsonObject input);
    QCoro::Task<QJsonValue> call(QString action) { return call(std::move(action), QJsonObject()); }
    // The contact's scopes, for the portal.
    QCoro::Task<QList<TicketScope>> portalScopes();
    // The scope's tickets, in the procedure's order.
    QCoro::Task<QList<SelfTicket>> tickets(TicketScope scope);
    QCoro::Task<QList<TicketHistoryEntry>> history(TicketScope scope, QString ticketId);
    // The technicians a ticket of the scope may be assigned to.
    QCoro::Task<QList<TicketChoice>> technicians(TicketScope scope);
    // The customer's systems a new ticket may name.
    QCoro::Task<QList<TicketChoice>> systems(TicketScope scope);
    // Succeeds only when the function answered 200 with {"sent": true}; any other answer it gave
    // fails with the "not confirmed" state error, a refusal with the function's own failure.
    QCoro::Task<> invite(QJsonObject body);
    // The created intervention's id.
    QCoro::Task<QString> convertTicket(QString ticketId);
    // The company whose thread holds the ticket's messages; fails while the caller may not read it.
    QCoro::Task<QString> messageAccess(QString ticketId);
    // True on a 2xx answer; false on any other answer and on any failure (never throws).
    QCoro::Task<bool> notifyAssignment(QString interventionId);
    QCoro::Task<bool> canViewStaffTickets(QString companyId);

    // The text the user reads for a failure of any of the above: the backend's code, matched
    // exactly, or the general text.
    static QString error(const std::exception &failure);
    static QString error(std::exception_ptr failure);

    static const QString kInviteUnconfirmed;
    static const QString kGeneralError;

private:
    // An answer that must be an array of objects.
    QCoro::Task<QList<QJsonObject>> list(QString action, QJsonObject input);
    QCoro::Task<QList<QJsonObject>> list(QString action) { return list(std::move(action), QJsonObject()); }

    BackendClient &m_client;
};
