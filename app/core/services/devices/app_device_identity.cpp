/*
 * Loads this device's credential from a key-value store, or creates and stores one when there is
 * none. get and replaceInvalid differ only in the flag they pass to load, which joins a load
 * already under way for the key or starts runLoad. Callers wait on the shared state until runLoad
 * has set a value or a failure, and then each takes its own copy or rethrows. The in-flight table
 * and the waiter lists have no lock, so calls on one identity belong on one thread.
 */
#include "services/devices/app_device_identity.h"

#include "platform/platform.h"
#include "platform/secure_storage.h"

#include <QCryptographicHash>

#include <coroutine>
#include <exception>
#include <vector>

// Owned jointly by the in-flight table, runLoad and each waiting load, so it outlives its removal
// from the table. Once done is true, either value or failure is set.
struct AppDeviceIdentity::SharedLoad
{
    bool done = false;
    std::optional<AppDeviceCredential> value;
    std::exception_ptr failure;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

// Points into a SharedLoad that the awaiting load keeps alive. If the load has already finished,
// await_ready is true and the caller goes on without suspending.
struct LoadAwaiter
{
    bool *done;
    std::vector<std::coroutine_handle<>> *waiters;
    bool await_ready() const noexcept { return *done; }
    void await_suspend(std::coroutine_handle<> waiter) { waiters->push_back(waiter); }
    void await_resume() const noexcept {}
};

} // namespace

AppDeviceIdentity::AppDeviceIdentity(Reader reader, Writer writer)
    : m_reader(std::move(reader))
    , m_writer(std::move(writer))
{
}

AppDeviceIdentity::~AppDeviceIdentity() = default;

AppDeviceIdentity &AppDeviceIdentity::defaultIdentity()
{
    // The store is looked up at each call: tests and the host register it after this exists.
    static AppDeviceIdentity identity(
        [](QString key) { return Platform::secureStorage().read(std::move(key)); },
        [](QString key, QString value) { return Platform::secureStorage().write(std::move(key), std::move(value)); });
    return identity;
}

QString AppDeviceIdentity::storageKey(const QString &backendUrl, const QString &companyId, const QString &userId)
{
    // The array keeps the parts apart: "ab" and "c" hash differently from "a" and "bc". The
    // platform is not part of the key.
    const QByteArray json = app_device_json::stringArray({backendUrl, companyId, userId});
    return QStringLiteral("morvane_app_device_v1_")
        + QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<AppDeviceCredential> AppDeviceIdentity::get(QString backendUrl, QString companyId, QString platform,
                                                        QString userId)
{
    co_return co_await load(storageKey(backendUrl, companyId, userId), std::move(platform), false);
}

QCoro::Task<AppDeviceCredential> AppDeviceIdentity::replaceInvalid(QString backendUrl, QString companyId,
                                                                   QString platform, QString userId)
{
    co_return co_await load(storageKey(backendUrl, companyId, userId), std::move(platform), true);
}

QCoro::Task<AppDeviceCredential> AppDeviceIdentity::load(QString key, QString platform, bool replaceInvalid)
{
    // A caller that joins gets the outcome of the first call, whose platform and replaceInvalid
    // flag apply.
    std::shared_ptr<SharedLoad> shared = m_loadsInFlight.value(key);
    if (!shared) {
        shared = std::make_shared<SharedLoad>();
        // Entered before runLoad starts, because runLoad may finish without suspending and remove
        // the entry itself. Inserted afterwards, a finished load would stay in the table and
        // answer later calls.
        m_loadsInFlight.insert(key, shared);
        runLoad(key, std::move(platform), replaceInvalid, shared);
    }
    co_await LoadAwaiter{&shared->done, &shared->waiters};
    if (shared->failure)
        std::rethrow_exception(shared->failure);
    const AppDeviceCredential credential = *shared->value;
    co_return credential;
}

QCoro::Task<> AppDeviceIdentity::runLoad(QString key, QString platform, bool replaceInvalid,
                                         std::shared_ptr<SharedLoad> shared)
{
    try {
        const std::optional<QString> stored = co_await m_reader(key);
        std::optional<AppDeviceCredential> credential;
        // Nothing stored leads to a new credential whatever the flag. A valid record is kept even
        // when replaceInvalid is set, and an invalid one is replaced only then.
        if (stored) {
            credential = AppDeviceCredential::fromJson(stored->toUtf8());
            if (!credential && !replaceInvalid)
                throw DeviceIdentityException();
        }
        if (!credential) {
            credential = AppDeviceCredential::generate(platform);
            // Stored before it is published: if the write throws, the waiters get that failure and
            // not a credential that was never saved.
            co_await m_writer(key, QString::fromUtf8(credential->toJson()));
        }
        shared->value = credential;
    } catch (...) {
        // Nobody awaits runLoad's own task, so the exception is kept here for each waiting load to
        // rethrow.
        shared->failure = std::current_exception();
    }
    // Forgotten whether it succeeded or failed: a later call reads the store again.
    if (m_loadsInFlight.value(key) == shared)
        m_loadsInFlight.remove(key);
    shared->done = true;
    // Moved to a local list and resumed last, when the state is final and the table entry is gone.
    // A resumed caller may therefore start a new load for the same key at once.
    const std::vector<std::coroutine_handle<>> waiters = std::move(shared->waiters);
    shared->waiters.clear();
    for (const std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}
