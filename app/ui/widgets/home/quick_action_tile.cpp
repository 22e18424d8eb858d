/*
 * Builds one dashboard card from an icon, a title, a subtitle and a chevron, and turns mouse and
 * keyboard input into a single signal. The constructor sets up the whole appearance once;
 * afterwards the two event handlers both end in clicked(), which carries no argument, so a
 * receiver needing the action asks id().
 */
#include "widgets/home/quick_action_tile.h"

#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

QuickActionTile::QuickActionTile(const QString &id, const QString &title, const QString &subtitle, const QIcon &icon,
                                 QWidget *parent)
    : QFrame(parent)
    , m_id(id)
{
    setObjectName(QStringLiteral("quickAction"));
    setProperty("morvaneRole", QStringLiteral("card"));
    setProperty("shortcutId", id);
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the card be reached by Tab as well as by click, which keyPressEvent needs
    // to receive anything.
    setFocusPolicy(Qt::StrongFocus);
    // QuickActionsGrid computes its rows from this same constant. The vertical margins below leave
    // 82 − 24 = 58 pixels, enough for the 46 pixel icon tile.
    setFixedHeight(kHeight);
    setAccessibleName(title);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 14, 12);
    row->setSpacing(14);

    auto *tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("quickActionIcon"));
    tile->setFixedSize(46, 46);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: rgba(33, 99, 235, 0.16); border-radius: 12px;"));
    tile->setPixmap(icon.pixmap(24, 24));
    row->addWidget(tile);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    TextStyle titleStyle;
    titleStyle.pixelSize = 17;
    titleStyle.weight = QFont::Bold;
    // Titles and subtitles are the dashboard's own literals, module titles included.
    auto *heading = new Text(title, titleStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, this);
    heading->setObjectName(QStringLiteral("quickActionTitle"));
    TextStyle subStyle;
    subStyle.pixelSize = 13;
    auto *sub = new Text(subtitle, subStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, this);
    sub->setObjectName(QStringLiteral("quickActionSubtitle"));
    // Equal stretches above and below keep the two lines together in the middle of the card.
    texts->addStretch(1);
    texts->addWidget(heading);
    texts->addWidget(sub);
    texts->addStretch(1);
    // Only the texts stretch, so they take the spare width and push the chevron to the right edge.
    row->addLayout(texts, 1);

    auto *chevron = iconLabel(QStringLiteral("chevron_right"), palette().color(QPalette::WindowText), 20, this);
    row->addWidget(chevron);
}

void QuickActionTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The release decides: letting go of the left button outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void QuickActionTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        // Returning here keeps the key accepted; other keys go to the base class, so a parent can
        // still handle them.
        return;
    }
    QFrame::keyPressEvent(event);
}
