#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/device.h"
#include "models/systems/security_system.h"
#include "models/vault/vault_readiness.h"
#include "pages/systems/vault_entry_dialog.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

// Adds an encrypted credential to a system; the value is encrypted as typed, untrimmed. A vault
// that cannot take the code on this device (`readiness`) is said under the heading, before
// anything is typed, with the way to "Chiavi del Vault": the dialog waits hidden, all it holds
// kept, while the keys page is open, and shows again with the vault as it then stands.
class NewVaultEntryDialog final : public VaultEntryDialog
{
    Q_OBJECT

public:
    // Opens "Chiavi del Vault" and answers once the member is back: the vault's readiness then,
    // none when unknown (the dialog keeps what it said).
    using OpenKeys = std::function<QCoro::Task<std::optional<VaultReadiness>>()>;

    // `administrator`: the member may start the vault himself.
    NewVaultEntryDialog(Company company, Customer customer, SecuritySystem system, QList<Device> devices,
                        VaultReadiness readiness = VaultReadiness::Ready, bool administrator = false,
                        OpenKeys openKeys = {}, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true when it saved.
    static QCoro::Task<bool> open(Company company, Customer customer, SecuritySystem system, QList<Device> devices,
                                  VaultReadiness readiness, bool administrator, OpenKeys openKeys, QWidget *parent);

    // The notice's "Chiavi del Vault": hidden until the keys page is left, then shown again.
    QCoro::Task<> openVaultKeys();
    bool isWaitingForKeys() const { return m_waitingForKeys; }

    void done(int result) override;

protected:
    QCoro::Task<> write() override;

private:
    void showReadiness(VaultReadiness readiness);

    Company m_company;
    Customer m_customer;
    SecuritySystem m_system;
    bool m_administrator;
    OpenKeys m_openKeys;
    QPointer<QFrame> m_notice;
    bool m_waitingForKeys = false;
    bool m_closed = false;
};
