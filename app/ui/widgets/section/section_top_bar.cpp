#include "widgets/section/section_top_bar.h"

#include "screen/section_page.h"
#include "widgets/section/unified_section_actions.h"

#include <QHBoxLayout>
#include <QWidget>

QWidget *sectionTopBar(QWidget *title, QWidget *parent)
{
    return sectionTopBar(title, new UnifiedSectionActions(), parent);
}

QWidget *sectionTopBar(QWidget *title, UnifiedSectionActions *actions, QWidget *parent)
{
    auto *topBar = new QWidget(parent);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(16, 8, 8, 8);
    topLayout->addWidget(title, 1);
    topLayout->addWidget(actions);
    SectionPage::markTopBar(topBar);
    return topBar;
}
