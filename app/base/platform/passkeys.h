#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

// The platform authenticator. Options and answers are the standard WebAuthn JSON forms
// (binary members base64url). `origin` is what the client data names as the caller: the
// authentication service's origin, which the service checks.
class Passkeys
{
public:
    virtual ~Passkeys() = default;

    virtual QCoro::Task<bool> canAuthenticate() = 0;
    // Registration: the authenticator's registration response for the creation options.
    virtual QCoro::Task<QJsonObject> createCredential(QJsonObject creationOptions, QString origin) = 0;
    // Sign-in: the authenticator's assertion for the request options.
    virtual QCoro::Task<QJsonObject> getAssertion(QJsonObject requestOptions, QString origin) = 0;
};

#define Morvane_Passkeys_iid "com.morvane.platform.Passkeys/2"
Q_DECLARE_INTERFACE(Passkeys, Morvane_Passkeys_iid)
