#include "backend_client/passkey_client.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/http_methods.h"
#include "utils/app_exception.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

QString textOf(const QJsonObject &body, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

AuthException refusal(const HttpResponse &response)
{
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    QString message = textOf(body, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = response.body.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status) : QString::fromUtf8(response.body);
    return AuthException(response.status, textOf(body, {"error_code", "code", "error"}), message);
}

QJsonObject objectOf(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        throw FormatException(QStringLiteral("Risposta del server non valida."));
    return document.object();
}

QString pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

PasskeyClient::PasskeyClient(BackendClient &client) : m_client(client) {}

QString PasskeyClient::origin() const
{
    return m_client.url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash);
}

QCoro::Task<QByteArray> PasskeyClient::call(QByteArray method, QString path, std::optional<QJsonObject> body, bool signedIn)
{
    HttpRequest request;
    request.method = method;
    request.url = m_client.endpoint(QStringLiteral("/auth/v1/passkeys") + path);
    if (body) {
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.headers.emplaceBack("Content-Type", "application/json");
    }
    QString bearer;
    if (signedIn) {
        bearer = co_await m_client.bearerToken();
        if (!m_client.currentSession())
            throw AuthException(401, QStringLiteral("session_missing"), QStringLiteral("No session"));
    } else {
        bearer = m_client.publishableKey();
    }
    const HttpResponse response = co_await m_client.sendWithToken(std::move(request), bearer);
    if (!response.isSuccess())
        throw refusal(response);
    co_return response.body;
}

QCoro::Task<QJsonArray> PasskeyClient::list()
{
    const QByteArray body = co_await call(http_method::kGet, QString(), std::nullopt, true);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        throw FormatException(QStringLiteral("Elenco passkey non valido."));
    co_return document.array();
}

QCoro::Task<QJsonObject> PasskeyClient::rename(QString id, QString friendlyName)
{
    QJsonObject body;
    body.insert(QStringLiteral("friendly_name"), friendlyName);
    co_return objectOf(co_await call(http_method::kPatch, QLatin1Char('/') + pathSegment(id), body, true));
}

QCoro::Task<> PasskeyClient::remove(QString id)
{
    co_await call(http_method::kDelete, QLatin1Char('/') + pathSegment(id), std::nullopt, true);
}

QCoro::Task<QJsonObject> PasskeyClient::registrationOptions()
{
    co_return objectOf(co_await call(http_method::kPost, QStringLiteral("/registration/options"), QJsonObject(), true));
}

QCoro::Task<QJsonObject> PasskeyClient::registrationOptions(QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("password"), password);
    co_return objectOf(co_await call(http_method::kPost, QStringLiteral("/registration/options"), body, true));
}

QCoro::Task<QJsonObject> PasskeyClient::registrationVerify(QString challengeId, QJsonObject credential)
{
    QJsonObject body;
    body.insert(QStringLiteral("challenge_id"), challengeId);
    body.insert(QStringLiteral("credential"), credential);
    co_return objectOf(co_await call(http_method::kPost, QStringLiteral("/registration/verify"), body, true));
}

QCoro::Task<QJsonObject> PasskeyClient::authenticationOptions()
{
    QJsonObject security;
    security.insert(QStringLiteral("captcha_token"), QJsonValue::Null);
    QJsonObject body;
    body.insert(QStringLiteral("gotrue_meta_security"), security);
    co_return objectOf(co_await call(http_method::kPost, QStringLiteral("/authentication/options"), body, false));
}

QCoro::Task<AuthResponse> PasskeyClient::authenticationVerify(QString challengeId, QJsonObject credential)
{
    QJsonObject body;
    body.insert(QStringLiteral("challenge_id"), challengeId);
    body.insert(QStringLiteral("credential"), credential);
    const QJsonObject answer =
        objectOf(co_await call(http_method::kPost, QStringLiteral("/authentication/verify"), body, false));
    const Session session = m_client.sessionFrom(answer);
    co_await m_client.setSession(session, AuthChangeEvent::signedIn);
    AuthResponse response;
    response.session = session;
    response.user = session.user;
    co_return response;
}
