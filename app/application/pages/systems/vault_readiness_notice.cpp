#include "pages/systems/vault_readiness_notice.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString vaultNotStartedText(bool administrator)
{
    return administrator
               ? QStringLiteral(
                     "Il Vault non è ancora inizializzato. Inizializzalo da Chiavi del Vault per salvare i codici.")
               : QStringLiteral("Il Vault non è ancora inizializzato. Un amministratore del Vault deve "
                                "inizializzarlo prima di salvare i codici.");
}

QFrame *vaultReadinessNotice(VaultReadiness readiness, bool administrator, std::function<void()> openKeys,
                             QWidget *parent)
{
    if (readiness == VaultReadiness::Ready)
        return nullptr;
    QFrame *card = cardFrame(QStringLiteral("vaultReadinessNotice"), parent);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : card));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("shield"), theme.primary, 24, card), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *text = new Text(readiness == VaultReadiness::NotAuthorised
                              ? QStringLiteral("Vault non autorizzato su questo dispositivo.")
                              : vaultNotStartedText(administrator),
                          card);
    text->setObjectName(QStringLiteral("vaultReadinessText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *button = new QPushButton(QIcon(iconPixmap(QStringLiteral("key"), theme.onPrimary, 18)),
                                   translateUiLiteral(QStringLiteral("Chiavi del Vault")), card);
    button->setObjectName(QStringLiteral("vaultKeysButton"));
    button->setProperty("morvaneRole", QStringLiteral("primary"));
    QObject::connect(button, &QPushButton::clicked, card, [openKeys = std::move(openKeys)] {
        if (openKeys)
            openKeys();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);
    row->addLayout(column, 1);
    return card;
}
