/*
 * Keeps one key pair per company and user in secure storage as two separate text entries, and
 * hands it out as a pair, as the public text alone or as a yes or no. All of it rests on
 * readPair(): a pair counts as present when both entries hold text. Only getOrCreateKeyPair(), and
 * getPublicKeyBase64() through it, may write; the other methods just read. Whole pairs pass
 * through rebuild(), which checks that the two texts belong together.
 */
#include "services/vault/vault_device_key_service.h"

#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_storage_names.h"
#include "services/vault/vault_storage_once.h"

#include "safe_crypto.h"

#include <QByteArray>

using morvane::safe::SecureBuffer;

namespace {

struct StoredPair
{
    std::optional<QString> privateKey;
    std::optional<QString> publicKey;
    // An entry that is there but empty counts as missing, so both absent and blank entries lead to
    // a new pair or to "none".
    bool complete() const { return privateKey && !privateKey->isEmpty() && publicKey && !publicKey->isEmpty(); }
};

QCoro::Task<StoredPair> readPair(SecureStorage *storage, QString companyId, QString userId)
{
    StoredPair pair;
    auto readingPrivate = storage->read(vault_storage::privateKey(companyId, userId));
    pair.privateKey = co_await std::move(readingPrivate);
    auto readingPublic = storage->read(vault_storage::publicKey(companyId, userId));
    pair.publicKey = co_await std::move(readingPublic);
    co_return pair;
}

// The stored texts as a pair: the public key must be the private key's.
VaultDeviceKeyPair rebuild(const QString &privateText, const QString &publicText)
{
    const QString failure = vault_texts::malformedStoredKey();
    const SecureBuffer seed = vault_cipher::decodeKey(privateText, vault_cipher::kKeySize, failure);
    // The public key is derived again from the stored private key and compared as text, so an
    // entry altered or mixed up with another pair fails here instead of yielding a pair whose
    // halves disagree.
    VaultDeviceKeyPair pair = vault_cipher::keyPairFromSeed({seed.data(), seed.size()});
    if (pair.publicKeyBase64() != publicText)
        throw FormatException(failure);
    return pair;
}

// Gives the texts as private, then public; getOrCreateKeyPair() takes them by that position. A
// complete pair is returned without being checked here, since rebuild() does that for stored and
// new texts alike.
QCoro::Task<QStringList> readOrCreatePair(SecureStorage *storage, QString companyId, QString userId)
{
    auto reading = readPair(storage, companyId, userId);
    const StoredPair stored = co_await std::move(reading);
    if (stored.complete())
        co_return QStringList{*stored.privateKey, *stored.publicKey};
    const SecureBuffer seed = vault_cipher::randomKey();
    const VaultDeviceKeyPair pair = vault_cipher::keyPairFromSeed({seed.data(), seed.size()});
    // The stored text is the pair's own private key, not the random seed. rebuild() feeds it in as
    // a seed again, which works because clamping an already clamped X25519 key changes nothing.
    const QString privateText = vault_cipher::encode({pair.privateKey().data(), pair.privateKey().size()});
    const QString publicText = pair.publicKeyBase64();
    // The entries are written one after the other. If the second write fails on storage that held
    // neither, the private entry stands alone, complete() is false and the next call makes a fresh
    // pair.
    auto writingPrivate = storage->write(vault_storage::privateKey(companyId, userId), privateText);
    co_await std::move(writingPrivate);
    auto writingPublic = storage->write(vault_storage::publicKey(companyId, userId), publicText);
    co_await std::move(writingPublic);
    co_return QStringList{privateText, publicText};
}

} // namespace

VaultDeviceKeyService::VaultDeviceKeyService(SecureStorage *storage)
    : m_storage(storage ? storage : &Platform::secureStorage())
{}

QCoro::Task<VaultDeviceKeyPair> VaultDeviceKeyService::getOrCreateKeyPair(QString companyId, QString userId)
{
    SecureStorage *storage = m_storage;
    // Calls are shared under the private entry's name, so two first uses for the same company and
    // user do not each draw a key and overwrite the other's. The lambda copies the storage pointer
    // and ids rather than capturing this.
    auto sharing =
        VaultStorageOnce::share(storage, vault_storage::privateKey(companyId, userId),
                                [storage, companyId, userId] { return readOrCreatePair(storage, companyId, userId); });
    const QStringList texts = co_await std::move(sharing);
    co_return rebuild(texts.value(0), texts.value(1));
}

QCoro::Task<std::optional<VaultDeviceKeyPair>> VaultDeviceKeyService::getExistingKeyPair(QString companyId,
                                                                                         QString userId)
{
    auto reading = readPair(m_storage, companyId, userId);
    const StoredPair stored = co_await std::move(reading);
    if (!stored.complete())
        co_return std::nullopt;
    co_return rebuild(*stored.privateKey, *stored.publicKey);
}

QCoro::Task<QString> VaultDeviceKeyService::getPublicKeyBase64(QString companyId, QString userId)
{
    auto getting = getOrCreateKeyPair(companyId, userId);
    const VaultDeviceKeyPair pair = co_await std::move(getting);
    co_return pair.publicKeyBase64();
}

QCoro::Task<bool> VaultDeviceKeyService::hasLocalKeyPair(QString companyId, QString userId)
{
    // Presence only: texts that rebuild() would reject still give true here.
    auto reading = readPair(m_storage, companyId, userId);
    const StoredPair stored = co_await std::move(reading);
    co_return stored.complete();
}

QCoro::Task<std::optional<QString>> VaultDeviceKeyService::getExistingPublicKeyBase64(QString companyId, QString userId)
{
    auto reading = readPair(m_storage, companyId, userId);
    const StoredPair stored = co_await std::move(reading);
    if (!stored.complete())
        co_return std::nullopt;
    // The text goes out as stored, without the check against the private key that
    // getExistingKeyPair() makes.
    co_return stored.publicKey;
}

QString VaultDeviceKeyService::keyFingerprint(const QString &publicKeyBase64)
{
    // Surrounding blanks are dropped, then decoding is strict: one character outside the base64
    // alphabet makes the result empty instead of a fingerprint of the part that could be read.
    const auto decoded =
        QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    const QByteArray &key = decoded.decoded;
    return QString::fromStdString(morvane::safe::crypto::keyFingerprint(
        std::span(reinterpret_cast<const std::uint8_t *>(key.constData()), static_cast<std::size_t>(key.size()))));
}
