/*
 * Reads interventions and writes their changes through the backend client. An edit runs in a fixed
 * order: check the rules, send the row change, throw when no row was touched, write the audit
 * entry, then send the notices. A refused save therefore leaves the row as it was, and a failed
 * notice cannot fail a save already stored, since notices go through wrappers that catch and log.
 * Parameters are taken by value and tasks kept in named locals, so both live in the coroutine
 * frame across suspensions.
 */
#include "services/interventions/intervention_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "backend_client/log.h"
#include "backend_client/read_paged_lanes.h"
#include "models/common/blank_text.h"
#include "models/common/model_fields.h"
#include "models/interventions/intervention_status.h"
#include "models/interventions/intervention_time.h"
#include "services/log.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <functional>

// Thrown by updateIntervention and startIntervention alike, when their conditional update touched
// no row.
const QString InterventionService::kStaleMessage =
    QStringLiteral("L’intervento è stato modificato da un altro utente. Riaprilo e riprova.");

namespace {

const QString kInterventionNotSignedIn = QStringLiteral("Utente non autenticato");
// The entity name in the audit entries of creation, update and start, so that the three can be
// found together.
const QString kInterventionEntity = QStringLiteral("intervention");

// The embedded customer, system and site the records read.
const QString kInterventionListColumns = QStringLiteral(
    "*,customers(customer_type,first_name,last_name,company_name,email,address,postal_code,city,province),"
    "systems(name,address,city,province,postal_code),sites(name)");

// An absent time becomes a JSON null, not a missing key: in an update the null empties the column,
// while a missing key would leave the old value standing.
QJsonValue timeOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(intervention_time::utcIso(*time)) : QJsonValue();
}

// Two planned times are the same instant, or both absent.
bool samePlan(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    // With at least one side absent the plans match only when both are: unplanned against
    // unplanned is the same plan, unplanned against 10:00 is a change.
    if (!a || !b)
        return !a && !b;
    // Both sides are brought to UTC, so 10:00 at +02:00 and 08:00 UTC count as one instant and
    // cause no new notice.
    return a->toUTC() == b->toUTC();
}

// The text of a function's `error` entry, when its answer is an object holding one.
QString errorEntry(const FunctionResponse &response)
{
    // A missing or non-text entry also gives an empty string, so callers test for empty and fall
    // back on their own message.
    return response.data.isObject() ? response.data.toObject().value(QStringLiteral("error")).toString() : QString();
}

} // namespace

InterventionService::InterventionService()
    : InterventionService(BackendClient::instance())
{}

// The client is held by reference and shared with the audit service, so it must outlive this
// object and the tasks it started.
InterventionService::InterventionService(BackendClient &client)
    : m_client(client), m_audit(client)
{}

QString InterventionService::reportFileName(const std::optional<QString> &customerName)
{
    // The "+" takes a whole run at once: "Rossi & C. Srl" becomes "Rossi_C_Srl", giving
    // "Rapportino_Rossi_C_Srl.pdf". Static, so the pattern is built once.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_-]+"));
    const QString name = customerName ? QString(*customerName).replace(others, QStringLiteral("_"))
                                      : QStringLiteral("cliente");
    return QStringLiteral("Rapportino_") + name + QStringLiteral(".pdf");
}

QCoro::Task<QList<Intervention>> InterventionService::getInterventions(QString companyId)
{
    // The whole company's list is the filtered read with neither a customer nor a system, so both
    // overloads share one query and one order.
    auto reading = getInterventions(std::move(companyId), std::nullopt, std::nullopt);
    QList<Intervention> interventions = co_await std::move(reading);
    co_return interventions;
}

