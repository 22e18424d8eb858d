#pragma once

#include "backend_client/session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// The authentication service's passkey endpoints (below /auth/v1/passkeys). Calls other
// than the two sign-in steps carry the session's token. Refusals throw AuthException.
class PasskeyClient final
{
public:
    explicit PasskeyClient(BackendClient &client);

    // The origin the service expects in the client data: scheme, host and port of the backend.
    QString origin() const;

    QCoro::Task<QJsonArray> list();
    QCoro::Task<QJsonObject> rename(QString id, QString friendlyName);
    QCoro::Task<> remove(QString id);

    // {"challenge_id", "options"} with the creation options.
    QCoro::Task<QJsonObject> registrationOptions();
    // The same with the account's password, for a sign-in older than the service accepts
    // (it answers 403 "reauthentication_needed" without it, and to a wrong one).
    QCoro::Task<QJsonObject> registrationOptions(QString password);
    // The new passkey record.
    QCoro::Task<QJsonObject> registrationVerify(QString challengeId, QJsonObject credential);

    // {"challenge_id", "options"} with the request options.
    QCoro::Task<QJsonObject> authenticationOptions();
    // On success the client keeps the session and reports signedIn, as after a password sign-in.
    QCoro::Task<AuthResponse> authenticationVerify(QString challengeId, QJsonObject credential);

private:
    QCoro::Task<QByteArray> call(QByteArray method, QString path, std::optional<QJsonObject> body, bool signedIn);

    BackendClient &m_client;
};
