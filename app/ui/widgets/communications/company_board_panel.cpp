/*
 * Shows a dashboard card whose embedded board line exists only while its page is the current one.
 * showEvent finds the navigator around the card and connects its page changes to updateFrame,
 * which builds, keeps or deletes the line. The line is tied to a key made of company and user, so
 * another user gets a new one. A change of user is noticed only when updateFrame runs.
 */
#include "widgets/communications/company_board_panel.h"

#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "screen/section_request.h"
#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stands for the user id while nobody is signed in.
const QString kNobody = QStringLiteral("signed-out");

} // namespace

CompanyBoardPanel::CompanyBoardPanel(Company company, bool canViewBoard, FrameSource source, QWidget *parent)
    : QFrame(parent)
    , m_company(std::move(company))
    , m_canViewBoard(canViewBoard)
    , m_source(std::move(source))
{
    setObjectName(QStringLiteral("companyBoardPanel"));
    if (!m_canViewBoard) {
        // Takes no room in the dashboard's column.
        setVisible(false);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        setFixedSize(0, 0);
        // The button and the line's box are never made in this case, so m_read and m_box stay
        // null. updateFrame checks the same right before it touches the box.
        return;
    }
    setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 14, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("notifications_active"), QColor(0x3b, 0x82, 0xf6), 22, this));
    TextStyle titleStyle;
    titleStyle.pixelSize = 16;
    titleStyle.weight = QFont::Bold;
    // The dashboard's card speaks the chosen language, though the board it opens stays Italian.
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
    column->addLayout(row);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("boardLine"));
    m_box->setFixedHeight(kLineHeight);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_box);
}

void CompanyBoardPanel::openBoard()
{
    // The navigator that holds the card is preferred, and the root one serves when the card sits
    // in none. With neither, or when the registry makes no page, the click does nothing.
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

void CompanyBoardPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Looked up at each show, because the card may have been placed under a navigator, or moved to
    // another, since it was made. The old connection is dropped first, so that pages turned
    // elsewhere no longer reach this card.
    Navigator *navigator = Navigator::of(this);
    if (navigator != m_navigator) {
        if (m_navigator)
            disconnect(m_navigator, nullptr, this, nullptr);
        m_navigator = navigator;
        if (navigator)
            connect(navigator, &Navigator::currentPageChanged, this, &CompanyBoardPanel::updateFrame);
    }
    updateFrame();
}

bool CompanyBoardPanel::isCurrentPage() const
{
    // Without a navigator the card never counts as current, and no line is built.
    if (!m_navigator)
        return false;
    const QWidget *page = m_navigator->currentPage();
    // The page is usually an ancestor of the card, but the card may also be the page itself.
    return page && (page == this || page->isAncestorOf(this));
}

void CompanyBoardPanel::updateFrame()
{
    if (!m_canViewBoard || !m_source.build)
        return;
    QString user = m_source.userId ? m_source.userId() : QString();
    // For company "c1" the key is "c1:u7" with user "u7" signed in, and "c1:signed-out" with
    // nobody.
    const QString key = m_company.id() + QLatin1Char(':') + (user.isEmpty() ? kNobody : user);
    const bool wanted = isCurrentPage();
    // Showing the card again for the same user keeps the running line instead of restarting it.
    if (wanted && m_frame && key == m_frameKey)
        return;
    // Deleted at once and not through deleteLater, so the old line is gone before another is built
    // below.
    if (m_frame) {
        // Its messenger, bridge, chat frame and relay client go with it.
        delete m_frame.data();
        m_frameKey.clear();
    }
    if (!wanted)
        return;
    // The builder may return null: the key then stays empty, and the next updateFrame tries again.
    m_frame = m_source.build(m_company, m_box);
    if (m_frame) {
        m_frameKey = key;
        m_box->layout()->addWidget(m_frame);
        m_frame->show();
    }
}
