#pragma once

#include "safe_key_pair.h"

#include <QString>

#include <memory>

// The unlocked safe identity of this installation: its device identifier and X25519 key pair.
// Lives only in memory while the safe is open; the key pair wipes itself with the last copy.
class SafeDevice final
{
public:
    SafeDevice(QString deviceId, morvane::safe::SafeKeyPair keyPair)
        : m_deviceId(std::move(deviceId))
        , m_keyPair(std::make_shared<const morvane::safe::SafeKeyPair>(std::move(keyPair)))
    {}

    const QString &deviceId() const { return m_deviceId; }
    const morvane::safe::SafeKeyPair &keyPair() const { return *m_keyPair; }

private:
    QString m_deviceId;
    std::shared_ptr<const morvane::safe::SafeKeyPair> m_keyPair;
};
