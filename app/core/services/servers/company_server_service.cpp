#include "services/servers/company_server_service.h"

#include "backend_client/backend_client.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

QList<QJsonObject> objectsOf(const QJsonArray &list)
{
    QList<QJsonObject> rows;
    rows.reserve(list.size());
    for (const QJsonValue &row : list)
        rows.append(row.toObject());
    return rows;
}

} // namespace

CompanyServerService::CompanyServerService(BackendClient *client)
    : m_client(client ? *client : BackendClient::instance())
{}

QCoro::Task<QList<CompanyServer>> CompanyServerService::servers(QString companyId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    auto call = m_client.rpc(QStringLiteral("company_server_infrastructure"), params).execute();
    const QJsonValue answer = co_await std::move(call);
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Risposta server non valida."));
    QList<CompanyServer> servers;
    for (const QJsonObject &row : objectsOf(answer.toObject().value(QLatin1String("servers")).toArray()))
        servers.append(CompanyServer::fromMap(row));
    co_return servers;
}

QCoro::Task<QList<ServerActivationCode>> CompanyServerService::pendingCodes(QString companyId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    auto call = m_client.rpc(QStringLiteral("company_pending_server_codes"), params).execute();
    const QJsonValue answer = co_await std::move(call);
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Risposta codici non valida."));
    QList<ServerActivationCode> codes;
    for (const QJsonObject &row : objectsOf(answer.toArray()))
        codes.append(ServerActivationCode::fromMap(row));
    co_return codes;
}

QCoro::Task<std::optional<ServerActivationCode>> CompanyServerService::generateCode(QString companyId, QString name,
                                                                                    int lifetimeMinutes)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(QStringLiteral("p_name"), name);
    params.insert(QStringLiteral("p_lifetime_minutes"), lifetimeMinutes);
    auto call = m_client.rpc(QStringLiteral("company_generate_server_activation_code"), params).execute();
    const QJsonValue answer = co_await std::move(call);
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Risposta codice non valida."));
    if (answer.toArray().isEmpty())
        co_return std::nullopt;
    const ServerActivationCode generated = ServerActivationCode::fromMap(answer.toArray().first().toObject());
    co_return generated;
}

QCoro::Task<bool> CompanyServerService::change(QString procedure, QString companyId, QString key, QString id)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(key, id);
    auto call = m_client.rpc(procedure, params).execute();
    const QJsonValue answer = co_await std::move(call);
    co_return answer.isBool() && answer.toBool();
}

QCoro::Task<bool> CompanyServerService::revokeCode(QString companyId, QString codeId)
{
    return change(QStringLiteral("company_revoke_server_code"), std::move(companyId), QStringLiteral("p_code_id"),
                  std::move(codeId));
}

QCoro::Task<bool> CompanyServerService::disableServer(QString companyId, QString serverId)
{
    return change(QStringLiteral("company_disable_server"), std::move(companyId), QStringLiteral("p_server_id"),
                  std::move(serverId));
}

QCoro::Task<bool> CompanyServerService::deleteServer(QString companyId, QString serverId)
{
    return change(QStringLiteral("company_delete_server"), std::move(companyId), QStringLiteral("p_server_id"),
                  std::move(serverId));
}
