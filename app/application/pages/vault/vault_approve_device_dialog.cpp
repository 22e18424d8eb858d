/*
 * Lays out the whole dialog in its constructor: the device's name, its fingerprint, a hint and a
 * checkbox that switches the approve button. The dialog approves nothing itself. It only ends as
 * accepted, and whoever opened it acts on that result.
 */
#include "pages/vault/vault_approve_device_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

VaultApproveDeviceDialog::VaultApproveDeviceDialog(const QString &deviceName, const QString &fingerprint,
                                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("vaultApproveDialog"));
    // Wide enough for the fingerprint to read in two lines of sixteen pairs.
    setMinimumWidth(460);
    // Taken from the parent when there is one, so the colours match the page the dialog opens
    // over. They are read once, at construction.
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(new Text(QStringLiteral("Approva dispositivo"), textStyleOf(18, QFont::DemiBold)));
    Text *name = Text::plain(deviceName, textStyleOf(15, QFont::Bold));
    name->setObjectName(QStringLiteral("vaultApproveDeviceName"));
    column->addWidget(name);
    Text *code = Text::plain(fingerprint.isEmpty() ? QStringLiteral("—") : fingerprint,
                             textStyleOf(13, QFont::Normal, theme.onSurface));
    code->setObjectName(QStringLiteral("vaultApproveFingerprint"));
    // With a fixed-width font the pairs line up in columns, which makes two codes easier to
    // compare by eye.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    code->setFont(mono);
    code->setWordWrap(true);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(code);
    auto *hint = new Text(QStringLiteral("Confronta questo codice con quello mostrato sul dispositivo da approvare."),
                          textStyleOf(13, QFont::Normal, theme.hintText));
    hint->setWordWrap(true);
    column->addWidget(hint);
    m_compared = new QCheckBox(translateUiLiteral(QStringLiteral("Ho confrontato i codici: coincidono")));
    m_compared->setObjectName(QStringLiteral("vaultApproveCompared"));
    column->addWidget(m_compared);

    const DialogButtons buttons = DialogButtons::make(this, parent ? parent : this, QStringLiteral("Approva"));
    m_approve = buttons.save;
    m_approve->setEnabled(false);
    // Clearing the box again switches the button off again.
    connect(m_compared, &QCheckBox::toggled, m_approve, &QPushButton::setEnabled);
    // The box is read once more at the click, so accepting depends on the box itself and not only
    // on the button's enabled state.
    connect(m_approve, &QPushButton::clicked, this, [this] {
        if (m_compared->isChecked())
            accept();
    });
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.save);
    column->addLayout(row);
}
