#pragma once

#include "secure_buffer.h"

#include <QString>

#include <array>
#include <cstdint>

// This device's X25519 key pair for one company: the clamped private key, wiped when the pair
// goes, and the public key.
class VaultDeviceKeyPair final
{
public:
    VaultDeviceKeyPair(morvane::safe::SecureBuffer privateKey, const std::array<std::uint8_t, 32> &publicKey)
        : m_privateKey(std::move(privateKey))
        , m_publicKey(publicKey)
    {}

    const morvane::safe::SecureBuffer &privateKey() const { return m_privateKey; }
    const std::array<std::uint8_t, 32> &publicKey() const { return m_publicKey; }
    QString publicKeyBase64() const;

private:
    morvane::safe::SecureBuffer m_privateKey;
    std::array<std::uint8_t, 32> m_publicKey;
};
