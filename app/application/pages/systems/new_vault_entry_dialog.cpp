#include "pages/systems/new_vault_entry_dialog.h"

#include "pages/systems/vault_entry_form.h"
#include "pages/systems/vault_readiness_notice.h"
#include "services/vault/vault_service.h"

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// The dialog's answer when it closed for "Chiavi del Vault".
constexpr int kVaultKeysAnswer = QDialog::Accepted + 1;

} // namespace

NewVaultEntryDialog::NewVaultEntryDialog(Company company, Customer customer, SecuritySystem system,
                                         QList<Device> devices, VaultReadiness readiness, bool administrator,
                                         QWidget *parent)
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
    // Under the heading (the column's first row).
    if (QFrame *notice = vaultReadinessNotice(
            readiness, administrator,
            [this] {
                // Not in the middle of a save: its outcome must reach the dialog.
                if (!isSaving())
                    done(kVaultKeysAnswer);
            },
            this))
        column()->insertWidget(1, notice);
    form()->titleField()->setFocus();
}

QCoro::Task<NewVaultEntryDialog::Outcome> NewVaultEntryDialog::open(Company company, Customer customer,
                                                                    SecuritySystem system, QList<Device> devices,
                                                                    VaultReadiness readiness, bool administrator,
                                                                    QWidget *parent)
{
    auto showing = showModal(new NewVaultEntryDialog(std::move(company), std::move(customer), std::move(system),
                                                     std::move(devices), readiness, administrator, windowOf(parent)),
                             parent);
    const int answer = co_await std::move(showing);
    co_return answer == QDialog::Accepted ? Outcome::Saved
    : answer == kVaultKeysAnswer          ? Outcome::VaultKeys
                                          : Outcome::Closed;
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
