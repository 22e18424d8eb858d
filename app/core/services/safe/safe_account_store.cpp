#include "services/safe/safe_account_store.h"

#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_service.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_key_pair.h"
#include "secure_buffer.h"

#include <QJsonObject>

SafeAccountStore::SafeAccountStore(std::shared_ptr<SafeService> service)
    : SafeAccountStore(std::move(service), Platform::secureStorage(), Platform::clock())
{}

SafeAccountStore::SafeAccountStore(std::shared_ptr<SafeService> service, SecureStorage &storage, Clock &clock)
    : SafeDeviceStore(storage, service->deviceBinding(), clock)
    , m_service(std::move(service))
{}

QString SafeAccountStore::installationName(const QString &binding)
{
    return QStringLiteral("morvane_safe_account_installation_")
           + QString::fromLatin1(binding.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<QString> SafeAccountStore::installation()
{
    const QString name = installationName(binding());
    auto reading = storage().read(name);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored)
        co_return *stored;
    const QString made = newUuidV4();
    auto writing = storage().write(name, made);
    co_await std::move(writing);
    co_return made;
}

QCoro::Task<bool> SafeAccountStore::exists()
{
    auto asking = m_service->accountRequest(QStringLiteral("status"));
    const QJsonObject status = co_await std::move(asking);
    co_return status.value(QStringLiteral("configured")) == QJsonValue(true);
}

QCoro::Task<SafeDevice> SafeAccountStore::create(QString pin)
{
    requireValidPin(pin);
    QString seedText;
    {
        const morvane::safe::SecureBuffer seed = callSafeCore([] { return morvane::safe::crypto::randomSecret(32); });
        seedText = QString::fromStdString(morvane::safe::encodeBase64({seed.data(), seed.size()}));
    }
    auto creating =
        m_service->accountRequest(QStringLiteral("create"), QJsonObject{{QStringLiteral("pin"), pin},
                                                                        {QStringLiteral("device_id"), newUuidV4()},
                                                                        {QStringLiteral("seed"), seedText}});
    seedText.fill(QChar(u'0'));
    co_await std::move(creating);
    auto unlocking = unlock(pin);
    co_return co_await std::move(unlocking);
}

QCoro::Task<SafeDevice> SafeAccountStore::unlock(QString pin)
{
    m_service->setLease(std::nullopt);
    auto finding = installation();
    const QString installationId = co_await std::move(finding);
    auto unlocking = m_service->accountRequest(
        QStringLiteral("unlock"),
        QJsonObject{{QStringLiteral("pin"), pin}, {QStringLiteral("installation_id"), installationId}});
    const QJsonObject answer = co_await std::move(unlocking);
    const QJsonValue seedText = answer.value(QStringLiteral("seed"));
    const QJsonValue lease = answer.value(QStringLiteral("lease"));
    const QJsonValue deviceId = answer.value(QStringLiteral("device_id"));
    morvane::safe::SecureBuffer seed(32);
    const auto size = seedText.isString()
                          ? morvane::safe::decodeBase64(seedText.toString().toStdString(), {seed.data(), seed.size()})
                          : std::nullopt;
    if (!size || *size != 32 || !lease.isString() || !deviceId.isString())
        throw FormatException(QStringLiteral("Accesso cassaforte non valido."));
    SafeDevice device(deviceId.toString(), callSafeCore([&] {
                          return morvane::safe::SafeKeyPair::fromSeed({seed.data(), seed.size()});
                      }));
    m_service->setLease(lease.toString());
    co_return device;
}

QCoro::Task<SafeDevice> SafeAccountStore::restore(QString newPin, morvane::safe::Json, QString code, Check)
{
    auto recovering =
        m_service->accountRequest(QStringLiteral("recover"), QJsonObject{{QStringLiteral("code"), code.trimmed()},
                                                                         {QStringLiteral("new_pin"), newPin}});
    co_await std::move(recovering);
    auto unlocking = unlock(newPin);
    co_return co_await std::move(unlocking);
}
