/*
 * Arranges equally wide tiles without a QLayout: place() sets each tile's geometry by hand, from
 * the grid's width and the tile count. The height reported to the surrounding layout comes from
 * the same columns() rule, so both must change together. Adding a tile or changing the width
 * places the tiles again and asks for a new height.
 */
#include "widgets/home/quick_actions_grid.h"

#include "widgets/home/quick_action_tile.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

QuickActionsGrid::QuickActionsGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quickActionsGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QuickActionsGrid::addTile(QuickActionTile *tile)
{
    // Reparenting makes the tile a child owned by the grid but also hides it, hence the show()
    // below.
    tile->setParent(this);
    m_tiles.append(tile);
    tile->show();
    place();
    updateGeometry();
}

int QuickActionsGrid::columns(qreal width, int tileCount)
{
    // The clamp gives 1 even for no tiles, so the column count can be used as a divisor.
    if (width >= 1150)
        return std::clamp(tileCount, 1, 4);
    if (width >= 700)
        return 2;
    return 1;
}

qreal QuickActionsGrid::tileWidth(qreal width, int columns)
{
    return (width - (columns - 1) * kGap) / columns;
}

int QuickActionsGrid::heightForWidth(int width) const
{
    const int count = static_cast<int>(m_tiles.size());
    if (count == 0)
        return 0;
    const int perRow = columns(width, count);
    // Division rounded up: 5 tiles at width 800 take 2 columns and (5 + 1) / 2 = 3 rows, so the
    // height is 3 × 82 + 2 × 14 = 274.
    const int rows = (count + perRow - 1) / perRow;
    return rows * QuickActionTile::kHeight + (rows - 1) * kGap;
}

QSize QuickActionsGrid::sizeHint() const
{
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

QSize QuickActionsGrid::minimumSizeHint() const
{
    return {200, heightForWidth(std::max(width(), 200))};
}

void QuickActionsGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
    if (event->oldSize().width() != event->size().width())
        updateGeometry(); // the row count may have changed with the width
}

void QuickActionsGrid::place()
{
    const int count = static_cast<int>(m_tiles.size());
    if (count == 0)
        return;
    const qreal w = width();
    const int perRow = columns(w, count);
    const qreal tile = tileWidth(w, perRow);
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int column = i % perRow;
        // Edges rounded from the exact positions, so the gaps stay 14 and the last tile ends flush.
        const int left = static_cast<int>(std::lround(column * (tile + kGap)));
        // At width 1151 with 4 columns a tile is 277.25 wide: the second spans 291 to 569 and the
        // third starts at 583. Widths may differ by a pixel.
        const int right = static_cast<int>(std::lround(column * (tile + kGap) + tile));
        m_tiles[i]->setGeometry(left, row * (QuickActionTile::kHeight + kGap), right - left, QuickActionTile::kHeight);
    }
}
