#include "backend_client/session.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QStringList>

User User::fromJson(const QJsonObject &json)
{
    User user;
    user.id = json.value(QLatin1String("id")).toString();
    user.email = json.value(QLatin1String("email")).toString();
    user.userMetadata = json.value(QLatin1String("user_metadata")).toObject();
    user.appMetadata = json.value(QLatin1String("app_metadata")).toObject();
    user.raw = json;
    return user;
}

QString Session::sessionId() const
{
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return QJsonDocument::fromJson(payload).object().value(QLatin1String("session_id")).toString();
}

Session Session::fromJson(const QJsonObject &json, const QDateTime &now)
{
    Session session;
    session.accessToken = json.value(QLatin1String("access_token")).toString();
    session.refreshToken = json.value(QLatin1String("refresh_token")).toString();
    session.tokenType = json.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    session.expiresIn = json.value(QLatin1String("expires_in")).toInteger();
    // The lifetime counts from our own clock: a server clock that runs apart would
    // otherwise make every token look expired, or never due for refresh.
    const qint64 expiresAt = json.value(QLatin1String("expires_at")).toInteger();
    session.expiresAt = session.expiresIn > 0 || expiresAt <= 0 ? now.toUTC().addSecs(session.expiresIn)
                                                                : QDateTime::fromSecsSinceEpoch(expiresAt, Qt::UTC);
    session.user = User::fromJson(json.value(QLatin1String("user")).toObject());
    return session;
}

QJsonObject Session::toJson() const
{
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_at"), expiresAt.toSecsSinceEpoch()},
        {QStringLiteral("user"), user.raw},
    };
}

std::optional<Session> Session::fromStored(const QString &stored, const QDateTime &now)
{
    Session session = fromJson(QJsonDocument::fromJson(stored.toUtf8()).object(), now);
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
        return std::nullopt;
    return session;
}
