/*
 * Shows a freshly prepared recovery code and lets the user go on only after ticking that it has
 * been kept. The view holds no state: the tick, the save and the cancel go straight to the
 * SafeScreen, and refresh() reads the code and the tick back from its recovery flow. Account mode
 * and device mode differ only in their texts.
 */
#include "pages/safe/safe_recovery_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

SafeRecoveryView::SafeRecoveryView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeRecoveryView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    layout->addWidget(
        safe_widgets::label(QStringLiteral("Recupero della cassaforte"), safe_widgets::Kind::Heading, this));
    m_text = safe_widgets::label(QString(), safe_widgets::Kind::Large, this);
    layout->addWidget(m_text);
    m_code = safe_widgets::selectable(QString(), this);
    m_code->setObjectName(QStringLiteral("safeRecoveryCodeShown"));
    layout->addWidget(m_code);
    m_kept = new QCheckBox(QStringLiteral("Ho conservato il codice di recupero"), this);
    m_kept->setObjectName(QStringLiteral("safeCodeKept"));
    connect(m_kept, &QCheckBox::toggled, &screen, &SafeScreen::setCodeKept);
    layout->addWidget(m_kept);
    m_save = safe_widgets::filled(QString(), QStringLiteral("save"), this);
    m_save->setObjectName(QStringLiteral("safeSaveRecovery"));
    connect(m_save, &QPushButton::clicked, &screen, &SafeScreen::saveRecovery);
    layout->addWidget(m_save);
    auto *cancel = safe_widgets::outlined(QStringLiteral("Annulla"), {}, this);
    cancel->setObjectName(QStringLiteral("safeRecoveryCancel"));
    // Cancelling abandons the prepared package, and the next refresh() empties the code label.
    connect(cancel, &QPushButton::clicked, &screen, &SafeScreen::dropRecoveryPackage);
    layout->addWidget(cancel);
}

void SafeRecoveryView::refresh()
{
    const SafeRecoveryFlow &recovery = m_screen.recovery();
    const bool account = m_screen.accountMode();
    m_text->setText(account
                        ? QStringLiteral("Conserva questo codice in un luogo sicuro. Insieme all’accesso al tuo "
                                         "account permette di reimpostare il PIN. Sostituisce qualsiasi codice "
                                         "precedente e può essere usato una sola volta.")
                        : QStringLiteral("Conserva questo codice in un luogo sicuro, separato dal file che salverai. "
                                         "Servono entrambi, insieme all’accesso al tuo account, per recuperare la "
                                         "cassaforte."));
    // Emptied as soon as the package goes: a locked page keeps no code in a hidden label.
    m_code->setText(recovery.package() ? QString::fromStdString(recovery.package()->code()) : QString());
    {
        // Without the blocker setChecked() would emit toggled, which calls setCodeKept(), and that
        // rebuilds the screen from inside its own refresh.
        const QSignalBlocker blocker(m_kept);
        m_kept->setChecked(recovery.codeKept());
    }
    m_save->setText(account ? QStringLiteral("Conferma codice conservato") : QStringLiteral("Salva il file cifrato"));
    // The tick is read from the flow and not from the checkbox, so a flow that has dropped its
    // package and its tick also disables the button.
    m_save->setEnabled(recovery.codeKept());
}
