#pragma once

#include <QJsonObject>
#include <QObject>

#include <QCoroTask>

// The platform authenticator. Options and answers are the standard WebAuthn JSON forms.
class Passkeys
{
public:
    virtual ~Passkeys() = default;

    virtual QCoro::Task<bool> canAuthenticate() = 0;
    // Registration: the authenticator's registration response for the creation options.
    virtual QCoro::Task<QJsonObject> createCredential(QJsonObject creationOptions) = 0;
    // Sign-in: the authenticator's assertion for the request options.
    virtual QCoro::Task<QJsonObject> getAssertion(QJsonObject requestOptions) = 0;
};

#define Morvane_Passkeys_iid "com.morvane.platform.Passkeys/1"
Q_DECLARE_INTERFACE(Passkeys, Morvane_Passkeys_iid)
