#pragma once

#include "models/devices/vault_device_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// What removing a member asks of the credential vault: the member's vault devices, and the
// revocation of one, which re-keys the company's vault for the devices that remain.
class MemberVaultDevices
{
public:
    virtual ~MemberVaultDevices() = default;

    // The member's devices in the company, newest first.
    virtual QCoro::Task<QList<VaultDeviceRecord>> getUserDevices(QString companyId, QString userId) = 0;
    // Revokes `device` and rotates the company key; fails, revoking nothing, when it cannot.
    virtual QCoro::Task<> revokeAuthorizedDevice(QString companyId, VaultDeviceRecord device) = 0;
};
