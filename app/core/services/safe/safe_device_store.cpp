#include "services/safe/safe_device_store.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_locked.h"
#include "utils/app_exception.h"
#include "utils/run_on_thread.h"
#include "utils/uuid_v4.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_key_pair.h"
#include "safe_pin_protector.h"
#include "safe_recovery.h"

#include <QSet>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

using morvane::safe::Json;
using morvane::safe::SecureBuffer;

const QString kNotRecognised = QStringLiteral("Protezione locale non riconosciuta.");

// The records with an operation running, shared by every store of the process (UI thread only).
QSet<QString> &busyRecords()
{
    static QSet<QString> busy;
    return busy;
}

// Holds a record for one operation; a second one on the same record is refused, not queued.
class RecordHold final
{
public:
    explicit RecordHold(QString name)
        : m_name(std::move(name))
    {
        if (busyRecords().contains(m_name))
            throw SafeLocked();
        busyRecords().insert(m_name);
    }
    ~RecordHold() { busyRecords().remove(m_name); }
    RecordHold(const RecordHold &) = delete;
    RecordHold &operator=(const RecordHold &) = delete;

private:
    QString m_name;
};

// What the derivation thread hands back: runOnThread copies its result, so the secret travels
// behind a pointer (wiped with the last holder, also when the waiting side went away).
template <typename T> struct Derived
{
    std::shared_ptr<T> value;
    std::exception_ptr failure;
};

// Runs the PIN key derivation (and its cipher step) away from the event loop; the core's
// failures come back as the application's exceptions.
template <typename T> QCoro::Task<std::shared_ptr<T>> derive(std::function<T()> work)
{
    std::function<Derived<T>()> job = [work = std::move(work)] {
        try {
            return Derived<T>{std::make_shared<T>(work()), nullptr};
        } catch (...) {
            return Derived<T>{nullptr, std::current_exception()};
        }
    };
    auto running = runOnThread<Derived<T>>(std::move(job), std::chrono::milliseconds(-1));
    const std::optional<Derived<T>> result = co_await std::move(running);
    if (!result)
        throw StateException(QStringLiteral("Operazione crittografica non riuscita."));
    if (result->failure)
        callSafeCore([&] { std::rethrow_exception(result->failure); });
    co_return result->value;
}

std::span<const std::uint8_t> viewOf(const SecureBuffer &buffer)
{
    return {buffer.data(), buffer.size()};
}

std::string contextOf(const QString &binding, const std::string &deviceId)
{
    return binding.toStdString() + "/" + deviceId;
}

qint64 delaySeconds(qint64 attempt)
{
    if (attempt < 5)
        return 0;
    return std::min<qint64>(60LL << std::min<qint64>(attempt - 5, 4), 900);
}

// The record's integer fields; anything else in them is not a record this build wrote.
qint64 requiredCount(const Json &record, const char *key)
{
    const auto it = record.find(key);
    const auto value = it == record.end() ? std::nullopt : morvane::safe::integerValue(*it);
    if (!value || *value < 0)
        throw FormatException(kNotRecognised);
    return *value;
}

std::string requiredString(const Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        throw FormatException(kNotRecognised);
    return it->get<std::string>();
}

SecureBuffer secretOf(const Json &record)
{
    SecureBuffer secret(morvane::safe::SafePinProtector::kSecretSize);
    const std::string text = requiredString(record, "device_secret");
    const auto size = morvane::safe::decodeBase64(text, {secret.data(), secret.size()});
    if (!size || *size != secret.size())
        throw FormatException(kNotRecognised);
    return secret;
}

} // namespace

SafeDeviceStore::SafeDeviceStore(QString binding)
    : SafeDeviceStore(Platform::secureStorage(), std::move(binding), Platform::clock())
{}

SafeDeviceStore::SafeDeviceStore(SecureStorage &storage, QString binding, Clock &clock)
    : m_storage(storage)
    , m_binding(std::move(binding))
    , m_clock(clock)
{}

