#include "services/session/auth_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>
#include <QUuid>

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

QCoro::Task<> AuthService::updateNames(QString firstName, QString lastName)
{
    QStringList full;
    for (const QString &part : {firstName, lastName}) {
        if (!part.isEmpty())
            full.append(part);
    }
    UserAttributes attributes;
    attributes.data = QJsonObject{
        {QStringLiteral("first_name"), firstName},
        {QStringLiteral("last_name"), lastName},
        {QStringLiteral("full_name"), full.join(QLatin1Char(' '))},
    };
    auto updating = m_client.updateUser(attributes);
    co_await std::move(updating);
}

QCoro::Task<> AuthService::changePassword(QString password)
{
    UserAttributes attributes;
    attributes.password = password;
    auto updating = m_client.updateUser(attributes);
    co_await std::move(updating);
}

std::optional<QString> AuthService::recoveryTokenHash(const QUrl &link)
{
    if (!link.isValid() || link.scheme().compare(QLatin1String("morvane"), Qt::CaseInsensitive) != 0
        || link.host().compare(QLatin1String("auth"), Qt::CaseInsensitive) != 0 || link.path() != QLatin1String("/recovery"))
        return std::nullopt;
    const QUrlQuery query(link);
    if (query.queryItemValue(QStringLiteral("type")) != QLatin1String("recovery"))
        return std::nullopt;
    const QString tokenHash = query.queryItemValue(QStringLiteral("token_hash"), QUrl::FullyDecoded);
    if (tokenHash.isEmpty())
        return std::nullopt;
    return tokenHash;
}

std::optional<QString> AuthService::invitationId(const QUrl &link)
{
    if (!link.isValid() || link.scheme().compare(QLatin1String("morvane"), Qt::CaseInsensitive) != 0
        || link.host().compare(QLatin1String("auth"), Qt::CaseInsensitive) != 0 || link.path() != QLatin1String("/invite"))
        return std::nullopt;
    const QString id = QUrlQuery(link).queryItemValue(QStringLiteral("invitation_id"), QUrl::FullyDecoded).trimmed();
    const QUuid uuid(id);
    if (uuid.isNull())
        return std::nullopt;
    return uuid.toString(QUuid::WithoutBraces);
}

QCoro::Task<> AuthService::openRecoveryLink(QUrl link)
{
    const std::optional<QString> tokenHash = recoveryTokenHash(link);
    if (!tokenHash)
        throw AppException(QStringLiteral("Il collegamento non è un collegamento di recupero password."));
    auto verifying = m_client.verifyOtp(*tokenHash, OtpType::recovery);
    co_await std::move(verifying);
}

QCoro::Task<> AuthService::signOut()
{
    // This computer's session only: the member's other devices stay signed in.
    auto signingOut = m_client.signOut(SignOutScope::local);
    co_await std::move(signingOut);
}
