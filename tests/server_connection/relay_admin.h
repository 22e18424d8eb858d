#pragma once

#include "support/test_backend.h"

#include <QJsonObject>
#include <QString>

struct PairingCode
{
    QString code;     // as the company server shows it: XXXX-XXXX-XXXX-XXXX
    QString serverId;
};

// Makes a pairing code on the local relay through its test administration. `options` may
// hold "publishableKey", "label", "expiresInSeconds" and "tunnelUrl"; throws on failure.
PairingCode makePairingCode(const TestBackend &backend, const QJsonObject &options = {});

// Status of a test administration call made with `bearer` (empty: no Authorization header).
int pairingAdminStatus(const TestBackend &backend, const QString &bearer);
