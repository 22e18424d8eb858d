#pragma once

#include "services/safe/safe_device_store.h"

#include <memory>

class SafeService;

// Account mode's counterpart of the device record: PIN, seed and attempt limits are the backend's
// ("safe-account"); this store only exchanges them and keeps an installation identifier in secure
// storage. A successful unlock sets the service's lease.
class SafeAccountStore final : public SafeDeviceStore
{
public:
    // Over Platform::secureStorage() and Platform::clock().
    explicit SafeAccountStore(std::shared_ptr<SafeService> service);
    SafeAccountStore(std::shared_ptr<SafeService> service, SecureStorage &storage, Clock &clock);

    QCoro::Task<bool> exists() override;
    QCoro::Task<SafeDevice> create(QString pin) override;
    QCoro::Task<SafeDevice> unlock(QString pin) override;
    // The file and the check are not used: the backend keeps the recovery material.
    QCoro::Task<SafeDevice> restore(QString newPin, morvane::safe::Json file, QString code, Check check) override;

    // This installation's identifier for the binding, made on first use and kept.
    QCoro::Task<QString> installation();
    static QString installationName(const QString &binding);

private:
    std::shared_ptr<SafeService> m_service;
};
