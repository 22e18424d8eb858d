#include "widgets/communications/company_board_panel.h"

#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "screen/section_request.h"
#include "widgets/controls/svg_icon.h"
#include "l10n/translate_ui_literal.h"
#include "widgets/text/text.h"

#include <QHBoxLayout>
#include <QPushButton>

CompanyBoardPanel::CompanyBoardPanel(Company company, bool canViewBoard, QWidget *parent)
    : QFrame(parent)
    , m_company(std::move(company))
    , m_canViewBoard(canViewBoard)
{
    setObjectName(QStringLiteral("companyBoardPanel"));
    if (!m_canViewBoard) {
        // Takes no room in the dashboard's column.
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        setFixedSize(0, 0);
        return;
    }
    setProperty("morvaneRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("chat"), QColor(0x3b, 0x82, 0xf6), 22, this));
    TextStyle titleStyle;
    titleStyle.pixelSize = 16;
    titleStyle.weight = QFont::Bold;
    auto *title = new Text(QStringLiteral("Comunicazioni"), titleStyle, Qt::AlignLeft | Qt::AlignVCenter,
                           Text::Overflow::Ellipsis, 1, this);
    title->setObjectName(QStringLiteral("boardTitle"));
    row->addWidget(title, 1);
    m_read = new QPushButton(this);
    m_read->setObjectName(QStringLiteral("boardRead"));
    m_read->setText(translateUiLiteral(QStringLiteral("Leggi")));
    m_read->setCursor(Qt::PointingHandCursor);
    connect(m_read, &QPushButton::clicked, this, &CompanyBoardPanel::openBoard);
    row->addWidget(m_read);
}

void CompanyBoardPanel::openBoard()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        navigator = Navigator::root();
    if (!navigator)
        return;
    SectionRequest request;
    request.board = true;
    if (QWidget *page = SectionRegistry::instance().create(QStringLiteral("chat"), m_company, request))
        navigator->push(page);
}
