/*
 * Keeps secrets under string keys, either through QtKeychain jobs or in a FileSecureStore, picked
 * on first use and then remembered. Every read, write and remove first awaits backend(), which
 * throws when neither store may be used. The file branch then answers directly, while the keychain
 * branch builds a job, awaits its end and turns its error code into a result or an AppException.
 * The choice lives in m_backend, and m_fileStore is set only when that is Backend::File.
 */
#include "secure_storage_plugin.h"

#include "utils/app_exception.h"

#include <QCoroSignal>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

namespace morvane::plugins {

namespace {

const QString kService = QStringLiteral("Morvane");

// Jobs announce their end from inside their own code: delete them only from the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<typename Job>
std::unique_ptr<Job, DeleteLater> makeJob(const QString &key)
{
    std::unique_ptr<Job, DeleteLater> job(new Job(kService));
    // The callers read error() and the text after the job has finished, so the job must not delete
    // itself at that point; the unique_ptr decides instead.
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Only waits for the end: success or failure stays in the job for the caller to inspect. The
// caller keeps ownership and must hold the job until this returns.
QCoro::Task<> run(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

AppException keyringFailure(const QKeychain::Job &job)
{
    return AppException(QStringLiteral("Archivio sicuro non accessibile: ") + job.errorString());
}

AppException refused()
{
    return AppException(QStringLiteral("Archivio sicuro non disponibile: nessun portachiavi di sistema. "
                                       "Per usare un file protetto avviare con MORVANE_SECURE_STORAGE_FILE=1."));
}

} // namespace

SecureStoragePlugin::SecureStoragePlugin(QString fileStorePath, bool fileStoreAllowed, Keyring keyring,
                                         QObject *parent)
    : QObject(parent), m_fileStorePath(std::move(fileStorePath)), m_fileStoreAllowed(fileStoreAllowed), m_keyring(keyring)
{
}

SecureStoragePlugin::~SecureStoragePlugin() = default;

SecureStoragePlugin *SecureStoragePlugin::createDefault(QObject *parent)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Only the exact value "1" opts in; "true" or an empty value leaves the file store off.
    const bool optIn = qEnvironmentVariable("MORVANE_SECURE_STORAGE_FILE") == u"1";
    return new SecureStoragePlugin(folder + QStringLiteral("/secure_storage.json"), optIn, Keyring::Probe, parent);
}

QCoro::Task<SecureStoragePlugin::Backend> SecureStoragePlugin::backend()
{
    if (m_backend == Backend::Unknown) {
        bool keyringPresent = false;
        // Keyring::Absent skips the probe and goes straight to the choice between file store and
        // refusal.
        if (m_keyring == Keyring::Probe) {
            auto probe = makeJob<QKeychain::ReadPasswordJob>(QStringLiteral("morvane.keyring-probe"));
            co_await run(probe.get());
            // The entry need not exist: EntryNotFound still proves that a keyring answered.
            // AccessDenied counts as present too, so a keyring that refuses access makes later
            // calls fail instead of moving secrets to the file.
            keyringPresent = probe->error() != QKeychain::NoBackendAvailable && probe->error() != QKeychain::OtherError;
        }
        if (keyringPresent) {
            m_backend = Backend::Keychain;
        } else if (m_fileStoreAllowed) {
            m_backend = Backend::File;
            m_fileStore = std::make_unique<FileSecureStore>(m_fileStorePath);
        } else {
            m_backend = Backend::None;
        }
    }
    // None is remembered like the other choices, so later calls are refused without a new probe.
    if (m_backend == Backend::None)
        throw refused();
    co_return m_backend;
}

QCoro::Task<std::optional<QString>> SecureStoragePlugin::read(QString key)
{
    if (co_await backend() == Backend::File)
        co_return m_fileStore->read(key);
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
    // A missing entry is a normal answer, distinct from an entry whose text is empty.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw keyringFailure(*job);
    co_return job->textData();
}

QCoro::Task<> SecureStoragePlugin::write(QString key, QString value)
{
    if (co_await backend() == Backend::File) {
        m_fileStore->write(key, value);
        co_return;
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw keyringFailure(*job);
}

QCoro::Task<> SecureStoragePlugin::remove(QString key)
{
    if (co_await backend() == Backend::File) {
        m_fileStore->remove(key);
        co_return;
    }
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await run(job.get());
    // Removing a key that is not there counts as success, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw keyringFailure(*job);
}

} // namespace morvane::plugins

// The entry the host's stand-in resolves when the implementation is first needed.
extern "C" Q_DECL_EXPORT QObject *morvane_plugin_create_secure_storage(QObject *parent)
{
    return morvane::plugins::SecureStoragePlugin::createDefault(parent);
}
