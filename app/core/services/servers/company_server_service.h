#pragma once

#include "models/servers/company_server.h"
#include "models/servers/server_activation_code.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// The company's own servers and their one-time activation codes, as the backend's procedures
// answer them; every call names the company. Failures reach the caller.
class CompanyServerService final
{
public:
    // Null: the process-wide client.
    explicit CompanyServerService(BackendClient *client = nullptr);

    // The server rows (none when the answer has no `servers`); FormatException unless a map.
    QCoro::Task<QList<CompanyServer>> servers(QString companyId);
    // The codes still waiting, in the backend's order; FormatException unless a list.
    QCoro::Task<QList<ServerActivationCode>> pendingCodes(QString companyId);
    // A new code valid at most `lifetimeMinutes`: the first element of the answer (its code and
    // expiry), none for an empty list; FormatException unless a list.
    QCoro::Task<std::optional<ServerActivationCode>> generateCode(QString companyId, QString name, int lifetimeMinutes);
    // True only when the backend answers exactly true (false: already used, expired, revoked, gone).
    QCoro::Task<bool> revokeCode(QString companyId, QString codeId);
    QCoro::Task<bool> disableServer(QString companyId, QString serverId);
    QCoro::Task<bool> deleteServer(QString companyId, QString serverId);

private:
    QCoro::Task<bool> change(QString procedure, QString companyId, QString key, QString id);

    BackendClient &m_client;
};
