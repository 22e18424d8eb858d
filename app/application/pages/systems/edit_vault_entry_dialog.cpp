/*
 * Fills the credential form from a stored entry and its value, and sends the edited result to
 * VaultService. The base dialog receives the texts and the form; write() supplies the update
 * itself.
 */
#include "pages/systems/edit_vault_entry_dialog.h"

#include "pages/systems/vault_entry_form.h"
#include "services/vault/vault_service.h"

#include <QLineEdit>
#include <QPlainTextEdit>

// The base is built before the members, so entry.deviceId() is read while `entry` is still whole.
// After that it has been moved into m_entry, and the body must read from there.
EditVaultEntryDialog::EditVaultEntryDialog(Company company, QList<Device> devices, VaultEntry entry, QString value,
                                           QWidget *parent)
    : VaultEntryDialog({.title = QStringLiteral("Modifica credenziale"),
                        .saveLabel = QStringLiteral("Salva modifiche"),
                        .saveIcon = QStringLiteral("save"),
                        .savingLabel = QStringLiteral("Salvataggio..."),
                        .emptyValue = QStringLiteral("Inserisci il valore della credenziale."),
                        .failurePrefix = QStringLiteral("Errore modifica credenziale: "),
                        .spinner = true},
                       new VaultEntryForm(std::move(devices), entry.deviceId(), false), parent)
    , m_company(std::move(company))
    , m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("editVaultEntryDialog"));
    VaultEntryForm *fields = form();
    fields->titleField()->setText(m_entry.title());
    fields->typeField()->setText(m_entry.credentialType().value_or(QString()));
    fields->usernameField()->setText(m_entry.username().value_or(QString()));
    fields->valueField()->setText(value);
    fields->notesField()->setPlainText(m_entry.notes().value_or(QString()));
}

QCoro::Task<bool> EditVaultEntryDialog::open(Company company, QList<Device> devices, VaultEntry entry, QString value,
                                             QWidget *parent)
{
    return run(new EditVaultEntryDialog(std::move(company), std::move(devices), std::move(entry), std::move(value), windowOf(parent)), parent);
}

QCoro::Task<> EditVaultEntryDialog::write()
{
    VaultService::UpdateArgs args;
    args.companyId = m_company.id();
    args.entry = m_entry;
    // typed() takes the arguments over and hands them back, so its result has to be assigned.
    args = typed(std::move(args));
    // The local pointer keeps the service alive during the wait. A failure thrown by the update
    // passes on to whoever awaits write().
    const std::shared_ptr<VaultService> vault = service();
    auto updating = vault->updateEntry(std::move(args));
    co_await std::move(updating);
}
