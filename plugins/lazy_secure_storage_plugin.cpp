#include "lazy_secure_storage_plugin.h"

namespace morvane::plugins {

LazySecureStoragePlugin::LazySecureStoragePlugin(QString modulePath, QObject *parent)
    : QObject(parent), m_storage(this, QStringLiteral("secure_storage"), std::move(modulePath))
{
}

QCoro::Task<std::optional<QString>> LazySecureStoragePlugin::read(QString key)
{
    auto call = m_storage.get().read(std::move(key));
    std::optional<QString> value = co_await std::move(call);
    co_return value;
}

QCoro::Task<> LazySecureStoragePlugin::write(QString key, QString value)
{
    auto call = m_storage.get().write(std::move(key), std::move(value));
    co_await std::move(call);
}

QCoro::Task<> LazySecureStoragePlugin::remove(QString key)
{
    auto call = m_storage.get().remove(std::move(key));
    co_await std::move(call);
}

} // namespace morvane::plugins
