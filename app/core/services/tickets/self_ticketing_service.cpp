/*
 * Sends the self-ticketing requests to the backend and checks the form of each answer before
 * handing it on. Most reads go through one remote procedure, `self_ticketing`, told apart by an
 * action name: call() sends it, list() insists on an array of objects, and the public readers turn
 * those into models. Converting a ticket and asking for message access have procedures of their
 * own, while the invitation and the technician's notice are backend functions. Failures travel as
 * exceptions, except in notifyAssignment, and error() turns them into the text to show.
 */
#include "services/tickets/self_ticketing_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "backend_client/log.h"
#include "models/common/models_of.h"
#include "services/log.h"
#include "services/permissions/member_permission_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <utility>

// This text is both shown and compared: error() recognises the unconfirmed invitation by it, so
// the throw in invite() and the test there must use this same constant.
const QString SelfTicketingService::kInviteUnconfirmed =
    QStringLiteral("Invio non confermato. Controlla lo stato e riprova.");
const QString SelfTicketingService::kGeneralError =
    QStringLiteral("Operazione non riuscita. Verifica accesso e connessione, poi riprova.");

namespace {

// Thrown when an answer has the wrong form. error() finds no code in such a failure, so the user
// reads the general text and this one serves callers that read the exception itself.
const QString kInvalidAnswer = QStringLiteral("Risposta non valida dal servizio ticket.");

// Error codes of the backend and the text each one shows, in the order they are matched.
const std::array<std::pair<const char16_t *, const char16_t *>, 11> kErrorTexts{{
    {u"active_contract_required", u"Serve un contratto di assistenza attivo."},
    {u"invite_rate_limited", u"Attendi due minuti prima di reinviare l’invito."},
    {u"account_already_active", u"Questo referente ha già attivato l’accesso."},
    {u"invitations_not_enabled", u"Inviti in preparazione. Invio email non ancora abilitato."},
    {u"email_delivery_unconfirmed",
     u"Invio email non confermato. Il posto rimane riservato: puoi riprovare o annullare l’invito."},
    {u"invalid_email", u"Inserisci un indirizzo email valido."},
    {u"ticket_technician_required", u"L’amministrazione deve ancora assegnare un tecnico al ticket."},
    {u"closed_ticket", u"Il ticket è già chiuso. Riaprilo prima di creare un intervento."},
    {u"linked_intervention_managed",
     u"Questo ticket segue l’intervento collegato. Modifica stato e assegnazione dalla sezione Interventi."},
    {u"invalid_technician", u"Il tecnico non è più disponibile. L’amministrazione deve aggiornare l’assegnazione."},
    {u"ticket_rate_limited", u"Hai raggiunto il limite di richieste nell’ultima ora. Riprova più tardi."},
}};

} // namespace

SelfTicketingService::SelfTicketingService()
    : m_client(BackendClient::instance())
{}

SelfTicketingService::SelfTicketingService(BackendClient &client)
    : m_client(client)
{}

// The answer is returned as it came, whatever its JSON type; checking it is left to the caller, as
// list() does.
QCoro::Task<QJsonValue> SelfTicketingService::call(QString action, QJsonObject input)
{
    QJsonObject params;
    params.insert(QStringLiteral("action"), action);
    params.insert(QStringLiteral("input"), input);
    auto executing = m_client.rpc(QStringLiteral("self_ticketing"), params).execute();
    QJsonValue answer = co_await std::move(executing);
    co_return answer;
}

QCoro::Task<QList<QJsonObject>> SelfTicketingService::list(QString action, QJsonObject input)
{
    auto calling = call(std::move(action), std::move(input));
    const QJsonValue answer = co_await std::move(calling);
    // A null or an object is refused rather than read as an empty list, so a broken answer does
    // not look like "no tickets".
    if (!answer.isArray())
        throw FormatException(kInvalidAnswer);
    QList<QJsonObject> rows;
    const QJsonArray array = answer.toArray();
    rows.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One element of another type fails the whole list; leaving it out would hand over an
        // incomplete list without a sign.
        if (!element.isObject())
            throw FormatException(kInvalidAnswer);
        rows.append(element.toObject());
    }
    co_return rows;
}

QCoro::Task<QList<TicketScope>> SelfTicketingService::portalScopes()
{
    auto listing = list(QStringLiteral("portal"));
    const QList<QJsonObject> rows = co_await std::move(listing);
    co_return modelsOf<TicketScope>(rows);
}

QCoro::Task<QList<SelfTicket>> SelfTicketingService::tickets(TicketScope scope)
{
    auto listing = list(QStringLiteral("tickets"), scope.toRequest());
    const QList<QJsonObject> rows = co_await std::move(listing);
    co_return modelsOf<SelfTicket>(rows);
}

QCoro::Task<QList<TicketHistoryEntry>> SelfTicketingService::history(TicketScope scope, QString ticketId)
{
    // The ticket id joins the scope's own keys in one object, so the procedure receives both the
    // scope and the ticket in it.
    QJsonObject input = scope.toRequest();
    input.insert(QStringLiteral("ticketId"), ticketId);
    auto listing = list(QStringLiteral("history"), input);
    const QList<QJsonObject> rows = co_await std::move(listing);
    co_return modelsOf<TicketHistoryEntry>(rows);
}

QCoro::Task<QList<TicketChoice>> SelfTicketingService::technicians(TicketScope scope)
{
    auto listing = list(QStringLiteral("technicians"), scope.toRequest());
    const QList<QJsonObject> rows = co_await std::move(listing);
    co_return modelsOf<TicketChoice>(rows);
}

