#pragma once

#include "platform/permission_handler.h"

#include <QObject>

namespace morvane::plugins {

// A desktop asks for no run-time permissions; there is no camera capture in this build.
class PermissionHandlerPlugin final : public QObject, public PermissionHandler
{
    Q_OBJECT
    Q_INTERFACES(PermissionHandler)

public:
    using QObject::QObject;
    Status status(Permission permission) const override
    {
        return permission == Permission::Camera ? Status::Unavailable : Status::Granted;
    }
    QCoro::Task<Status> request(Permission permission) override;
};

} // namespace morvane::plugins
