/*
 * Serves the platform operator's tools. Most methods pack their arguments into JSON and go through
 * call(), directly or by way of callForList and callForMap, which check the shape of the answer
 * before models are built from it. Errors normally travel to the caller; only the operator check
 * and the client diagnostics turn an exception into a result. disableServer is the exception in
 * the other direction: it updates a table row itself and checks that a row came back.
 */
#include "services/platform/platform_access_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "services/log.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QUrl>

#include <exception>

PlatformAccessService::PlatformAccessService(BackendClient &client, BackendConfigurationService configurationService)
    : m_client(client)
    , m_configurationService(configurationService)
{}

QCoro::Task<bool> PlatformAccessService::isDeveloper()
{
    const std::optional<User> user = m_client.currentUser();
    // Without a signed-in user the answer is no, and no request is sent.
    if (!user)
        co_return false;
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_user_id"), user->id);
        auto calling = call(QStringLiteral("is_platform_developer"), params);
        const QJsonValue answer = co_await std::move(calling);
        // Only the JSON boolean true counts; null, the text "true" or an object gives false.
        co_return answer.isBool() && answer.toBool();
    } catch (const std::exception &error) {
        // An operator whose check fails sees the member's home; never the other way round.
        qCWarning(lcDevices).noquote() << "platform operator check failed:" << logText(error);
        co_return false;
    }
}

// The single way to a backend procedure in this class. It neither checks the answer nor catches
// anything, so each caller decides which shapes it accepts.
QCoro::Task<QJsonValue> PlatformAccessService::call(QString name, QJsonObject params)
{
    auto executing = m_client.rpc(name, params).execute();
    QJsonValue answer = co_await std::move(executing);
    co_return answer;
}

QCoro::Task<QList<QJsonObject>> PlatformAccessService::callForList(QString name, QJsonObject params)
{
    auto calling = call(name, params);
    const QJsonValue answer = co_await std::move(calling);
    QList<QJsonObject> rows;
    // No answer counts as an empty list, while any other non-array throws: null gives no rows, but
    // an empty object is an error.
    if (answer.isNull() || answer.isUndefined())
        co_return rows;
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Risposta non valida da ") + name);
    for (const QJsonValue &element : answer.toArray()) {
        // One bad element fails the whole list. The procedure's name in the message tells which
        // answer was malformed, as all list reads share this code.
        if (!element.isObject())
            throw FormatException(QStringLiteral("Risposta non valida da ") + name);
        rows.append(element.toObject());
    }
    co_return rows;
}

QCoro::Task<QJsonObject> PlatformAccessService::callForMap(QString name, QJsonObject params)
{
    auto calling = call(name, params);
    const QJsonValue answer = co_await std::move(calling);
    // Stricter than callForList: null throws here too, because there is no neutral object to
    // return in its place.
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Risposta non valida da ") + name);
    QJsonObject map = answer.toObject();
    co_return map;
}

QCoro::Task<QList<DeveloperPlatformLog>> PlatformAccessService::loadPlatformLogs()
{
    QJsonObject params;
    // Asks for up to 100 entries in a single read; no further page is requested.
    params.insert(QStringLiteral("p_limit"), 100);
    auto reading = callForList(QStringLiteral("developer_platform_logs"), params);
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<DeveloperPlatformLog> logs;
    logs.reserve(rows.size());
    for (const QJsonObject &row : rows)
        logs.append(DeveloperPlatformLog::fromMap(row));
    co_return logs;
}

QCoro::Task<DeveloperPlatformDiagnostics> PlatformAccessService::loadPlatformDiagnostics()
{
    auto reading = callForMap(QStringLiteral("developer_platform_diagnostics"), QJsonObject());
    const QJsonObject answer = co_await std::move(reading);
    co_return DeveloperPlatformDiagnostics::fromMap(answer);
}

// Describes this client rather than the platform: the session it holds and the backend it is
// configured for. No backend procedure is called, and an unreadable configuration still yields a
// report with the session part filled in.
QCoro::Task<DeveloperClientDiagnostics> PlatformAccessService::loadClientDiagnostics()
{
    DeveloperClientDiagnostics diagnostics;
    const std::optional<Session> session = m_client.currentSession();
    diagnostics.sessionPresent = session.has_value();
    // The expiry is copied for display only, in local time. It is not compared with the clock, so
    // sessionPresent says that a session is held, not that it is still valid.
    if (session && session->expiresAt.isValid())
        diagnostics.sessionExpiry = session->expiresAt.toLocalTime();
    try {
        auto loading = m_configurationService.load();
        const BackendConfiguration configuration = co_await std::move(loading);
        const QUrl url(configuration.url(), QUrl::StrictMode);
        // Falls back to the configured text when no host can be read from it: "myserver" alone
        // parses as a path with an empty host, so it is shown as written.
        diagnostics.backendHost = url.isValid() && !url.host().isEmpty() ? url.host() : configuration.url();
        diagnostics.backendLabel = configuration.displayName();
        diagnostics.configurationAvailable = true;
    } catch (const std::exception &error) {
        qCWarning(lcDevices).noquote() << "backend configuration unreadable:" << logText(error);
        diagnostics.configurationAvailable = false;
        // The exception may come after the host was set, so it is cleared to keep the report from
        // mixing a host with the unavailable label.
        diagnostics.backendHost.clear();
        diagnostics.backendLabel = QStringLiteral("Configurazione non disponibile");
    }
    co_return diagnostics;
}