QCoro::Task<QList<Intervention>> InterventionService::getInterventions(QString companyId,
                                                                       std::optional<QString> customerId,
                                                                       std::optional<QString> systemId)
{
    // The company filter is set for each read; the customer and system filters below only narrow
    // it further, and both apply when both are given.
    PostgrestBuilder page = m_client.from(QStringLiteral("interventions"))
                                .select(kInterventionListColumns)
                                .eq(QStringLiteral("company_id"), companyId);
    if (customerId)
        page = page.eq(QStringLiteral("customer_id"), *customerId);
    if (systemId)
        page = page.eq(QStringLiteral("system_id"), *systemId);
    // The id settles ties between rows with the same planned time and among the unplanned ones.
    // Without it their order could differ from one page request to the next, and a row could come
    // twice or be lost at a page border.
    page = page.order(QStringLiteral("scheduled_at"), Order::Descending, Nulls::Last).order(QStringLiteral("id"));
    // Stretches of the list read at once, each page made into records off the interface thread.
    std::function<Intervention(const QJsonObject &)> make = [](const QJsonObject &row) {
        // Runs away from the interface thread, so it works on its row alone and captures nothing.
        return Intervention::fromMap(row);
    };
    auto reading = readPagedAs<Intervention>(std::move(page), kPageSize, std::move(make));
    QList<Intervention> interventions = co_await std::move(reading);
    co_return interventions;
}

QCoro::Task<QString> InterventionService::createIntervention(CreateValues values)
{
    QString status = values.status;
    // "Scheduled" needs a date: without one the row is stored as awaiting its schedule, whatever
    // status the caller asked for.
    if (!values.scheduledAt && status == InterventionStatus::kScheduled)
        status = InterventionStatus::kAwaitingSchedule;
    // Checked before the insert, because the row records its creator; without a signed-in user
    // nothing is written.
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(kInterventionNotSignedIn);

    // A new row carries no start, end, costs or signature; those come with later saves. Optional
    // texts go in as null when absent, and the site is null for a new intervention.
    const QJsonObject row{
        {QStringLiteral("company_id"), values.companyId},
        {QStringLiteral("customer_id"), values.customerId},
        {QStringLiteral("site_id"), QJsonValue()},
        {QStringLiteral("system_id"), model_fields::textOrNull(values.systemId)},
        {QStringLiteral("technician_user_id"), model_fields::textOrNull(values.technicianUserId)},
        {QStringLiteral("status"), status},
        {QStringLiteral("request_received_at"), intervention_time::utcIso(values.requestReceivedAt)},
        {QStringLiteral("scheduled_at"), timeOrNull(values.scheduledAt)},
        {QStringLiteral("scheduled_duration_minutes"), values.scheduledDurationMinutes},
        {QStringLiteral("description"), values.description.trimmed()},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(values.notes)},
        {QStringLiteral("created_by"), user->id},
    };
    // Asks for the id of the inserted row in the same request; the audit entry, the notice and the
    // caller all need it.
    auto inserting = m_client.from(QStringLiteral("interventions")).insert(row).select(QStringLiteral("id")).single();
    const QJsonObject created = co_await std::move(inserting);
    const QString id = created.value(QStringLiteral("id")).toString();

    const QJsonObject metadata{
        {QStringLiteral("system_id"), model_fields::textOrNull(values.systemId)},
        {QStringLiteral("technician_user_id"), model_fields::textOrNull(values.technicianUserId)},
    };
    auto logging = m_audit.log(values.companyId, kInterventionEntity, QStringLiteral("intervention.create"), id,
                               std::nullopt, metadata);
    co_await std::move(logging);
    // Comes last, when the row exists and its id is known. The wrapper logs a failed notice, so
    // the caller still gets the id.
    if (values.technicianUserId) {
        auto notifying = notifyAssignmentSafely(id);
        co_await std::move(notifying);
    }
    co_return id;
}

