#pragma once

#include <QList>
#include <QWidget>

class QuickActionTile;

// Lays the quick action tiles out in rows, 14 apart both ways. The number of columns follows
// the grid's own width: from 1150 as many as tiles (1 to 4), from 700 two, below one; every
// tile is (width − (columns − 1) × 14) ÷ columns wide.
class QuickActionsGrid final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGap = 14;

    explicit QuickActionsGrid(QWidget *parent = nullptr);

    void addTile(QuickActionTile *tile);
    const QList<QuickActionTile *> &tiles() const { return m_tiles; }

    static int columns(qreal width, int tileCount);
    static qreal tileWidth(qreal width, int columns);
    int columns() const { return columns(width(), static_cast<int>(m_tiles.size())); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<QuickActionTile *> m_tiles;
};