QCoro::Task<QList<SupportAccessRequest>> PlatformAccessService::loadSupportRequests()
{
    // Because callForList accepts null, having no requests at all is an empty list and not an
    // error.
    auto reading = callForList(QStringLiteral("developer_support_requests"), QJsonObject());
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<SupportAccessRequest> requests;
    requests.reserve(rows.size());
    for (const QJsonObject &row : rows)
        requests.append(SupportAccessRequest::fromMap(row));
    co_return requests;
}

QCoro::Task<> PlatformAccessService::acceptRequest(QString requestId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_request_id"), requestId);
    // The procedure's answer is dropped; success means only that the call did not throw.
    // revokeAccess and deleteServer work the same way.
    auto calling = call(QStringLiteral("developer_activate_support_access"), params);
    co_await std::move(calling);
}

QCoro::Task<> PlatformAccessService::revokeAccess(QString requestId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_request_id"), requestId);
    auto calling = call(QStringLiteral("developer_revoke_support_access"), params);
    co_await std::move(calling);
}

QCoro::Task<DeveloperSupportScopeData> PlatformAccessService::loadSupportScopeData(QString requestId, QString scope)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_request_id"), requestId);
    params.insert(QStringLiteral("p_scope"), scope);
    // Always the first page: at most 50 rows from offset 0, whatever the scope.
    params.insert(QStringLiteral("p_limit"), 50);
    params.insert(QStringLiteral("p_offset"), 0);
    auto reading = callForMap(QStringLiteral("developer_support_scope_data"), params);
    const QJsonObject answer = co_await std::move(reading);
    co_return DeveloperSupportScopeData::fromMap(answer);
}

// Event type, severity, source and message are fixed, so this logs just one kind of event, the
// opening of a support session. The caller supplies only the metadata and the request it belongs
// to.
QCoro::Task<> PlatformAccessService::writePlatformLog(QJsonObject metadata, QString supportRequestId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_event_type"), QStringLiteral("support_session_opened"));
    params.insert(QStringLiteral("p_severity"), QStringLiteral("info"));
    params.insert(QStringLiteral("p_source"), QStringLiteral("developer_support"));
    params.insert(QStringLiteral("p_message"), QStringLiteral("Sessione assistenza aperta dal Developer."));
    params.insert(QStringLiteral("p_metadata"), metadata);
    // An empty id is sent as null, so an entry without a request does not carry an empty text as
    // its id.
    params.insert(QStringLiteral("p_support_request_id"),
                  supportRequestId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(supportRequestId));
    auto calling = call(QStringLiteral("developer_write_platform_log"), params);
    co_await std::move(calling);
}

QCoro::Task<QJsonObject> PlatformAccessService::loadSupportDiagnostics(QString requestId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_request_id"), requestId);
    auto calling = call(QStringLiteral("developer_support_diagnostics"), params);
    const QJsonValue answer = co_await std::move(calling);
    if (answer.isObject())
        co_return answer.toObject();
    // A list, a text or null is wrapped so that the caller gets an object in every case: [1,2]
    // becomes {"result":[1,2]}. An undefined answer leaves the object empty, since inserting
    // undefined adds no key.
    QJsonObject wrapped;
    wrapped.insert(QStringLiteral("result"), answer);
    co_return wrapped;
}

QCoro::Task<QList<ServerNode>> PlatformAccessService::loadServerNodes()
{
    auto calling = call(QStringLiteral("developer_server_nodes"), {});
    const QJsonValue answer = co_await std::move(calling);
    // Uses call() directly instead of callForList, so a null answer is an error here and not an
    // empty list.
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Elenco Server non valido."));
    QList<ServerNode> nodes;
    for (const QJsonValue &row : answer.toArray()) {
        if (!row.isObject())
            throw FormatException(QStringLiteral("Elenco Server non valido."));
        nodes.append(ServerNode::fromMap(row.toObject()));
    }
    co_return nodes;
}

QCoro::Task<> PlatformAccessService::disableServer(QString serverId)
{
    // Converted to UTC first, so the ISO text ends in "Z" and does not depend on this machine's
    // time zone.
    const QString now = m_client.now().toUTC().toString(Qt::ISODateWithMs);
    // Status and time go in one update, so a server is never marked disabled without its
    // disabled_at. Selecting the id makes the backend return the rows it changed, which the check
    // below relies on.
    const auto query = m_client.from(QStringLiteral("server_nodes"))
                           .update(QJsonObject{{QStringLiteral("status"), QStringLiteral("disabled")},
                                               {QStringLiteral("disabled_at"), now}})
                           .eq(QStringLiteral("id"), serverId)
                           .select(QStringLiteral("id"));
    auto updating = query.rows();
    // A row the backend did not change is a failure, not a silent success.
    if ((co_await std::move(updating)).isEmpty())
        throw StateException(QStringLiteral("Server non trovato o non modificabile."));
}

QCoro::Task<> PlatformAccessService::deleteServer(QString companyId, QString serverId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(QStringLiteral("p_server_id"), serverId);
    // No changed row is checked here, unlike in disableServer: an error raised by the procedure is
    // the only sign of failure.
    auto calling = call(QStringLiteral("developer_delete_server"), params);
    co_await std::move(calling);
}
