#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/device.h"
#include "models/systems/security_system.h"
#include "pages/systems/vault_entry_dialog.h"

#include <QList>

// Adds an encrypted credential to a system; the value is encrypted as typed, untrimmed.
class NewVaultEntryDialog final : public VaultEntryDialog
{
    Q_OBJECT

public:
    NewVaultEntryDialog(Company company, Customer customer, SecuritySystem system, QList<Device> devices,
                        QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a saved credential.
    static QCoro::Task<bool> open(Company company, Customer customer, SecuritySystem system, QList<Device> devices,
                                  QWidget *parent);

protected:
    QCoro::Task<> write() override;

private:
    Company m_company;
    Customer m_customer;
    SecuritySystem m_system;
};
