#include "services/session/auth_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"

AuthService::AuthService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<> AuthService::login(QString email, QString password)
{
    // The password is never trimmed: blanks may be part of it.
    const AuthResponse response = co_await m_client.signInWithPassword(email.trimmed(), password);
    if (!response.session)
        throw AuthException(0, QString(), QStringLiteral("Il server non ha aperto una sessione. Riprova."));
}
