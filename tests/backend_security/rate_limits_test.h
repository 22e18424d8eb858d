#pragma once

#include <QObject>

// Abuse limits on the endpoints anyone may call: per e-mail address and per client address (a
// company server's activation codes too), and one recovery mail per address and interval; a
// guessing run locks out the guesser, not the address's owner.
class RateLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void aLockedAddressStillAdmitsItsOwner();
};
