#include "permission_handler_plugin.h"

namespace morvane::plugins {

QCoro::Task<PermissionHandler::Status> PermissionHandlerPlugin::request(Permission permission)
{
    co_return status(permission);
}

} // namespace morvane::plugins
