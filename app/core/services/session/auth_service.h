#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// The account's own authentication: sign-in, its names and password, a password recovery link,
// sign-out. Pages call it instead of the backend client's auth.
class AuthService final
{
public:
    explicit AuthService(BackendClient &client);

    // Signs in with the e-mail trimmed and the password exactly as typed. An answer
    // without a session throws AuthException "Il server non ha aperto una sessione.
    // Riprova."; the backend's own authentication errors pass through unchanged.
    QCoro::Task<> login(QString email, QString password);

    // Stores the account's first and last name and the full name they make (the non-empty
    // ones, space separated) in its metadata.
    QCoro::Task<> updateNames(QString firstName, QString lastName);

    // Sets a new password, exactly as typed.
    QCoro::Task<> changePassword(QString password);

    // The token hash of a recovery link, "morvane://auth/recovery?token_hash=<hash>&type=recovery";
    // none for any other link.
    static std::optional<QString> recoveryTokenHash(const QUrl &link);
    // The invitation of an invitation link, "morvane://auth/invite?invitation_id=<uuid>"; none for
    // any other link or an identifier that is no UUID.
    static std::optional<QString> invitationId(const QUrl &link);
    // Verifies the link's token hash; the client then reports the recovery event with the new
    // session. AppException for a link that is no recovery link, the client's exception when the
    // backend refuses the token.
    QCoro::Task<> openRecoveryLink(QUrl link);

    // Ends this computer's session, here and on the backend; the account's sessions on other
    // devices stay.
    QCoro::Task<> signOut();

private:
    BackendClient &m_client;
};
