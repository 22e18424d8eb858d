#pragma once

#include <QObject>

// Sessions end when they should: a password change, a recovery, a replayed refresh token,
// their lifetime; a passkey is added only after a fresh proof of the account.
class SessionsTest : public QObject
{
    Q_OBJECT

private slots:
    void passwordChangeEndsTheOtherSessions();
    void recoveryEndsEverySessionAndOtherLinks();
    void refreshReplay_data();
    void refreshReplay();
    void lifetimes_data();
    void lifetimes();
    void passkeyRegistrationNeedsAFreshSignIn_data();
    void passkeyRegistrationNeedsAFreshSignIn();
};
