#pragma once

#include "services/customers/map_tile_service.h"
#include "screen/task_scope.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSet>
#include <QWidget>

#include <memory>

class Text;

// A still map centred on one point at a fixed zoom: the raster tiles that cover the widget,
// a pin on the point and the tiles' attribution. No gestures; a new point is a new view.
class StaticMapView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kZoom = 16;
    static constexpr int kCornerRadius = 12;
    static constexpr int kPinSize = 42;
    static constexpr int kPinBox = 44;

    StaticMapView(GeoPoint point, QColor frameColor, QColor pinColor, QWidget *parent = nullptr);

    const GeoPoint &point() const { return m_point; }
    // Tiles asked for and not yet answered, and tiles drawn.
    int pendingTileCount() const { return m_pending.size(); }
    int loadedTileCount() const { return m_tiles.size(); }
    Text *attribution() const { return m_attribution; }

    // The tiles (column, row) that cover a view of `size` centred on `centre`.
    static QList<QPoint> tilesCovering(const TilePosition &centre, QSize size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

signals:
    void tilesSettled();

private:
    QPointF topLeftInWorld() const;
    void requestTiles();
    QCoro::Task<> fetch(QPoint tile);

    GeoPoint m_point;
    TilePosition m_centre;
    QColor m_frameColor;
    QColor m_pinColor;
    std::shared_ptr<MapTileService> m_service = std::make_shared<MapTileService>();
    QHash<QPoint, QImage> m_tiles;
    QSet<QPoint> m_pending;
    QSet<QPoint> m_failed;
    Text *m_attribution = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
