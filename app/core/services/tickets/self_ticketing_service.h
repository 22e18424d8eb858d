#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

class BackendClient;

// The one client of customer self-ticketing: the multiplexed procedure of the desk and the
// accounts page, the conversion of a ticket into an intervention, the ticket's message access,
// the contact's invitation and the technician's notice. Records stay the backend's JSON maps.
// Holds nothing between calls; failures reach the caller, who reads them through error().
class SelfTicketingService final
{
public:
    SelfTicketingService(); // over the process-wide client
    explicit SelfTicketingService(BackendClient &client);

    // The procedure's answer for `action` with `input`.
    QCoro::Task<QJsonValue> call(QString action, QJsonObject input);
    QCoro::Task<QJsonValue> call(QString action) { return call(std::move(action), QJsonObject()); }
    // An answer that must be an array of objects.
    QCoro::Task<QList<QJsonObject>> list(QString action, QJsonObject input);
    QCoro::Task<QList<QJsonObject>> list(QString action) { return list(std::move(action), QJsonObject()); }
    // Succeeds only when the function answered 200 with {"sent": true}; any other answer it gave
    // fails with the "not confirmed" state error, a refusal with the function's own failure.
    QCoro::Task<> invite(QJsonObject body);
    // The created intervention's id.
    QCoro::Task<QString> convertTicket(QString ticketId);
    QCoro::Task<QJsonObject> messageAccess(QString ticketId);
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
    BackendClient &m_client;
};
