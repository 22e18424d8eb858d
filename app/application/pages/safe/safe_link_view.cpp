/*
 * Guides the user through linking this device to an area whose key it does not have yet. The area
 * comes from the screen's awaitingLink state and the code to compare from the session's
 * fingerprint; refresh() writes both into the labels. Nothing is polled here: the user presses the
 * verify button, which tries to open the same area again.
 */
#include "pages/safe/safe_link_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include "widgets/controls/svg_icon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SafeLinkView::SafeLinkView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeLinkView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    layout->addWidget(iconLabel(QStringLiteral("lock_reset"), palette().color(QPalette::WindowText), 40, this));
    layout->addWidget(
        safe_widgets::label(QStringLiteral("Collega questo dispositivo"), safe_widgets::Kind::Heading, this));
    layout->addWidget(
        safe_widgets::label(QStringLiteral("Il PIN è pronto e protegge l’accesso su questo dispositivo. Per aprire le "
                                           "password già salvate serve un collegamento iniziale alla tua cassaforte."),
                            safe_widgets::Kind::Large, this));
    m_steps = safe_widgets::label(QString(), safe_widgets::Kind::Body, this);
    m_steps->setObjectName(QStringLiteral("safeLinkSteps"));
    layout->addWidget(m_steps);
    layout->addWidget(safe_widgets::label(QStringLiteral("Codice da confrontare sul dispositivo autorizzato"),
                                          safe_widgets::Kind::Title, this));
    m_fingerprint = safe_widgets::selectable(QString(), this);
    m_fingerprint->setObjectName(QStringLiteral("safeLinkFingerprint"));
    layout->addWidget(m_fingerprint);
    m_verify = safe_widgets::filled(QStringLiteral("Verifica collegamento"), QStringLiteral("sync"), this);
    m_verify->setObjectName(QStringLiteral("safeVerifyLink"));
    // The area is read at the click, not when the view is built, since it is chosen later and can
    // change. With no area waiting, the click does nothing.
    connect(m_verify, &QPushButton::clicked, &screen, [&screen] {
        if (const auto &area = screen.state().awaitingLink)
            screen.openArea(*area);
    });
    layout->addWidget(m_verify);
    m_back = safe_widgets::outlined(QStringLiteral("Torna alle aree"), QStringLiteral("arrow_back"), this);
    // Once the waiting area is forgotten and none is open, SafePage::place() falls through to the
    // list of areas.
    connect(m_back, &QPushButton::clicked, &screen, &SafeScreen::forgetAwaitingLink);
    layout->addWidget(m_back);
}

void SafeLinkView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    // Without a waiting area this is false and the steps name the company area; the test also
    // guards the access to ownerId().
    const bool personal = s.awaitingLink && s.awaitingLink->ownerId().has_value();
    m_steps->setText(
        QStringLiteral("1. Sul dispositivo dove la cassaforte funziona, apri l’area ")
        + (personal ? QStringLiteral("Personale") : QStringLiteral("Aziendale"))
        + QStringLiteral(" e scegli «Dispositivi e accessi».\n\n2. Seleziona questo dispositivo e confronta "
                         "il codice qui sotto. Se coincide, premi «Autorizza e collega».\n\n3. Torna qui e "
                         "premi «Verifica collegamento». Non occorre cambiare il PIN."));
    // The same value that the page's menu shows under "Codice di verifica".
    m_fingerprint->setText(safe.fingerprint());
    m_verify->setEnabled(!s.busy);
    m_back->setEnabled(!s.busy);
}
