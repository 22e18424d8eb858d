/*
 * Holds the two buttons that end a card and lets them be redirected without being rebuilt. bind()
 * replaces both the map button's intervention and the stored handler, so the two always refer to
 * the same entry.
 */
#include "widgets/interventions/intervention_card_actions.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/interventions/intervention_map_action.h"

#include <QBoxLayout>
#include <QToolButton>

InterventionCardActions::InterventionCardActions(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Starts with a blank intervention, because the button needs one to be built; bind() supplies
    // the real one.
    m_map = new InterventionMapAction(Intervention(Intervention::Fields()), this);
    layout->addWidget(m_map);
    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("interventionActions"));
    m_more->setAutoRaise(true);
    m_more->setIcon(QIcon(iconPixmap(QStringLiteral("more_vert"), palette().color(QPalette::ButtonText), 22)));
    m_more->setToolTip(translateUiLiteral(QStringLiteral("Azioni")));
    // The handler is read at the click: it is the one of the card's latest binding.
    connect(m_more, &QToolButton::clicked, this, [this] {
        // Before the first bind, or with an empty handler, a click does nothing.
        if (m_onMore)
            m_onMore(m_more);
    });
    layout->addWidget(m_more);
}

void InterventionCardActions::bind(const Intervention &intervention, MoreHandler onMore)
{
    m_map->setIntervention(intervention);
    m_onMore = std::move(onMore);
}
