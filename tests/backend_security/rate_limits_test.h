#pragma once

#include <QObject>

// Abuse limits on the endpoints anyone may call: per e-mail address and per client address,
// and one recovery mail per address and interval.
class RateLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
};
