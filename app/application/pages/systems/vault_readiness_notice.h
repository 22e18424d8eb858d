#pragma once

#include "models/vault/vault_readiness.h"

#include <QString>

#include <functional>

class QFrame;
class QWidget;

// Where a code is entered: why codes cannot be saved or read on this device now (the vault never
// started, or no key here), and the button "Chiavi del Vault" ("vaultKeysButton") that runs
// `openKeys`. None for a ready vault. `administrator`: the member may start the vault himself.
QFrame *vaultReadinessNotice(VaultReadiness readiness, bool administrator, std::function<void()> openKeys,
                             QWidget *parent = nullptr);

// What the notice says of a vault never started, to a member who may start it or not (Italian;
// shown through the translation table).
QString vaultNotStartedText(bool administrator);