SafeDeviceStore::~SafeDeviceStore() = default;

QString SafeDeviceStore::recordName(const QString &binding)
{
    const QByteArray utf8 = binding.toUtf8();
    const auto digest = morvane::safe::crypto::sha256(
        {reinterpret_cast<const std::uint8_t *>(utf8.constData()), static_cast<std::size_t>(utf8.size())});
    const QByteArray hash(reinterpret_cast<const char *>(digest.data()), static_cast<qsizetype>(digest.size()));
    return QStringLiteral("morvane_safe_device_v1_")
           + QString::fromLatin1(hash.toBase64(QByteArray::Base64UrlEncoding));
}

void SafeDeviceStore::requireValidPin(const QString &pin)
{
    if (!morvane::safe::SafePinProtector::isValidPin(pin.toStdString()))
        throw FormatException(QStringLiteral("PIN o identità della cassaforte non validi."));
}

QCoro::Task<std::optional<Json>> SafeDeviceStore::readRecord(QString name)
{
    auto reading = m_storage.read(name);
    const std::optional<QString> text = co_await std::move(reading);
    if (!text)
        co_return std::nullopt;
    auto record = morvane::safe::parseJsonObject(text->toStdString());
    if (!record || !record->contains("version") || !morvane::safe::isNumberEqualTo((*record)["version"], 1)
        || !record->contains("binding") || !(*record)["binding"].is_string()
        || (*record)["binding"].get<std::string>() != m_binding.toStdString())
        throw FormatException(kNotRecognised);
    co_return record;
}

QCoro::Task<> SafeDeviceStore::writeRecord(QString name, Json record)
{
    const QString text = QString::fromStdString(callSafeCore([&] { return morvane::safe::compactJson(record); }));
    auto writing = m_storage.write(name, text);
    co_await std::move(writing);
}

Json SafeDeviceStore::newRecord(const QString &deviceId, const SecureBuffer &secret, Json pinMap) const
{
    return Json{{"version", 1},
                {"binding", m_binding.toStdString()},
                {"id", deviceId.toStdString()},
                {"device_secret", morvane::safe::encodeBase64(viewOf(secret))},
                {"protected_key", std::move(pinMap)},
                {"failures", 0},
                {"not_before", 0},
                {"last_attempt", m_clock.now().toMSecsSinceEpoch()}};
}

QCoro::Task<bool> SafeDeviceStore::exists()
{
    auto reading = readRecord(recordName(m_binding));
    const auto record = co_await std::move(reading);
    co_return record.has_value();
}

QCoro::Task<SafeDevice> SafeDeviceStore::create(QString pin)
{
    requireValidPin(pin);
    const QString name = recordName(m_binding);
    const RecordHold hold(name);
    auto reading = readRecord(name);
    if (co_await std::move(reading))
        throw StateException(QStringLiteral("Cassaforte già configurata: usa il PIN esistente."));
    const auto seed =
        std::make_shared<const SecureBuffer>(callSafeCore([] { return morvane::safe::crypto::randomSecret(32); }));
    const auto secret =
        std::make_shared<const SecureBuffer>(callSafeCore([] { return morvane::safe::crypto::randomSecret(32); }));
    const QString deviceId = newUuidV4();
    const std::string context = contextOf(m_binding, deviceId.toStdString());
    std::function<Json()> protecting = [context, secret, seed, pin = pin.toStdString()] {
        return morvane::safe::SafePinProtector().protect(context, viewOf(*secret), pin, viewOf(*seed));
    };
    auto deriving = derive<Json>(std::move(protecting));
    const std::shared_ptr<Json> pinMap = co_await std::move(deriving);
    auto writing = writeRecord(name, newRecord(deviceId, *secret, *pinMap));
    co_await std::move(writing);
    co_return SafeDevice(deviceId, callSafeCore([&] { return morvane::safe::SafeKeyPair::fromSeed(viewOf(*seed)); }));
}

