/*
 * Keeps one random identifier in secure storage and derives the device name from it. getDeviceId
 * first tries a plain read and enters VaultStorageOnce only when nothing usable is stored; the
 * shared job then reads again before it creates and writes.
 */
#include "services/vault/vault_device_identity_service.h"

#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_storage_names.h"
#include "services/vault/vault_storage_once.h"

#include <QByteArray>

namespace {

QCoro::Task<QStringList> readOrCreateId(SecureStorage *storage)
{
    const QString name = vault_storage::installationId();
    auto reading = storage->read(name);
    const std::optional<QString> stored = co_await std::move(reading);
    // An identifier may have been stored since getDeviceId looked; creating another would
    // overwrite it and change the device name. An empty string counts as missing.
    if (stored && !stored->isEmpty())
        co_return QStringList{*stored};
    const morvane::safe::SecureBuffer bytes = vault_cipher::randomBytes(16);
    // Two hex digits per byte: 16 bytes give 32 characters.
    const QString id = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex());
    auto writing = storage->write(name, id);
    co_await std::move(writing);
    co_return QStringList{id};
}

} // namespace

VaultDeviceIdentityService::VaultDeviceIdentityService(SecureStorage *storage)
    : m_storage(storage ? storage : &Platform::secureStorage())
{}

QString VaultDeviceIdentityService::deviceNameFor(const QString &deviceId)
{
    // An identifier starting "a1b2c3d4" gives "Windows-A1B2C3".
    return QStringLiteral("Windows-") + deviceId.left(6).toUpper();
}

QCoro::Task<QString> VaultDeviceIdentityService::getDeviceId()
{
    // The lambda captures this local pointer instead of `this`, so the shared job does not depend
    // on this object's lifetime.
    SecureStorage *storage = m_storage;
    auto reading = storage->read(vault_storage::installationId());
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored && !stored->isEmpty())
        co_return *stored;
    auto sharing = VaultStorageOnce::share(storage, vault_storage::installationId(),
                                           [storage] { return readOrCreateId(storage); });
    const QStringList created = co_await std::move(sharing);
    // The job returns its identifier as a one-element list; value(0) yields an empty string if the
    // list is empty.
    const QString id = created.value(0);
    co_return id;
}

QCoro::Task<QString> VaultDeviceIdentityService::getDeviceName()
{
    auto reading = getDeviceId();
    const QString id = co_await std::move(reading);
    co_return deviceNameFor(id);
}
