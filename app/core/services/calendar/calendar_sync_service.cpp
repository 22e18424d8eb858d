/*
 * Reads calendar entries and conflicts, writes them through database functions and starts a
 * synchronisation, whose answer it turns into a message for the user. Appointments are read in
 * pages and then filtered by keptAppointments, while conflicts come in one capped read.
 * synchronize() passes status and body unchecked to syncMessage, which decides between failure and
 * the fitting text. The two static methods work on their arguments alone, so they need no client.
 */
#include "services/calendar/calendar_sync_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "backend_client/read_paged.h"
#include "models/common/models_of.h"
#include "utils/app_exception.h"

#include <cmath>

namespace {

[[noreturn]] void syncFailed()
{
    throw StateException(QStringLiteral("sync_failed"));
}

// A count of the answer: missing or null is 0, anything but a number fails the call.
double count(const QJsonObject &answer, const QString &key)
{
    const QJsonValue value = answer.value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    // A number in quotes, such as "3", is a JSON string and fails here instead of counting as 0.
    if (!value.isDouble())
        syncFailed();
    return value.toDouble();
}

QString number(double value)
{
    // Whole values print as plain integers, 12.0 as "12", and 2.5 falls through to the general
    // format. The bound keeps the cast within qint64 and also sends infinity past it; NaN fails
    // the first comparison.
    if (std::trunc(value) == value && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

} // namespace

CalendarSyncService::CalendarSyncService()
    : CalendarSyncService(BackendClient::instance())
{}

CalendarSyncService::CalendarSyncService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<QJsonObject>> CalendarSyncService::appointments(QString companyId)
{
    BackendClient *client = &m_client;
    PostgrestBuilder query = client->from(QStringLiteral("calendar_entries"))
                                 .select(QStringLiteral("*"))
                                 .eq(QStringLiteral("company_id"), companyId)
                                 .eq(QStringLiteral("source"), QStringLiteral("appointment"))
                                 .order(QStringLiteral("id"), Order::Descending, Nulls::Last);
    auto reading = readPaged(std::move(query), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    // Deleted entries are dropped only after every page is in, so the filter cannot disturb the
    // paging.
    co_return keptAppointments(rows);
}

QList<QJsonObject> CalendarSyncService::keptAppointments(const QList<QJsonObject> &rows)
{
    QList<QJsonObject> kept;
    kept.reserve(rows.size());
    for (const QJsonObject &row : rows) {
        const QJsonValue event = row.value(QLatin1String("event"));
        // A missing, null or array event fails the whole list, including the rows already kept.
        if (!event.isObject())
            throw FormatException(QStringLiteral("Appuntamento senza dati dell'evento."));
        // Only a JSON true hides the row; a missing flag, the text "true" or the number 1 leaves
        // it in the list.
        const QJsonValue deleted = event.toObject().value(QLatin1String("deleted"));
        if (deleted.isBool() && deleted.toBool())
            continue;
        kept.append(row);
    }
    return kept;
}

QCoro::Task<QString> CalendarSyncService::synchronize(QString companyId)
{
    FunctionsClient functions = m_client.functions();
    const QString name = QStringLiteral("calendar-sync");
    QJsonObject body;
    body.insert(QStringLiteral("companyId"), companyId);
    auto call = functions.invoke(name, body);
    const FunctionResponse response = co_await std::move(call);
    co_return syncMessage(response.status, response.data);
}

QCoro::Task<> CalendarSyncService::saveEntry(QString companyId, QString id, QJsonValue revision, QJsonObject event)
{
    // An empty id means a new entry: id and revision both go out as null, and a revision passed
    // along with it is ignored.
    QJsonObject params{{QStringLiteral("p_company_id"), companyId},
                       {QStringLiteral("p_id"), id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id)},
                       {QStringLiteral("p_revision"), id.isEmpty() ? QJsonValue(QJsonValue::Null) : revision},
                       {QStringLiteral("p_event"), event}};
    auto calling = m_client.rpc(QStringLiteral("calendar_entry_save"), params).execute();
    co_await std::move(calling);
}

QCoro::Task<QList<CalendarConflict>> CalendarSyncService::conflicts(QString companyId)
{
    // With newest first, the limit cuts off the oldest conflicts: of 1200, the last 200 are not
    // returned.
    auto reading = m_client.from(QStringLiteral("calendar_conflicts"))
                       .select(QStringLiteral("*, calendar_entries(event, revision, source)"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                       .limit(kConflictLimit)
                       .rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<CalendarConflict>(rows);
}

QCoro::Task<> CalendarSyncService::resolveConflict(QString conflictId, QJsonValue revision, QString choice)
{
    // The revision stays a JSON value, so it is sent back in the type it was read in.
    QJsonObject params{{QStringLiteral("p_id"), conflictId},
                       {QStringLiteral("p_revision"), revision},
                       {QStringLiteral("p_choice"), choice}};
    auto calling = m_client.rpc(QStringLiteral("calendar_conflict_resolve"), params).execute();
    co_await std::move(calling);
}

QString CalendarSyncService::syncMessage(int status, const QJsonValue &answer)
{
    if (!answer.isObject())
        syncFailed();
    const QJsonObject object = answer.toObject();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (status != 200 || !(error.isUndefined() || error.isNull()))
        syncFailed();
    // Both counts are read before pending is tested, so a malformed count fails the call even
    // while work is still pending.
    const QJsonValue pending = object.value(QLatin1String("pending"));
    const double conflicts = count(object, QStringLiteral("conflicts"));
    const double skipped = count(object, QStringLiteral("skipped"));
    if (pending.isBool() && pending.toBool())
        return QStringLiteral("Sincronizzazione avviata. Le operazioni rimanenti proseguiranno al prossimo ciclo.");
    // The first matching case wins, and the order sets what the user hears of:
    // {"conflicts":2,"skipped":5} gives the conflict text and does not mention the 5 skipped
    // events.
    if (conflicts > 0)
        return QStringLiteral(
            "Sincronizzazione eseguita. Alcune modifiche richiedono una scelta nella sezione Conflitti.");
    // {"skipped":3} alone gives "Sincronizzazione completata. 3 eventi ricorrenti" and the rest of
    // the sentence.
    if (skipped > 0)
        return QStringLiteral("Sincronizzazione completata. ") + number(skipped)
               + QStringLiteral(
                   " eventi ricorrenti, riunioni o eventi non supportati restano gestiti nel calendario di "
                   "origine.");
    return QStringLiteral("Sincronizzazione completata.");
}
