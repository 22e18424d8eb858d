#include "pages/systems/vault_entry_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/vault_entry_form.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/vault/vault_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kVaultEntryFormWidth = 650;

} // namespace

VaultEntryDialog::VaultEntryDialog(Texts texts, VaultEntryForm *form, QWidget *parent)
    : QDialog(parent)
    , m_texts(std::move(texts))
    , m_service(std::make_shared<VaultService>(BackendClient::instance()))
    , m_form(form)
{
    setWindowTitle(translateUiLiteral(m_texts.title));
    setModal(true);
    resize(kVaultEntryFormWidth + 48, 640);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new Text(m_texts.title, textStyleOf(20, QFont::Bold)));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    form->setStyleSheet(QStringLiteral("QWidget#vaultEntryForm { background: transparent; }"));
    form->setMinimumWidth(kVaultEntryFormWidth);
    form->setMaximumWidth(kVaultEntryFormWidth);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const QWidget *place = parentWidget() ? parentWidget() : this;
    const DialogButtons made = DialogButtons::make(this, place, m_texts.saveLabel, m_texts.saveIcon);
    m_cancel = made.cancel;
    m_save = made.save;
    buttons->addWidget(m_cancel);
    m_progress = new BusySpinner(16, MorvaneTheme::forMode(MorvaneTheme::modeAt(place)).primary, this);
    m_progress->hide();
    buttons->addWidget(m_progress);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    // The cancel button rejects; the value is emptied in done().
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<bool> VaultEntryDialog::run(VaultEntryDialog *dialog)
{
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    co_return answer == QDialog::Accepted;
}

void VaultEntryDialog::done(int result)
{
    // Whatever closes the dialog (its buttons, Escape, the window), the secret goes with it.
    m_form->clearValue();
    QDialog::done(result);
}

void VaultEntryDialog::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}

void VaultEntryDialog::showSaving(bool saving)
{
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(translateUiLiteral(saving ? m_texts.savingLabel : m_texts.saveLabel));
    if (m_texts.spinner) {
        m_progress->setVisible(saving);
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
        m_save->setIcon(saving ? QIcon() : QIcon(iconPixmap(m_texts.saveIcon, theme.onPrimary, 18)));
    }
}

QCoro::Task<> VaultEntryDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (m_saving)
        co_return;
    if (m_form->titleField()->text().trimmed().isEmpty()) {
        showSnackBar(QStringLiteral("Inserisci il titolo della credenziale."));
        co_return;
    }
    // Not trimmed: blanks are a value.
    if (m_form->valueField()->text().isEmpty()) {
        showSnackBar(m_texts.emptyValue);
        co_return;
    }
    const QPointer<VaultEntryDialog> self(this);
    m_saving = true;
    showSaving(true);
    try {
        auto writing = write();
        co_await std::move(writing);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_saving = false;
        showSaving(false);
        showSnackBar(m_texts.failurePrefix, errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    showSaving(false);
    accept();
}
