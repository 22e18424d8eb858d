#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// The password sign-in.
class AuthService final
{
public:
    explicit AuthService(BackendClient &client);

    // Signs in with the e-mail trimmed and the password exactly as typed. An answer
    // without a session throws AuthException "Il server non ha aperto una sessione.
    // Riprova."; the backend's own authentication errors pass through unchanged.
    QCoro::Task<> login(QString email, QString password);

private:
    BackendClient &m_client;
};
