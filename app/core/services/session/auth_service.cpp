#include "services/session/auth_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"

#include <optional>

AuthService::AuthService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<> AuthService::login(QString email, QString password)
{
    const QString noSession = QStringLiteral("Il server non ha aperto una sessione. Riprova.");
    std::optional<AuthResponse> response;
    bool unconfirmed = false;
    try {
        // The password is never trimmed: blanks may be part of it. Named locals: GCC 12 and
        // co_await temporaries.
        const QString trimmed = email.trimmed();
        auto signingIn = m_client.signInWithPassword(trimmed, password);
        response = co_await std::move(signingIn);
    } catch (const AuthException &error) {
        if (error.code() == QLatin1String("email_not_confirmed"))
            unconfirmed = true;
        // The client refuses an answer without a session in its own English words.
        else if (error.code() != QLatin1String("invalid_session"))
            throw;
    }
    // The backend's own words are English: this one the user must act on.
    if (unconfirmed)
        throw AuthException(400, QStringLiteral("email_not_confirmed"),
                            QStringLiteral("Indirizzo email non ancora confermato. Apri il link di conferma che ti "
                                           "abbiamo inviato, poi effettua il login."));
    if (!response || !response->session)
        throw AuthException(0, QString(), noSession);
}
