#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in user as the authentication service describes it.
struct User
{
    QString id;
    QString email;
    QJsonObject userMetadata;
    QJsonObject appMetadata;
    QJsonObject raw; // the whole answer, for fields nobody named yet

    static User fromJson(const QJsonObject &json);
};

struct Session
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    QDateTime expiresAt; // UTC
    User user;

    // The "session_id" claim of the access token: stable across refreshes of one sign-in.
    QString sessionId() const;

    // expiresAt is `now` + expires_in when the answer has it, else its expires_at.
    static Session fromJson(const QJsonObject &json, const QDateTime &now);
    // For the session store: expiresAt kept as expires_at, without expires_in.
    QJsonObject toJson() const;
    // What the session store held, read back; none without an access and a refresh token.
    static std::optional<Session> fromStored(const QString &stored, const QDateTime &now);
};

// What sign-up, sign-in and verification give back: a session when one began,
// and the user (sign-up without confirmation gives the user alone).
struct AuthResponse
{
    std::optional<Session> session;
    std::optional<User> user;
};

// The changes updateUser sends; absent fields stay as they are.
struct UserAttributes
{
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QJsonObject> data;
};
