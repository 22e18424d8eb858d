/*
 * Identifies the sign-in behind a session by the `session_id` in its access token, so that a later
 * call can be compared with the session it was started for.
 */
#include "models/devices/app_device_session.h"

#include "backend_client/session.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

AppDeviceSession::AppDeviceSession(QString userId, QString sessionId, QString accessToken)
    : m_userId(std::move(userId))
    , m_sessionId(std::move(sessionId))
    , m_accessToken(std::move(accessToken))
{
}

AppDeviceSession AppDeviceSession::fromSession(const Session &session)
{
    const QStringList parts = session.accessToken.split(QLatin1Char('.'));
    QString sessionId;
    // The second dot-separated part of the token carries the JSON claims in base64url. A payload
    // that does not parse gives an empty object, so it ends in the same exception as a missing id.
    if (parts.size() >= 2) {
        const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
        const QJsonValue value = QJsonDocument::fromJson(payload).object().value(QLatin1String("session_id"));
        if (value.isString())
            sessionId = value.toString();
    }
    if (sessionId.isEmpty())
        throw StateException(QStringLiteral("Sessione non valida."));
    return AppDeviceSession(session.user.id, sessionId, session.accessToken);
}

bool AppDeviceSession::matches(const std::optional<AppDeviceSession> &other) const
{
    // An absent session matches nothing.
    return other && other->m_userId == m_userId && other->m_sessionId == m_sessionId;
}
