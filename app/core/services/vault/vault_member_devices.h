#pragma once

#include "services/permissions/member_vault_devices.h"

class BackendClient;
class SecureStorage;

// Removing a member through the vault's own registry and key services: the member's devices,
// and a revocation that re-keys the company's vault.
class VaultMemberDevices final : public MemberVaultDevices
{
public:
    // `storage` defaults to Platform::secureStorage().
    explicit VaultMemberDevices(BackendClient &client, SecureStorage *storage = nullptr);

    QCoro::Task<QList<VaultDeviceRecord>> getUserDevices(QString companyId, QString userId) override;
    QCoro::Task<> revokeAuthorizedDevice(QString companyId, VaultDeviceRecord device) override;

private:
    BackendClient &m_client;
    SecureStorage *m_storage;
};