QCoro::Task<SafeDevice> SafeDeviceStore::unlock(QString pin)
{
    requireValidPin(pin);
    const QString name = recordName(m_binding);
    const RecordHold hold(name);
    auto reading = readRecord(name);
    std::optional<Json> record = co_await std::move(reading);
    if (!record)
        throw SafeLocked();
    const std::string deviceId = requiredString(*record, "id");
    const auto secret = std::make_shared<const SecureBuffer>(secretOf(*record));
    const auto pinMapIt = record->find("protected_key");
    if (pinMapIt == record->end() || !pinMapIt->is_object())
        throw FormatException(kNotRecognised);
    const Json pinMap = *pinMapIt;
    const qint64 failures = requiredCount(*record, "failures");
    const qint64 notBefore = requiredCount(*record, "not_before");
    const qint64 lastAttempt = requiredCount(*record, "last_attempt");

    // A clock set back before the last attempt would otherwise skip the waiting time.
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    if (now < notBefore || now < lastAttempt)
        throw StateException(QStringLiteral("Troppi tentativi. Attendi prima di riprovare."));
    const qint64 attempt = failures + 1;
    (*record)["failures"] = attempt;
    (*record)["last_attempt"] = now;
    (*record)["not_before"] = now + delaySeconds(attempt) * 1000;
    auto counting = writeRecord(name, *record);
    co_await std::move(counting);

    const std::string context = contextOf(m_binding, deviceId);
    std::function<SecureBuffer()> opening = [context, secret, pinMap, pin = pin.toStdString()] {
        return morvane::safe::SafePinProtector().unlock(context, viewOf(*secret), pinMap, pin);
    };
    auto deriving = derive<SecureBuffer>(std::move(opening));
    const std::shared_ptr<SecureBuffer> seed = co_await std::move(deriving);
    SafeDevice device(QString::fromStdString(deviceId),
                      callSafeCore([&] { return morvane::safe::SafeKeyPair::fromSeed(viewOf(*seed)); }));
    (*record)["failures"] = 0;
    (*record)["not_before"] = 0;
    auto resetting = writeRecord(name, *record);
    co_await std::move(resetting);
    co_return device;
}

QCoro::Task<SafeDevice> SafeDeviceStore::restore(QString newPin, Json file, QString code, Check check)
{
    requireValidPin(newPin);
    const QString name = recordName(m_binding);
    const RecordHold hold(name);
    const auto seed = std::make_shared<const SecureBuffer>(callSafeCore(
        [&] { return morvane::safe::SafeRecovery().recover(m_binding.toStdString(), code.toStdString(), file); }));
    const auto secret =
        std::make_shared<const SecureBuffer>(callSafeCore([] { return morvane::safe::crypto::randomSecret(32); }));
    // recover() has checked the file, its device identifier included.
    const QString deviceId = QString::fromStdString(file["device_id"].get<std::string>());
    SafeDevice device(deviceId, callSafeCore([&] { return morvane::safe::SafeKeyPair::fromSeed(viewOf(*seed)); }));
    auto checking = check(device);
    co_await std::move(checking);
    auto reading = readRecord(name);
    const std::optional<Json> existing = co_await std::move(reading);
    if (existing && requiredString(*existing, "id") != deviceId.toStdString())
        throw StateException(QStringLiteral(
            "Il file appartiene a un altro dispositivo. La configurazione esistente è stata conservata."));
    const std::string context = contextOf(m_binding, deviceId.toStdString());
    std::function<Json()> protecting = [context, secret, seed, pin = newPin.toStdString()] {
        return morvane::safe::SafePinProtector().protect(context, viewOf(*secret), pin, viewOf(*seed));
    };
    auto deriving = derive<Json>(std::move(protecting));
    const std::shared_ptr<Json> pinMap = co_await std::move(deriving);
    auto writing = writeRecord(name, newRecord(deviceId, *secret, *pinMap));
    co_await std::move(writing);
    co_return device;
}
