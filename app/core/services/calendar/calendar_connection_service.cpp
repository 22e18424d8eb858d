/*
 * Reads a company's calendar connections from their table and sends changes to the backend, some
 * as database functions through rpc, others as HTTP functions through FunctionsClient. The two
 * function calls check the form of the answer and replace a bad one with a StateException carrying
 * a fixed code. The rpc methods return nothing, so an exception from the client is their only sign
 * of failure. availability() is the oauth() call with an undefined request id.
 */
#include "services/calendar/calendar_connection_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "utils/app_exception.h"

CalendarConnectionService::CalendarConnectionService()
    : CalendarConnectionService(BackendClient::instance())
{}

// Only a reference is kept, so the client must outlive the service and the tasks it has started.
CalendarConnectionService::CalendarConnectionService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<CalendarConnection>> CalendarConnectionService::connections(QString companyId)
{
    auto reading = m_client.from(QStringLiteral("calendar_connections"))
                       .select(QStringLiteral("*"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                       .rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<CalendarConnection> connections;
    connections.reserve(rows.size());
    for (const QJsonObject &row : rows)
        connections.append(CalendarConnection::fromMap(row));
    co_return connections;
}

QCoro::Task<QJsonObject> CalendarConnectionService::availability(QString companyId)
{
    // Undefined is the marker oauth() tests for. A null request id would not do, since it would
    // still add provider and requestId to the body.
    auto asking = oauth(QStringLiteral("availability"), companyId, QString(), QJsonValue(QJsonValue::Undefined));
    QJsonObject answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<QJsonObject> CalendarConnectionService::connectCalDav(QString action, QString companyId, QString provider,
                                                                  QString server, QString username, QString password,
                                                                  QJsonValue calendarId)
{
    // QJsonObject drops a key whose value is Undefined, so an undefined calendarId leaves the key
    // out of the body, while a null one is sent as null.
    const QJsonObject body{{QStringLiteral("action"), action},        {QStringLiteral("companyId"), companyId},
                           {QStringLiteral("provider"), provider},    {QStringLiteral("server"), server},
                           {QStringLiteral("username"), username},    {QStringLiteral("password"), password},
                           {QStringLiteral("calendarId"), calendarId}};
    FunctionsClient functions = m_client.functions();
    auto call = functions.invoke(QStringLiteral("calendar-connect"), body);
    const FunctionResponse response = co_await std::move(call);
    // toObject() on an answer that is not an object gives an empty one, so error is then merely
    // undefined; the isObject() test below catches that case.
    const QJsonValue error = response.data.toObject().value(QLatin1String("error"));
    // Only status 200 passes, so 202 fails too. An "error" of null counts as none, but any other
    // value fails the call, even an empty string or false.
    if (response.status != 200 || !response.data.isObject() || !(error.isUndefined() || error.isNull()))
        throw StateException(QStringLiteral("calendar_connect_failed"));
    co_return response.data.toObject();
}

QCoro::Task<> CalendarConnectionService::setSyncEnabled(QString connectionId, bool enabled)
{
    // PostgREST matches these keys to the database function's argument names, so they must change
    // together with it.
    QJsonObject params{{QStringLiteral("p_connection_id"), connectionId}, {QStringLiteral("p_enabled"), enabled}};
    auto calling = m_client.rpc(QStringLiteral("calendar_sync_toggle"), params).execute();
    co_await std::move(calling);
}

QCoro::Task<> CalendarConnectionService::disconnect(QString connectionId)
{
    QJsonObject params{{QStringLiteral("p_connection_id"), connectionId}};
    auto calling = m_client.rpc(QStringLiteral("calendar_disconnect"), params).execute();
    co_await std::move(calling);
}

QCoro::Task<QJsonObject> CalendarConnectionService::oauth(QString action, QString companyId, QString provider,
                                                          QJsonValue requestId)
{
    QJsonObject body{{QStringLiteral("action"), action}, {QStringLiteral("companyId"), companyId}};
    // "availability" names no provider and no request.
    if (!requestId.isUndefined()) {
        // Both keys go in or stay out together: an empty provider is still sent whenever a request
        // id, even null, is given.
        body.insert(QStringLiteral("provider"), provider);
        body.insert(QStringLiteral("requestId"), requestId);
    }
    FunctionsClient functions = m_client.functions();
    auto call = functions.invoke(QStringLiteral("calendar-oauth"), body);
    const FunctionResponse response = co_await std::move(call);
    // Unlike connectCalDav, this does not look at "error": a successful answer such as
    // {"error":"x"} is returned, and the caller has to read it.
    if (!response.isSuccess() || !response.data.isObject())
        throw StateException(QStringLiteral("calendar_oauth_failed"));
    co_return response.data.toObject();
}

QCoro::Task<> CalendarConnectionService::finishOAuth(QJsonValue requestId, QJsonValue calendarId)
{
    // Both ids stay JSON values, so they go back in the type they came in. An undefined one would
    // drop its argument from the call.
    QJsonObject params{{QStringLiteral("p_request_id"), requestId}, {QStringLiteral("p_calendar_id"), calendarId}};
    auto calling = m_client.rpc(QStringLiteral("calendar_oauth_finish"), params).execute();
    co_await std::move(calling);
}
