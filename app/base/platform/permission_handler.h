#pragma once

#include <QObject>

#include <QCoroTask>

// Run-time permissions for the device features the application asks for.
class PermissionHandler
{
public:
    enum class Permission { Camera, Notifications, Storage };
    enum class Status { Granted, Denied, PermanentlyDenied, Unavailable };

    virtual ~PermissionHandler() = default;

    virtual Status status(Permission permission) const = 0;
    virtual QCoro::Task<Status> request(Permission permission) = 0;
};

#define Morvane_PermissionHandler_iid "com.morvane.platform.PermissionHandler/1"
Q_DECLARE_INTERFACE(PermissionHandler, Morvane_PermissionHandler_iid)
