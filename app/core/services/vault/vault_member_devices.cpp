/*
 * Forwards device listing and revocation to the registry and key services, building the service it
 * needs inside each call.
 */
#include "services/vault/vault_member_devices.h"

#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_registry_service.h"

VaultMemberDevices::VaultMemberDevices(BackendClient &client, SecureStorage *storage)
    : m_client(client)
    , m_storage(storage)
{}

QCoro::Task<QList<VaultDeviceRecord>> VaultMemberDevices::getUserDevices(QString companyId, QString userId)
{
    // Lives in this coroutine's frame, so it outlasts the awaited read that runs on it.
    VaultDeviceRegistryService registry(m_client, m_storage);
    auto reading = registry.getUserDevices(companyId, userId);
    const QList<VaultDeviceRecord> devices = co_await std::move(reading);
    co_return devices;
}

QCoro::Task<> VaultMemberDevices::revokeAuthorizedDevice(QString companyId, VaultDeviceRecord device)
{
    VaultCompanyKeyService keys(m_client, m_storage);
    auto revoking = keys.revokeAuthorizedDevice(companyId, device);
    co_await std::move(revoking);
}
