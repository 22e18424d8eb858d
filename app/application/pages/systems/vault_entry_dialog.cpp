#include "pages/systems/vault_entry_dialog.h"

#include "backend_client/backend_client.h"
#include "pages/systems/vault_entry_form.h"
#include "services/vault/vault_service.h"

#include <QLineEdit>

namespace {

constexpr int kVaultEntryFormWidth = 650;

} // namespace

VaultEntryDialog::VaultEntryDialog(Texts texts, VaultEntryForm *form, QWidget *parent)
    : FormDialog(parent)
    , m_texts(std::move(texts))
    , m_service(std::make_shared<VaultService>(BackendClient::instance()))
    , m_form(form)
{
    m_scope.keep(m_service);
    resize(kVaultEntryFormWidth + 48, 640);
    addHeading(m_texts.title);
    form->setMinimumWidth(kVaultEntryFormWidth);
    form->setMaximumWidth(kVaultEntryFormWidth);
    addScrollingFields(form);
    // The cancel button rejects; the value is emptied in done().
    addButtons(m_texts.saveLabel, m_texts.saveIcon, [this] { save(); });
    setSavingLabel(m_texts.savingLabel);
    if (m_texts.spinner)
        showProgressBesideSaveButton();
}

void VaultEntryDialog::done(int result)
{
    // Whatever closes the dialog (its buttons, Escape, the window), the secret goes with it.
    m_form->clearValue();
    QDialog::done(result);
}

QCoro::Task<> VaultEntryDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (isSaving())
        co_return;
    if (m_form->titleField()->text().trimmed().isEmpty()) {
        showMessage(QStringLiteral("Inserisci il titolo della credenziale."));
        co_return;
    }
    // Not trimmed: blanks are a value.
    if (m_form->valueField()->text().isEmpty()) {
        showMessage(m_texts.emptyValue);
        co_return;
    }
    auto saving = runSave([this] { return write(); }, m_texts.failurePrefix);
    if (co_await std::move(saving))
        accept();
}
