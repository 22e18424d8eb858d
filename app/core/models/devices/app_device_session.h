#pragma once

#include <QString>

#include <optional>

struct Session;

// The signed-in session a device call is made for; a call is refused once the
// signed-in user or the sign-in behind the token is no longer this one.
class AppDeviceSession final
{
public:
    AppDeviceSession(QString userId, QString sessionId, QString accessToken);

    // StateException "Sessione non valida." when the token has no "session_id".
    static AppDeviceSession fromSession(const Session &session);

    const QString &userId() const { return m_userId; }
    const QString &sessionId() const { return m_sessionId; }
    const QString &accessToken() const { return m_accessToken; }

    // Same user and same sign-in; a refreshed token of the same sign-in still matches.
    bool matches(const std::optional<AppDeviceSession> &other) const;

private:
    QString m_userId;
    QString m_sessionId;
    QString m_accessToken;
};
