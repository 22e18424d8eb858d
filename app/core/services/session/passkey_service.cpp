#include "services/session/passkey_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/passkey_client.h"
#include "platform/passkeys.h"
#include "platform/platform.h"
#include "utils/app_exception.h"

#include <QJsonArray>

namespace {

// The service's answer to an options request: the challenge and the options for the authenticator.
struct Ceremony
{
    QString challengeId;
    QJsonObject options;
};

Ceremony ceremonyOf(const QJsonObject &answer)
{
    const QJsonValue id = answer.value(QStringLiteral("challenge_id"));
    const QJsonValue options = answer.value(QStringLiteral("options"));
    if (!id.isString() || !options.isObject())
        throw FormatException(QStringLiteral("Opzioni passkey non valide."));
    return {id.toString(), options.toObject()};
}

} // namespace

PasskeyService::PasskeyService() : PasskeyService(BackendClient::instance(), Platform::passkeys()) {}

PasskeyService::PasskeyService(BackendClient &client, Passkeys &authenticator) : m_client(client), m_authenticator(authenticator) {}

QJsonObject PasskeyService::withUserNames(QJsonObject creationOptions, const QString &name)
{
    QJsonObject user = creationOptions.value(QStringLiteral("user")).toObject();
    if (user.value(QStringLiteral("name")).toString().isEmpty())
        user.insert(QStringLiteral("name"), name);
    if (user.value(QStringLiteral("displayName")).toString().isEmpty())
        user.insert(QStringLiteral("displayName"), user.value(QStringLiteral("name")));
    creationOptions.insert(QStringLiteral("user"), user);
    return creationOptions;
}

QCoro::Task<AuthResponse> PasskeyService::signIn()
{
    // Each call is a task of its own before it is awaited: a failure thrown at the
    // authenticator must not meet the awaited expression's copies of the arguments (GCC 12
    // destroys them twice then).
    PasskeyClient passkeys(m_client);
    auto optionsCall = passkeys.authenticationOptions();
    const Ceremony ceremony = ceremonyOf(co_await std::move(optionsCall));
    const QString origin = passkeys.origin();
    auto ceremonyCall = m_authenticator.getAssertion(ceremony.options, origin);
    const QJsonObject assertion = co_await std::move(ceremonyCall);
    auto verifyCall = passkeys.authenticationVerify(ceremony.challengeId, assertion);
    const AuthResponse response = co_await std::move(verifyCall);
    co_return response;
}

QCoro::Task<Passkey> PasskeyService::registerPasskey(QString name)
{
    PasskeyClient passkeys(m_client);
    auto optionsCall = passkeys.registrationOptions();
    const Ceremony ceremony = ceremonyOf(co_await std::move(optionsCall));
    const QJsonObject options = withUserNames(ceremony.options, name);
    const QString origin = passkeys.origin();
    auto ceremonyCall = m_authenticator.createCredential(options, origin);
    const QJsonObject credential = co_await std::move(ceremonyCall);
    auto verifyCall = passkeys.registrationVerify(ceremony.challengeId, credential);
    const Passkey created = Passkey::fromMap(co_await std::move(verifyCall));
    co_return created;
}

QCoro::Task<Passkey> PasskeyService::registerPasskey(QString name, QString password)
{
    PasskeyClient passkeys(m_client);
    const Ceremony ceremony = ceremonyOf(co_await passkeys.registrationOptions(password));
    const QJsonObject options = withUserNames(ceremony.options, name);
    const QJsonObject credential = co_await m_authenticator.createCredential(options, passkeys.origin());
    co_return Passkey::fromMap(co_await passkeys.registrationVerify(ceremony.challengeId, credential));
}

QCoro::Task<QList<Passkey>> PasskeyService::list()
{
    PasskeyClient passkeys(m_client);
    const QJsonArray rows = co_await passkeys.list();
    QList<Passkey> result;
    result.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw FormatException(QStringLiteral("Elenco passkey non valido."));
        result.append(Passkey::fromMap(row.toObject()));
    }
    co_return result;
}

QCoro::Task<Passkey> PasskeyService::rename(QString id, QString newName)
{
    PasskeyClient passkeys(m_client);
    co_return Passkey::fromMap(co_await passkeys.rename(id, newName.trimmed()));
}

QCoro::Task<> PasskeyService::remove(QString id)
{
    PasskeyClient passkeys(m_client);
    co_await passkeys.remove(id);
}
