// The credential vault's rows as the backend answers them: a code of `vault_entries`, a device of
// `vault_devices` and an envelope of `vault_key_envelopes`, read by the models, then the value and
// the envelope opened with a fixed key as the services open them. The input is one JSON object or
// a list of them.
#include "app_support.h"
#include "fuzz_input.h"

#include "models/devices/vault_device_record.h"
#include "models/vault/vault_entry.h"
#include "models/vault/vault_envelope.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <vector>

namespace {

// The device key and company key the seeds were sealed with.
const std::vector<std::uint8_t> &fixedKey(std::uint8_t fill)
{
    static const std::vector<std::uint8_t> zero(32, 0);
    static const std::vector<std::uint8_t> counting = [] {
        std::vector<std::uint8_t> key(32);
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i);
        return key;
    }();
    return fill == 0 ? zero : counting;
}

template <typename Read> void refusedOnlyAsDocumented(Read &&read)
{
    try {
        read();
    } catch (const VaultAuthenticationFailure &) {
    } catch (const FormatException &) {
    }
}

void readVaultRecordRow(const QJsonObject &row)
{
    refusedOnlyAsDocumented([&] {
        const VaultEntry entry = VaultEntry::fromMap(row);
        fuzz::check(row.value(QStringLiteral("encryption_version")).isDouble() || entry.encryptionVersion() == 1,
                    "a code without a version is version 1");
        const QString value = vault_cipher::openValue(fixedKey(1), entry.encryptedValue(), entry.nonce(), entry.mac());
        // What opened seals and opens again to itself.
        const VaultEncryptedValue sealed = vault_cipher::sealValue(fixedKey(1), value);
        fuzz::check(vault_cipher::openValue(fixedKey(1), sealed.encryptedValue, sealed.nonce, sealed.mac) == value,
                    "an opened value seals and opens to itself");
    });
    refusedOnlyAsDocumented([&] {
        const VaultDeviceRecord device = VaultDeviceRecord::fromMap(row);
        fuzz::check(!device.revokedAt() || !row.value(QStringLiteral("revoked_at")).isNull(),
                    "a revocation time comes from the row");
    });
    refusedOnlyAsDocumented([&] {
        const VaultEnvelope envelope = VaultEnvelope::fromMap(row);
        const VaultDeviceKeyPair device = vault_cipher::keyPairFromSeed(fixedKey(1));
        const morvane::safe::SecureBuffer key =
            vault_cipher::openEnvelope({device.privateKey().data(), device.privateKey().size()}, envelope);
        fuzz::check(key.size() == vault_cipher::kKeySize, "an opened envelope holds a 32-byte key");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(fuzz::bytes(fuzz::text(data, size)), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    if (answer.isObject())
        readVaultRecordRow(answer.object());
    for (const QJsonValue &row : answer.array())
        readVaultRecordRow(row.toObject());
    return 0;
}
