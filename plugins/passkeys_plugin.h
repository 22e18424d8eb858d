#pragma once

#include "platform/passkeys.h"

#include <QObject>

namespace morvane::plugins {

// No platform authenticator yet: it says it cannot authenticate and refuses the ceremonies.
class PasskeysPlugin final : public QObject, public Passkeys
{
    Q_OBJECT
    Q_INTERFACES(Passkeys)

public:
    using QObject::QObject;
    QCoro::Task<bool> canAuthenticate() override;
    QCoro::Task<QJsonObject> createCredential(QJsonObject creationOptions, QString origin) override;
    QCoro::Task<QJsonObject> getAssertion(QJsonObject requestOptions, QString origin) override;
};

} // namespace morvane::plugins
