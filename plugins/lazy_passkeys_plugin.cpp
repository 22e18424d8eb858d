#include "lazy_passkeys_plugin.h"

namespace morvane::plugins {

LazyPasskeysPlugin::LazyPasskeysPlugin(QString modulePath, QObject *parent)
    : QObject(parent), m_passkeys(this, QStringLiteral("passkeys"), std::move(modulePath))
{
}

QCoro::Task<bool> LazyPasskeysPlugin::canAuthenticate()
{
    auto call = m_passkeys.get().canAuthenticate();
    const bool can = co_await std::move(call);
    co_return can;
}

QCoro::Task<QJsonObject> LazyPasskeysPlugin::createCredential(QJsonObject creationOptions, QString origin)
{
    auto call = m_passkeys.get().createCredential(std::move(creationOptions), std::move(origin));
    QJsonObject response = co_await std::move(call);
    co_return response;
}

QCoro::Task<QJsonObject> LazyPasskeysPlugin::getAssertion(QJsonObject requestOptions, QString origin)
{
    auto call = m_passkeys.get().getAssertion(std::move(requestOptions), std::move(origin));
    QJsonObject assertion = co_await std::move(call);
    co_return assertion;
}

} // namespace morvane::plugins