QCoro::Task<> InterventionService::updateIntervention(Intervention intervention, UpdateValues values)
{
    // Works on a copy of the status, corrected by the same rule as in creation. The checks, the
    // stamps, the audit event and the notices below all go by this corrected value, not by the one
    // in the draft.
    QString status = values.status;
    if (!values.scheduledAt && status == InterventionStatus::kScheduled)
        status = InterventionStatus::kAwaitingSchedule;
    // Read once, so a start and a completion or validation stamp set by the same save carry the
    // same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A save never clears a start or an end already stored.
    std::optional<QDateTime> start = values.startedAt ? values.startedAt : intervention.startedAt();
    const std::optional<QDateTime> end = values.completedAt ? values.completedAt : intervention.completedAt();

    // Tests the planned time of the draft, not the stored one: clearing the date while setting the
    // work in progress is refused.
    if (status == InterventionStatus::kInProgress && !values.scheduledAt)
        throw AppException(QStringLiteral("Per avviare l’intervento inserisci prima data e ora di programmazione."));
    // The start and end tested here are the merged ones, so a start stored by an earlier save is
    // enough when the draft brings only the end.
    if (InterventionStatus::isTechnicallyCompleted(status)) {
        if (!start || !end)
            throw AppException(QStringLiteral("Per completare l’intervento inserisci data e ora di inizio e fine."));
        // Equal times are refused as well: a start and an end both at 09:00 throw, an end at 09:01
        // passes.
        if (*end <= *start)
            throw AppException(QStringLiteral("L’ora di fine deve essere successiva all’ora di inizio."));
        // Absent work text is treated as empty text, so both fail the completion here.
        if (isBlankText(values.workPerformed.value_or(QString())))
            throw AppException(QStringLiteral("Inserisci il lavoro svolto prima di completare."));
    }

    // Only work in progress gets a start filled in from the clock. This stands after the
    // completion checks, so a completed intervention without a start is refused above rather than
    // given one.
    if (status == InterventionStatus::kInProgress && !start)
        start = now;
    // Under warranty the call, material and hourly amounts are written as zero and the costs
    // hidden, whatever the draft holds: a call cost of 50 is stored as 0. Worked hours and the VAT
    // rate are kept as given.
    const bool warranty = values.underWarranty;
    const bool showCosts = warranty ? false : values.showCosts;
    // Holds the full set of editable columns, so a text absent from the draft empties its column.
    // Start and end differ: they are the merged values from above.
    QJsonObject change{
        {QStringLiteral("status"), status},
        {QStringLiteral("request_received_at"), intervention_time::utcIso(values.requestReceivedAt)},
        {QStringLiteral("scheduled_at"), timeOrNull(values.scheduledAt)},
        {QStringLiteral("scheduled_duration_minutes"), values.scheduledDurationMinutes},
        {QStringLiteral("technician_user_id"), model_fields::textOrNull(values.technicianUserId)},
        {QStringLiteral("description"), values.description.trimmed()},
        {QStringLiteral("started_at"), timeOrNull(start)},
        {QStringLiteral("completed_at"), timeOrNull(end)},
        {QStringLiteral("work_performed"), model_fields::trimmedTextOrNull(values.workPerformed)},
        {QStringLiteral("materials_used"), model_fields::trimmedTextOrNull(values.materialsUsed)},
        {QStringLiteral("outcome"), model_fields::trimmedTextOrNull(values.outcome)},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(values.notes)},
        {QStringLiteral("call_cost"), warranty ? 0.0 : values.callCost},
        {QStringLiteral("material_cost"), warranty ? 0.0 : values.materialCost},
        {QStringLiteral("hourly_rate"), warranty ? 0.0 : values.hourlyRate},
        {QStringLiteral("worked_hours"), values.workedHours ? QJsonValue(*values.workedHours) : QJsonValue()},
        {QStringLiteral("vat_rate"), values.vatRate},
        {QStringLiteral("under_warranty"), warranty},
        {QStringLiteral("show_costs"), showCosts},
        {QStringLiteral("signed_by_name"), model_fields::trimmedTextOrNull(values.signedByName)},
        {QStringLiteral("signature_base64"), model_fields::trimmedTextOrNull(values.signatureBase64)},
    };
    // The status as last read, compared with the new one to tell a real change from a repeated
    // save.
    const QString previous = intervention.status();
    // Stamped only on entering this status. A later save that stays in it leaves the key out, so
    // the first completion time is kept.
    if (status == InterventionStatus::kAwaitingValidation && previous != InterventionStatus::kAwaitingValidation)
        change.insert(QStringLiteral("technician_completed_at"), intervention_time::utcIso(now));
    // The same rule for closing: the validation time and user are written on the move to closed,
    // and editing a closed intervention does not replace them. Without a signed-in user the
    // validator is stored as null.
    if (status == InterventionStatus::kClosed && previous != InterventionStatus::kClosed) {
        const std::optional<User> user = m_client.currentUser();
        change.insert(QStringLiteral("validated_at"), intervention_time::utcIso(now));
        change.insert(QStringLiteral("validated_by"), user ? QJsonValue(user->id) : QJsonValue());
    }

    // Only the version the record was read at: a save from a stale copy changes nothing.
    PostgrestBuilder query = m_client.from(QStringLiteral("interventions"))
                                 .update(change)
                                 .eq(QStringLiteral("id"), intervention.id())
                                 .eq(QStringLiteral("company_id"), intervention.companyId());
    // The value read with the record goes back as a condition. If another save has changed it
    // since, no row matches; a record that has no such value is matched by id and company alone.
    if (intervention.updatedAt())
        query = query.eq(QStringLiteral("updated_at"), *intervention.updatedAt());
    // An update that matches no row is not an error for the backend, so the ids of the touched
    // rows are requested: an empty list is the sign of a stale copy. Throwing here skips the audit
    // entry and the notices.
    auto updating = query.select(QStringLiteral("id")).rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(kStaleMessage);

    // Chosen by the new status alone, not by a change of it: saving again while awaiting
    // validation logs another "intervention.technician_complete".
    QString event = QStringLiteral("intervention.update");
    if (status == InterventionStatus::kAwaitingValidation)
        event = QStringLiteral("intervention.technician_complete");
    else if (status == InterventionStatus::kClosed)
        event = QStringLiteral("intervention.validate");
    // Records the corrected status and the cost visibility as written to the row, not as the draft
    // asked for them.
    const QJsonObject metadata{
        {QStringLiteral("status"), status},
        {QStringLiteral("technician_user_id"), model_fields::textOrNull(values.technicianUserId)},
        {QStringLiteral("under_warranty"), warranty},
        {QStringLiteral("show_costs"), showCosts},
    };
    auto logging =
        m_audit.log(intervention.companyId(), kInterventionEntity, event, intervention.id(), std::nullopt, metadata);
    co_await std::move(logging);

    // The technician hears of a save only when it concerns them: they are newly assigned, the
    // planned time moved, or the status has just become scheduled. Moving 08:00 to 09:00 sends a
    // notice; correcting the notes alone does not.
    if (values.technicianUserId
        && (values.technicianUserId != intervention.technicianUserId()
            || !samePlan(values.scheduledAt, intervention.scheduledAt())
            || (status == InterventionStatus::kScheduled && previous != InterventionStatus::kScheduled))) {
        auto notifying = notifyAssignmentSafely(intervention.id());
        co_await std::move(notifying);
    }
    // Sent once, on entering the status: first to the office, then to the customer. Each wrapper
    // catches its own failure, so a failed office notice does not hold back the customer's.
    if (status == InterventionStatus::kAwaitingValidation && previous != InterventionStatus::kAwaitingValidation) {
        auto office = notifyReportSafely(intervention.id());
        co_await std::move(office);
        auto customer = notifyCustomerCompletionSafely(intervention.id());
        co_await std::move(customer);
    }
}

