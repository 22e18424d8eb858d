#pragma once

#include "services/configuration/backend_configuration_service.h"

#include <QCoro/QCoroTask>

class BackendClient;

// What the platform's own operators may do, asked of the backend.
class PlatformAccessService final
{
public:
    PlatformAccessService(BackendClient &client, BackendConfigurationService configurationService);

    // True only when the backend says the signed-in user is a platform operator;
    // false without a signed-in user and on any failure.
    QCoro::Task<bool> isDeveloper();

private:
    BackendClient &m_client;
    BackendConfigurationService m_configurationService;
};
