#include "passkeys_plugin.h"

#include "utils/app_exception.h"

namespace morvane::plugins {

namespace {
AppException unavailable() { return AppException(QStringLiteral("Passkey non disponibili su questo dispositivo.")); }
} // namespace

QCoro::Task<bool> PasskeysPlugin::canAuthenticate() { co_return false; }

QCoro::Task<QJsonObject> PasskeysPlugin::createCredential(QJsonObject, QString)
{
    throw unavailable();
    co_return {};
}

QCoro::Task<QJsonObject> PasskeysPlugin::getAssertion(QJsonObject, QString)
{
    throw unavailable();
    co_return {};
}

} // namespace morvane::plugins
