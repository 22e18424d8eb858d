#pragma once

#include "models/devices/vault_device_record.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;
class SecureStorage;

// The company's vault device rows: lists, this device's row, its registration and approval.
// Revocation is the key rotation's (VaultCompanyKeyService).
class VaultDeviceRegistryService final
{
public:
    static constexpr int kPageSize = 1000;

    // `storage` defaults to Platform::secureStorage().
    explicit VaultDeviceRegistryService(BackendClient &client, SecureStorage *storage = nullptr);

    // Every row of the company (revoked ones too), newest first.
    QCoro::Task<QList<VaultDeviceRecord>> getCompanyDevices(QString companyId);
    // The user's rows in the company, newest first.
    QCoro::Task<QList<VaultDeviceRecord>> getUserDevices(QString companyId, QString userId);
    // The signed-in user's newest row of this name (a revoked then re-registered device has two).
    QCoro::Task<std::optional<VaultDeviceRecord>> getCurrentDevice(QString companyId, QString deviceName);
    // This device's row, by its local public key first, else by name.
    QCoro::Task<std::optional<VaultDeviceRecord>> resolveCurrentDevice(QString companyId, QString deviceName);
    // This device's live row, registering a pending one (and the key pair) when there is none.
    QCoro::Task<VaultDeviceRecord> registerCurrentDevice(QString companyId, QString deviceName);
    // Marks the row approved; fails when the backend changed no row.
    QCoro::Task<> approveDevice(QString companyId, QString deviceId);

private:
    BackendClient &m_client;
    SecureStorage *m_storage;
};
