#include "services/session/auth_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"

AuthService::AuthService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<> AuthService::login(QString email, QString password)
{
    // The password is never trimmed: blanks may be part of it.
    bool unconfirmed = false;
    AuthResponse response;
    try {
        response = co_await m_client.signInWithPassword(email.trimmed(), password);
    } catch (const AuthException &error) {
        if (error.code() != QLatin1String("email_not_confirmed"))
            throw;
        unconfirmed = true;
    }
    // The backend's own words are English: this one the user must act on.
    if (unconfirmed)
        throw AuthException(400, QStringLiteral("email_not_confirmed"),
                            QStringLiteral("Indirizzo email non ancora confermato. Apri il link di conferma che ti "
                                           "abbiamo inviato, poi effettua il login."));
    if (!response.session)
        throw AuthException(0, QString(), QStringLiteral("Il server non ha aperto una sessione. Riprova."));
}
