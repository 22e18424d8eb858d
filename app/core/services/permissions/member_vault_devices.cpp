/*
 * A vault side without devices: listing gives an empty list, and revoking always fails.
 */
#include "services/permissions/member_vault_devices.h"

#include "utils/app_exception.h"

QCoro::Task<QList<VaultDeviceRecord>> NoMemberVaultDevices::getUserDevices(QString, QString)
{
    co_return QList<VaultDeviceRecord>();
}

QCoro::Task<> NoMemberVaultDevices::revokeAuthorizedDevice(QString, VaultDeviceRecord)
{
    throw AppException(QStringLiteral("Vault non autorizzato su questo dispositivo."));
    // Never reached, but it makes this a coroutine, so the exception surfaces at the await.
    co_return;
}
