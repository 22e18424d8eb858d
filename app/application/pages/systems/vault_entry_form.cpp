#include "pages/systems/vault_entry_form.h"

#include "l10n/translate_ui_literal.h"
#include "pages/dialog_parts.h"
#include "widgets/controls/password_eye_icon.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

VaultEntryForm::VaultEntryForm(QList<Device> devices, std::optional<QString> deviceId, bool hints, QWidget *parent)
    : QWidget(parent)
    , m_deviceId(std::move(deviceId))
{
    setObjectName(QStringLiteral("vaultEntryForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 8, 0);
    const auto line = [&](const char *name, const QString &label, const QString &hint) {
        column->addWidget(dialog_parts::fieldLabel(label, this));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(translateUiLiteral(label));
        if (hints && !hint.isEmpty())
            edit->setPlaceholderText(translateUiLiteral(hint));
        column->addWidget(edit);
        return edit;
    };
    m_title = line("vaultTitle", QStringLiteral("Titolo *"), QStringLiteral("Es. Codice installatore"));
    m_type = line("vaultType", QStringLiteral("Tipo"), QStringLiteral("Es. PIN, Password, Codice, API key..."));
    if (!devices.isEmpty()) {
        column->addWidget(dialog_parts::fieldLabel(QStringLiteral("Dispositivo associato"), this));
        m_deviceBox = new QComboBox(this);
        m_deviceBox->setObjectName(QStringLiteral("vaultDevice"));
        m_deviceBox->setAccessibleName(translateUiLiteral(QStringLiteral("Dispositivo associato")));
        m_deviceBox->addItem(translateUiLiteral(QStringLiteral("Nessun dispositivo")), QVariant());
        for (const Device &device : std::as_const(devices))
            m_deviceBox->addItem(device.name(), device.id());
        // A link outside the list shows no selection rather than a wrong one.
        m_deviceBox->setCurrentIndex(m_deviceId ? m_deviceBox->findData(*m_deviceId) : 0);
        connect(m_deviceBox, &QComboBox::activated, this, [this](int index) {
            const QVariant id = m_deviceBox->itemData(index);
            m_deviceId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        });
        column->addWidget(m_deviceBox);
    }
    m_username = line("vaultUsername", QStringLiteral("Username / Utente"), QString());
    m_value = line("vaultValue", QStringLiteral("Valore protetto *"), QString());
    m_value->setEchoMode(QLineEdit::Password);
    m_eye =
        m_value->addAction(passwordEyeIcon(true, palette().color(QPalette::ButtonText)), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("vaultValueEye"));
    connect(m_eye, &QAction::triggered, this, &VaultEntryForm::toggleMasking);
    column->addWidget(dialog_parts::fieldLabel(QStringLiteral("Note"), this));
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("vaultNotes"));
    m_notes->setAccessibleName(translateUiLiteral(QStringLiteral("Note")));
    m_notes->setTabChangesFocus(true);
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_notes);
    column->addStretch();
}

VaultEntryForm::~VaultEntryForm()
{
    clearValue();
}

void VaultEntryForm::toggleMasking()
{
    m_masked = !m_masked;
    m_value->setEchoMode(m_masked ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(passwordEyeIcon(m_masked, palette().color(QPalette::ButtonText)));
}

void VaultEntryForm::clearValue()
{
    if (!m_value)
        return;
    // setText, not clear(): clear() is undoable, so the field's history would keep the value.
    m_value->setText(QString());
}
