#pragma once

#include "file_secure_store.h"
#include "platform/secure_storage.h"

#include <QObject>

#include <memory>

namespace morvane::plugins {

// Secure storage on the system keyring (qtkeychain). Without a keyring it refuses, unless the
// user opted in to the owner-only file store (MORVANE_SECURE_STORAGE_FILE=1).
class SecureStoragePlugin final : public QObject, public SecureStorage
{
    Q_OBJECT
    Q_INTERFACES(SecureStorage)

public:
    enum class Keyring { Probe, Absent };

    // `fileStorePath`: where the opt-in file store lives; `fileStoreAllowed`: the user's opt-in.
    SecureStoragePlugin(QString fileStorePath, bool fileStoreAllowed, Keyring keyring = Keyring::Probe,
                        QObject *parent = nullptr);
    ~SecureStoragePlugin() override;

    // As the host registers it: the application's data folder and the environment's opt-in.
    static SecureStoragePlugin *createDefault(QObject *parent);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    enum class Backend { Unknown, Keychain, File, None };
    QCoro::Task<Backend> backend();

    QString m_fileStorePath;
    bool m_fileStoreAllowed;
    Keyring m_keyring;
    Backend m_backend = Backend::Unknown;
    std::unique_ptr<FileSecureStore> m_fileStore;
};

} // namespace morvane::plugins