QCoro::Task<> InterventionService::startIntervention(Intervention intervention)
{
    // Judges by the caller's copy and saves a request; the status condition in the update below
    // repeats the test on the stored row, which may have changed meanwhile.
    if (intervention.status() != InterventionStatus::kScheduled)
        co_return;
    // Formatted once, so the row and its audit entry hold the identical start time.
    const QString now = intervention_time::utcIso(QDateTime::currentDateTimeUtc());
    const QJsonObject change{
        {QStringLiteral("status"), InterventionStatus::kInProgress},
        {QStringLiteral("started_at"), now},
    };
    // Only a row still planned: one another member started, closed or cancelled meanwhile stays.
    auto updating = m_client.from(QStringLiteral("interventions"))
                        .update(change)
                        .eq(QStringLiteral("id"), intervention.id())
                        .eq(QStringLiteral("company_id"), intervention.companyId())
                        .eq(QStringLiteral("status"), InterventionStatus::kScheduled)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(kStaleMessage);
    // Reached only when the row really moved, so a refused start leaves no audit entry.
    const QJsonObject metadata{{QStringLiteral("started_at"), now}};
    auto logging = m_audit.log(intervention.companyId(), kInterventionEntity, QStringLiteral("intervention.start"),
                               intervention.id(), std::nullopt, metadata);
    co_await std::move(logging);
}

