/*
 * Hands the child to the pass-through container and moves the user's id and the approval callback
 * into the gate.
 */
#include "pages/app_device_access_gate.h"

AppDeviceAccessGate::AppDeviceAccessGate(QString userId, std::function<void()> onApproved, QWidget *child,
                                         QWidget *parent)
    : PassThroughContainer(child, parent)
    , m_userId(std::move(userId))
    , m_onApproved(std::move(onApproved))
{
    setObjectName(QStringLiteral("AppDeviceAccessGate"));
}
