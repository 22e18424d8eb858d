#pragma once

#include "lazy_implementation.h"
#include "platform/secure_storage.h"

#include <QObject>

namespace morvane::plugins {

// What the host publishes as "secure_storage": SecureStoragePlugin, with qtkeychain and DBus,
// stays in its module until the first read, write or removal.
class LazySecureStoragePlugin final : public QObject, public SecureStorage
{
    Q_OBJECT
    Q_INTERFACES(SecureStorage)

public:
    explicit LazySecureStoragePlugin(QString modulePath, QObject *parent = nullptr);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;


private:
    LazyImplementation<SecureStorage> m_storage;
};

} // namespace morvane::plugins
