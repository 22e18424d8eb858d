#pragma once

#include "models/interventions/intervention.h"

#include <QWidget>

#include <functional>

class InterventionMapAction;
class QToolButton;

// The buttons at the end of an intervention's card: directions and "Azioni". Made once per card
// and pointed at whichever intervention the card shows, so a view switch only retells them.
// The icons take the palette's colour when made; a theme change makes a new one.
class InterventionCardActions final : public QWidget
{
public:
    // Opens the actions of the intervention the card showed when bound, below `more`.
    using MoreHandler = std::function<void(QToolButton *more)>;

    explicit InterventionCardActions(QWidget *parent = nullptr);

    void bind(const Intervention &intervention, MoreHandler onMore);

    InterventionMapAction *mapAction() const { return m_map; }
    QToolButton *moreButton() const { return m_more; }

private:
    InterventionMapAction *m_map = nullptr;
    QToolButton *m_more = nullptr;
    MoreHandler m_onMore;
};
