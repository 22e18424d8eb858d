#pragma once

#include "models/platform/developer_client_diagnostics.h"
#include "models/platform/developer_platform_diagnostics.h"
#include "models/platform/developer_platform_log.h"
#include "models/platform/developer_support_scope_data.h"
#include "models/servers/server_node.h"
#include "models/support/support_access_request.h"
#include "services/configuration/backend_configuration_service.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class BackendClient;

// What the platform's own operators may do, asked of the backend; the backend decides what they
// see. Holds no state of its own, so its calls may run side by side.
class PlatformAccessService final
{
public:
    PlatformAccessService(BackendClient &client, BackendConfigurationService configurationService);

    // True only when the backend says the signed-in user is a platform operator;
    // false without a signed-in user and on any failure.
    QCoro::Task<bool> isDeveloper();

    // The other operations pass the backend's failure, or a malformed answer's, to the caller.
    QCoro::Task<QList<DeveloperPlatformLog>> loadPlatformLogs();
    QCoro::Task<DeveloperPlatformDiagnostics> loadPlatformDiagnostics();
    // Never fails: an unreadable configuration is reported in the result.
    QCoro::Task<DeveloperClientDiagnostics> loadClientDiagnostics();
    QCoro::Task<QList<SupportAccessRequest>> loadSupportRequests();
    QCoro::Task<> acceptRequest(QString requestId);
    QCoro::Task<> revokeAccess(QString requestId);
    QCoro::Task<DeveloperSupportScopeData> loadSupportScopeData(QString requestId, QString scope);
    QCoro::Task<> writePlatformLog(QJsonObject metadata, QString supportRequestId);
    // A request's diagnostics: a map answer as it is, any other as {"result": answer}.
    QCoro::Task<QJsonObject> loadSupportDiagnostics(QString requestId);

    // Every company's registered servers, in the backend's order; not a list of maps fails.
    QCoro::Task<QList<ServerNode>> loadServerNodes();
    // Marks the server disabled now; a row the backend did not change fails.
    QCoro::Task<> disableServer(QString serverId);
    QCoro::Task<> deleteServer(QString companyId, QString serverId);

private:
    QCoro::Task<QJsonValue> call(QString name, QJsonObject params);
    QCoro::Task<QList<QJsonObject>> callForList(QString name, QJsonObject params);
    QCoro::Task<QJsonObject> callForMap(QString name, QJsonObject params);

    BackendClient &m_client;
    BackendConfigurationService m_configurationService;
};