QCoro::Task<> InterventionService::sendCustomerReport(QString fileName, QString interventionId, QString pdfBase64)
{
    const QJsonObject body{
        {QStringLiteral("intervention_id"), interventionId},
        {QStringLiteral("file_name"), fileName},
        {QStringLiteral("pdf_base64"), pdfBase64},
    };
    // Kept as a named local so that it stays alive in the coroutine frame while the call is
    // suspended.
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("send-intervention-customer-report"), body);
    const FunctionResponse response = co_await std::move(invoking);
    // The function's own error text is preferred; without one the message carries the status, as
    // in "Invio rapportino non riuscito (502).".
    if (response.status >= 400) {
        const QString error = errorEntry(response);
        throw AppException(!error.isEmpty() ? error
                                            : QStringLiteral("Invio rapportino non riuscito (%1).").arg(response.status));
    }
}

QCoro::Task<> InterventionService::notifyTechnicianAssignment(QString interventionId)
{
    const QJsonObject body{{QStringLiteral("intervention_id"), interventionId}};
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("notify-intervention-assignment"), body);
    const FunctionResponse response = co_await std::move(invoking);
    // The answer itself means nothing to the caller; a refusal is only worth a log line.
    if (response.status >= 400) {
        // Thrown like the other refusals; it is the wrapper notifyAssignmentSafely that turns it
        // into the log line.
        const QString error = errorEntry(response);
        throw AppException(!error.isEmpty() ? error
                                            : QStringLiteral("Notifica tecnico non riuscita (%1).").arg(response.status));
    }
}

QCoro::Task<> InterventionService::notifyAdministrationReport(QString interventionId)
{
    const QJsonObject body{{QStringLiteral("intervention_id"), interventionId}};
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("notify-intervention-report"), body);
    const FunctionResponse response = co_await std::move(invoking);
    if (response.status >= 400) {
        const QString error = errorEntry(response);
        throw AppException(!error.isEmpty()
                               ? error
                               : QStringLiteral("Notifica amministrazione non riuscita (%1).").arg(response.status));
    }
    // A call that succeeded may still answer that it sent nothing. A "skipped" status is thrown as
    // a failure so that the reason reaches the log; with no reason given the text ends in
    // "saltata: motivo sconosciuto.".
    if (response.data.isObject()) {
        const QJsonObject answer = response.data.toObject();
        if (answer.value(QStringLiteral("status")).toString() == QLatin1String("skipped")) {
            QString reason = answer.value(QStringLiteral("reason")).toString();
            if (reason.isEmpty())
                reason = QStringLiteral("motivo sconosciuto");
            throw AppException(QStringLiteral("Notifica amministrazione saltata: ") + reason + u'.');
        }
    }
}

QCoro::Task<> InterventionService::notifyCustomerCompletion(QString interventionId)
{
    const QJsonObject body{{QStringLiteral("intervention_id"), interventionId}};
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("notify-intervention-customer-completion"), body);
    const FunctionResponse response = co_await std::move(invoking);
    // Unlike the other notices, this one ignores any error text in the answer and reports the
    // status alone.
    if (response.status >= 400)
        throw AppException(QStringLiteral("Notifica cliente non riuscita (%1).").arg(response.status));
}

QCoro::Task<> InterventionService::notifyAssignmentSafely(QString interventionId)
{
    // The await stands inside the try, because an exception from the task surfaces there and not
    // where the task is created.
    try {
        auto notifying = notifyTechnicianAssignment(interventionId);
        co_await std::move(notifying);
    } catch (const std::exception &error) {
        qCWarning(lcInterventions).noquote() << QStringLiteral("ERRORE NOTIFICA TECNICO: ") + logText(error);
    }
}

QCoro::Task<> InterventionService::notifyReportSafely(QString interventionId)
{
    // A skipped notice is caught here too, since notifyAdministrationReport throws for it as for a
    // refusal.
    try {
        auto notifying = notifyAdministrationReport(interventionId);
        co_await std::move(notifying);
    } catch (const std::exception &error) {
        qCWarning(lcInterventions).noquote() << QStringLiteral("ERRORE NOTIFICA AMMINISTRAZIONE: ") + logText(error);
    }
}

QCoro::Task<> InterventionService::notifyCustomerCompletionSafely(QString interventionId)
{
    // Last step of a completing save; swallowing the exception lets updateIntervention finish
    // normally.
    try {
        auto notifying = notifyCustomerCompletion(interventionId);
        co_await std::move(notifying);
    } catch (const std::exception &error) {
        qCWarning(lcInterventions).noquote() << QStringLiteral("ERRORE NOTIFICA CLIENTE: ") + logText(error);
    }
}
