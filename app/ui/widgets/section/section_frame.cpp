/*
 * Lays out a hand-built section page as a top bar followed by a body that scrolls in the remaining
 * space.
 */
#include "widgets/section/section_frame.h"

#include "screen/section_page.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *sectionFrameLayout(QWidget *page, QWidget *title, UnifiedSectionActions *actions)
{
    SectionPage::markFrame(page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sectionTopBar(title, actions, page));
    return layout;
}

QScrollArea *addScrollingBody(QVBoxLayout *layout, QWidget *body)
{
    auto *scroll = new QScrollArea;
    // Lets the scroll area resize the body to its viewport; otherwise the body would keep its own
    // size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    return scroll;
}
