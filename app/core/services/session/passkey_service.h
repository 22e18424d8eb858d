#pragma once

#include "backend_client/session.h"
#include "models/devices/passkey.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;
class Passkeys;

// The user's passkeys: sign-in, registration of this device, list, rename, removal.
// Every call but signIn needs a signed-in session; failures of the backend or of the
// authenticator pass to the caller.
class PasskeyService final
{
public:
    // The process-wide backend client and the platform's authenticator.
    PasskeyService();
    PasskeyService(BackendClient &client, Passkeys &authenticator);

    // On success the backend client holds the new session and has reported signedIn.
    QCoro::Task<AuthResponse> signIn();
    // `register` in the service's vocabulary (a reserved word in C++). `name` is the user
    // name the authenticator shows when the service's options carry none.
    QCoro::Task<Passkey> registerPasskey(QString name);
    // The same with the account's password, when the sign-in is too old to add a passkey.
    QCoro::Task<Passkey> registerPasskey(QString name, QString password);
    QCoro::Task<QList<Passkey>> list();
    // Stores `newName` trimmed.
    QCoro::Task<Passkey> rename(QString id, QString newName);
    // `delete` in the service's vocabulary.
    QCoro::Task<> remove(QString id);

    // The creation options as the authenticator gets them: a user without a non-empty
    // name gets `name`, one without a non-empty display name gets its name.
    static QJsonObject withUserNames(QJsonObject creationOptions, const QString &name);

private:
    BackendClient &m_client;
    Passkeys &m_authenticator;
};
