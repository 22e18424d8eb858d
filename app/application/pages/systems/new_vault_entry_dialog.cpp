#include "pages/systems/new_vault_entry_dialog.h"

#include "pages/systems/vault_entry_form.h"
#include "services/vault/vault_service.h"

#include <QLineEdit>
#include <QPlainTextEdit>

NewVaultEntryDialog::NewVaultEntryDialog(Company company, Customer customer, SecuritySystem system,
                                         QList<Device> devices, QWidget *parent)
    : VaultEntryDialog({.title = QStringLiteral("Nuova credenziale"),
                        .saveLabel = QStringLiteral("Cifra e salva"),
                        .saveIcon = QStringLiteral("lock"),
                        .savingLabel = QStringLiteral("Cifratura..."),
                        .emptyValue = QStringLiteral("Inserisci il valore da proteggere."),
                        .failurePrefix = QStringLiteral("Errore salvataggio credenziale: "),
                        .spinner = false},
                       new VaultEntryForm(std::move(devices), std::nullopt, true), parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
{
    setObjectName(QStringLiteral("newVaultEntryDialog"));
    form()->titleField()->setFocus();
}

QCoro::Task<bool> NewVaultEntryDialog::open(Company company, Customer customer, SecuritySystem system,
                                            QList<Device> devices, QWidget *parent)
{
    return run(new NewVaultEntryDialog(std::move(company), std::move(customer), std::move(system), std::move(devices), windowOf(parent)), parent);
}

QCoro::Task<> NewVaultEntryDialog::write()
{
    VaultService::CreateArgs args;
    args.companyId = m_company.id();
    args.customerId = m_customer.id();
    args.systemId = m_system.id();
    args = typed(std::move(args));
    const std::shared_ptr<VaultService> vault = service();
    auto creating = vault->createEntry(std::move(args));
    co_await std::move(creating);
}