QCoro::Task<QList<TicketChoice>> SelfTicketingService::systems(TicketScope scope)
{
    auto listing = list(QStringLiteral("systems"), scope.toRequest());
    const QList<QJsonObject> rows = co_await std::move(listing);
    co_return modelsOf<TicketChoice>(rows);
}

QCoro::Task<> SelfTicketingService::invite(QJsonObject body)
{
    // A refusal becomes a FunctionException, while a successful status with an unexpected body
    // becomes the unconfirmed state error: in the second case the mail may or may not have gone
    // out.
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("self-ticketing-invite"), QJsonValue(body));
    const FunctionResponse response = co_await std::move(invoking);
    if (!response.isSuccess()) {
        // The refusal keeps the answer's body as its details: error() reads the code there.
        const QJsonObject object = response.data.toObject();
        // A body that is no object, or whose `error` is no text, gives an empty string here, and
        // the message falls back to the status, for example "HTTP 500".
        QString message = object.value(QLatin1String("error")).toString();
        if (message.isEmpty())
            message = QStringLiteral("HTTP %1").arg(response.status);
        throw FunctionException(response.status, QString(), message, QString::fromUtf8(response.body));
    }
    // Success is read strictly: a 202, a body without `sent`, or a `sent` holding the text "true"
    // or the number 1 all count as unconfirmed.
    if (response.status != 200 || !response.data.isObject()
        || response.data.toObject().value(QLatin1String("sent")) != QJsonValue(true))
        throw StateException(kInviteUnconfirmed);
}

QCoro::Task<QString> SelfTicketingService::convertTicket(QString ticketId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_ticket_id"), ticketId);
    auto executing = m_client.rpc(QStringLiteral("self_ticketing_convert"), params).execute();
    const QJsonValue answer = co_await std::move(executing);
    // The procedure answers with the bare id as a JSON string, not with an object around it.
    if (!answer.isString())
        throw FormatException(kInvalidAnswer);
    QString id = answer.toString();
    co_return id;
}

QCoro::Task<QString> SelfTicketingService::messageAccess(QString ticketId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_ticket_id"), ticketId);
    auto executing = m_client.rpc(QStringLiteral("self_ticketing_message_access"), params).execute();
    const QJsonValue answer = co_await std::move(executing);
    if (!answer.isObject())
        throw FormatException(kInvalidAnswer);
    // An object without a text `companyId` gives an empty string here and not an exception.
    const QString companyId = answer.toObject().value(QLatin1String("companyId")).toString();
    co_return companyId;
}

QCoro::Task<bool> SelfTicketingService::notifyAssignment(QString interventionId)
{
    // The try block spans the await as well, so a failure of the request itself also ends as
    // false. The notice thus cannot undo the work it follows: the caller learns only whether it
    // was sent.
    try {
        const QJsonObject body{{QStringLiteral("intervention_id"), interventionId}};
        FunctionsClient functions = m_client.functions();
        auto invoking = functions.invoke(QStringLiteral("notify-intervention-assignment"), QJsonValue(body));
        const FunctionResponse response = co_await std::move(invoking);
        // A refusal by the function returns false without a log line; only an exception is logged
        // below.
        co_return response.isSuccess();
    } catch (const std::exception &failure) {
        qCInfo(lcCustomers).noquote() << "ticket technician notice not sent:" << logText(failure);
        co_return false;
    }
}

QCoro::Task<bool> SelfTicketingService::canViewStaffTickets(QString companyId)
{
    // The permission service lives in this coroutine's frame, so it stays valid while the question
    // is awaited.
    MemberPermissionService permissions(m_client);
    auto asking = permissions.allows(std::move(companyId), QStringLiteral("tickets.view"));
    const bool allowed = co_await std::move(asking);
    co_return allowed;
}

QString SelfTicketingService::error(const std::exception &failure)
{
    // Our own unconfirmed invitation says so, rather than blaming access or connection.
    if (const auto *state = dynamic_cast<const StateException *>(&failure);
        state && state->message() == kInviteUnconfirmed)
        return kInviteUnconfirmed;
    // The code comes from one of two places: a PostgrestException carries it as its message, a
    // FunctionException inside the JSON body that invite() stored as details. Other exception
    // types have none and end at the general text.
    QString code;
    bool hasCode = false;
    if (const auto *refused = dynamic_cast<const PostgrestException *>(&failure)) {
        code = refused->message();
        hasCode = true;
    } else if (const auto *function = dynamic_cast<const FunctionException *>(&failure)) {
        const QJsonDocument details = QJsonDocument::fromJson(function->details().toUtf8());
        if (details.isObject() && details.object().contains(QLatin1String("error"))) {
            const QJsonValue member = details.object().value(QLatin1String("error"));
            // A code that is not text is turned into its JSON form. QJsonDocument writes arrays
            // and objects only, so the value is wrapped in an array and the brackets are cut off:
            // 42 becomes "[42]", then "42". Such a code matches no key below and leads to the
            // general text.
            code = member.isString()
                       ? member.toString()
                       : QString::fromUtf8(QJsonDocument(QJsonArray{member}).toJson(QJsonDocument::Compact))
                             .mid(1)
                             .chopped(1);
            hasCode = true;
        }
    }
    if (hasCode) {
        // The whole code must be equal to the key, case included: "invalid_email" finds its text,
        // "invalid_email: x" does not.
        for (const auto &[key, text] : kErrorTexts)
            if (code == QStringView(key))
                return QString::fromUtf16(text);
    }
    return kGeneralError;
}

// For callers that kept a failure with std::current_exception. Rethrowing is the only way to look
// inside the pointer; a null one, or an exception not derived from std::exception, gives the
// general text.
QString SelfTicketingService::error(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &caught) {
        return error(caught);
    } catch (...) {
    }
    return kGeneralError;
}
