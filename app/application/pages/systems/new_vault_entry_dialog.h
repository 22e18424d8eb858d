#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/device.h"
#include "models/systems/security_system.h"
#include "models/vault/vault_readiness.h"
#include "pages/systems/vault_entry_dialog.h"

#include <QList>

// Adds an encrypted credential to a system; the value is encrypted as typed, untrimmed. A vault
// that cannot take the code on this device (`readiness`) is said under the heading, before
// anything is typed, with the way to "Chiavi del Vault".
class NewVaultEntryDialog final : public VaultEntryDialog
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Closed,
        Saved,
        VaultKeys, // closed to open "Chiavi del Vault"
    };

    // `administrator`: the member may start the vault himself.
    NewVaultEntryDialog(Company company, Customer customer, SecuritySystem system, QList<Device> devices,
                        VaultReadiness readiness = VaultReadiness::Ready, bool administrator = false,
                        QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; how it closed.
    static QCoro::Task<Outcome> open(Company company, Customer customer, SecuritySystem system, QList<Device> devices,
                                     VaultReadiness readiness, bool administrator, QWidget *parent);

protected:
    QCoro::Task<> write() override;

private:
    Company m_company;
    Customer m_customer;
    SecuritySystem m_system;
};
