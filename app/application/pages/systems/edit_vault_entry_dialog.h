#pragma once

#include "models/company/company.h"
#include "models/systems/device.h"
#include "models/vault/vault_entry.h"
#include "pages/systems/vault_entry_dialog.h"

#include <QList>

// Changes a credential; the value, shown masked, is encrypted again on every save, so an entry
// under an older encryption moves to the current one.
class EditVaultEntryDialog final : public VaultEntryDialog
{
    Q_OBJECT

public:
    EditVaultEntryDialog(Company company, QList<Device> devices, VaultEntry entry, QString value,
                         QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a saved change.
    static QCoro::Task<bool> open(Company company, QList<Device> devices, VaultEntry entry, QString value,
                                  QWidget *parent);

protected:
    QCoro::Task<> write() override;

private:
    Company m_company;
    VaultEntry m_entry;
};
