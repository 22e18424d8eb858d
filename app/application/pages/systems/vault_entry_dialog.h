#pragma once

#include "models/systems/device.h"
#include "pages/systems/vault_entry_form.h"
#include "screen/form_dialog.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

#include <QLineEdit>
#include <QPlainTextEdit>

class VaultService;

// What both credential dialogs share: the title, the scrolling form 650 px wide, "Annulla" and
// the save button, the checks before a save and how a save shows and ends. The value field is
// emptied however the dialog closes.
class VaultEntryDialog : public FormDialog
{
    Q_OBJECT

public:
    VaultEntryForm *form() const { return m_form; }

    // Checks title and value and writes; one write at a time; closes accepted once written.
    QCoro::Task<> save();

    void done(int result) override;

protected:
    struct Texts
    {
        QString title;
        QString saveLabel;
        QString saveIcon;
        QString savingLabel;
        QString emptyValue;    // the snack bar for an empty value
        QString failurePrefix; // before the failure's text
        bool spinner = false;  // a progress in place of the icon while saving
    };

    VaultEntryDialog(Texts texts, VaultEntryForm *form, QWidget *parent);

    // The service call with the fields as typed; it copies what it needs before its first wait
    // and touches the dialog no more after it.
    virtual QCoro::Task<> write() = 0;

    std::shared_ptr<VaultService> service() const { return m_service; }

    // The service's arguments with the fields as typed (the service trims and encrypts).
    template <typename Args> Args typed(Args args) const
    {
        args.deviceId = m_form->deviceId();
        args.title = m_form->titleField()->text();
        args.credentialType = m_form->typeField()->text();
        args.username = m_form->usernameField()->text();
        args.value = m_form->valueField()->text();
        args.notes = m_form->notesField()->toPlainText();
        return args;
    }

private:
    Texts m_texts;
    std::shared_ptr<VaultService> m_service;
    VaultEntryForm *m_form = nullptr;
};
