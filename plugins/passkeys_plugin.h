#pragma once

#include "platform/passkeys.h"

#include <QObject>

namespace morvane::plugins {

// The platform authenticator on this system: a FIDO2 security key on USB, through libfido2.
// Keys are used with discoverable credentials (the sign-in names no user) and ES256; the
// registration answer carries attestation "none", as the service asks. The key's own touch
// is the user's consent; a key that wants a PIN is refused, since no PIN entry exists here.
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
