#include "pages/systems/alarm_control_panel_page.h"

#include "screen/section_page.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QFont>
#include <QVBoxLayout>

AlarmControlPanelPage::AlarmControlPanelPage(Device device, bool canEdit, QWidget *parent)
    : QWidget(parent)
    , m_device(std::move(device))
    , m_canEdit(canEdit)
{
    setObjectName(QStringLiteral("AlarmControlPanelPage"));
    SectionPage::markFrame(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::DemiBold;
    auto *heading =
        Text::plain(m_device.name(), titleStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    heading->setObjectName(QStringLiteral("alarmPanelTitle"));
    outer->addWidget(sectionTopBar(heading, new UnifiedSectionActions({SectionAction::homeButton()}), this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    outer->addLayout(body, 1);
    body->addStretch(1);
    auto *note = new Text(QStringLiteral("Sezione non ancora disponibile in questa versione."), TextStyle{},
                          Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0, this);
    note->setObjectName(QStringLiteral("alarmPanelNote"));
    body->addWidget(note);
    body->addStretch(1);
}
