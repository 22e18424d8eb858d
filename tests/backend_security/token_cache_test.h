#pragma once

#include <QObject>

// The verified-token cache keeps what identifies a caller, within a bound in bytes that many fat
// tokens of one account cannot push the backend past, and a token it let go is verified again.
class TokenCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void fatTokensLeaveMemoryBounded();
};
