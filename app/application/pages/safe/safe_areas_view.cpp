/*
 * Shows a card for each area the session lists, plus the buttons that create a personal or a
 * company area. The constructor builds the fixed parts once, and refresh() rebuilds the cards and
 * sets the buttons from the screen's session and state. A click changes nothing here: it goes to
 * SafeScreen through openArea() or createArea().
 */
#include "pages/safe/safe_areas_view.h"

#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

SafeAreasView::SafeAreasView(SafeScreen &screen)
    : SafeView(screen)
{
    setObjectName(QStringLiteral("safeAreasView"));
    QVBoxLayout *layout = safe_widgets::column(this, 14);
    layout->addWidget(safe_widgets::label(QStringLiteral("Le tue aree"), safe_widgets::Kind::Heading, this));
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(10);
    layout->addLayout(m_cards);
    m_createPersonal = safe_widgets::outlined(QStringLiteral("Crea area personale"), QStringLiteral("add"), this);
    m_createPersonal->setObjectName(QStringLiteral("safeCreatePersonal"));
    connect(m_createPersonal, &QPushButton::clicked, &screen, [&screen] { screen.createArea(true); });
    layout->addWidget(m_createPersonal);
    m_createCompany = safe_widgets::outlined(QStringLiteral("Crea area aziendale"), QStringLiteral("add"), this);
    m_createCompany->setObjectName(QStringLiteral("safeCreateCompany"));
    connect(m_createCompany, &QPushButton::clicked, &screen, [&screen] { screen.createArea(false); });
    layout->addWidget(m_createCompany);
}

void SafeAreasView::refresh()
{
    const SafeScreen::State &s = m_screen.state();
    const SafeSession &safe = m_screen.session();
    // Cards are rebuilt from nothing on each refresh; without this, a second set would pile up
    // under the first.
    safe_widgets::clear(m_cards);
    for (const SafeSpace &area : safe.areas()) {
        // An area with an owner id is a personal one; without it, it is the company's.
        const bool personal = area.ownerId().has_value();
        QPushButton *card = safe_widgets::card(
            personal ? QStringLiteral("person") : QStringLiteral("people"),
            personal ? QStringLiteral("Personale") : QStringLiteral("Aziendale"),
            personal ? QStringLiteral("Accessibile solo a te") : QStringLiteral("Solo utenti autorizzati"), this);
        card->setObjectName(personal ? QStringLiteral("safeAreaPersonal") : QStringLiteral("safeAreaCompany"));
        card->setEnabled(!s.busy);
        // The area is copied into the handler because the loop's reference is gone by the time of
        // the click.
        connect(card, &QPushButton::clicked, &m_screen, [&screen = m_screen, area] { screen.openArea(area); });
        m_cards->addWidget(card);
    }
    const auto has = [&safe](bool personal) {
        return std::any_of(safe.areas().cbegin(), safe.areas().cend(),
                           [personal](const SafeSpace &area) { return area.ownerId().has_value() == personal; });
    };
    m_createPersonal->setVisible(!has(true));
    m_createPersonal->setEnabled(!s.busy);
    // With just a personal area in the list, has(true) hides the personal button, while has(false)
    // lets the company button show, provided the role is "owner".
    m_createCompany->setVisible(m_screen.company().role() == QLatin1String("owner") && !has(false));
    m_createCompany->setEnabled(!s.busy);
}
