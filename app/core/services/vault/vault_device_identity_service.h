#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class SecureStorage;

// This installation's vault identity: one random identifier for every company and user, and
// the device name made from it. Separate from the device credential of the access gate.
class VaultDeviceIdentityService final
{
public:
    // `storage` defaults to Platform::secureStorage().
    explicit VaultDeviceIdentityService(SecureStorage *storage = nullptr);

    // 32 lower-case hexadecimal characters, created and stored on first use (first uses at
    // once share one creation).
    QCoro::Task<QString> getDeviceId();
    // "Windows-" and the identifier's first six characters in upper case.
    QCoro::Task<QString> getDeviceName();

    static QString deviceNameFor(const QString &deviceId);

private:
    SecureStorage *m_storage;
};
