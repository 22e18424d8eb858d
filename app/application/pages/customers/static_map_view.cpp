/*
 * Draws a still map out of raster tiles that arrive one by one. Showing or resizing the widget
 * works out which tiles cover it and fetches those not yet known. An answer is stored under its
 * grid position and triggers a repaint, which places the tiles relative to the view's top left
 * corner. A requested tile is pending, loaded or failed, and tilesSettled is emitted when an
 * answer leaves none pending.
 */
#include "pages/customers/static_map_view.h"

#include "services/log.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

StaticMapView::StaticMapView(GeoPoint point, QColor frameColor, QColor pinColor, QWidget *parent)
    : QWidget(parent)
    , m_point(point)
    , m_centre(MapTileService::tileAt(point, kZoom))
    , m_frameColor(std::move(frameColor))
    , m_pinColor(std::move(pinColor))
{
    setObjectName(QStringLiteral("staticMapView"));
    // Map tiles are light whatever the theme, so the attribution keeps dark text on a light box.
    m_attribution = new Text(QStringLiteral("© OpenStreetMap contributors"), textStyleOf(11, QFont::Normal, QColor(0x1A1C1E)),
                             Qt::AlignCenter, Text::Overflow::Clip, 1, this);
    m_attribution->setObjectName(QStringLiteral("mapAttribution"));
    m_attribution->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 220); color: #1a1c1e; border-radius: 4px; padding: 1px 5px;"));
    m_attribution->adjustSize();
}

QPointF StaticMapView::topLeftInWorld() const
{
    const double centreX = double(m_centre.column) * MapTileService::kTileSize + m_centre.pixelX;
    const double centreY = double(m_centre.row) * MapTileService::kTileSize + m_centre.pixelY;
    return QPointF(centreX - width() / 2.0, centreY - height() / 2.0);
}

// With 256 px tiles, a centre at column 10, pixel 128, and a width of 512, left is 2688 - 256 =
// 2432. The first column is floor(9.5) = 9 and the last is floor(2943 / 256) = 11.
QList<QPoint> StaticMapView::tilesCovering(const TilePosition &centre, QSize size)
{
    const double tile = MapTileService::kTileSize;
    const double left = centre.column * tile + centre.pixelX - size.width() / 2.0;
    const double top = centre.row * tile + centre.pixelY - size.height() / 2.0;
    const int rows = 1 << kZoom;
    QList<QPoint> tiles;
    if (size.isEmpty())
        return tiles;
    // floor rather than a plain cast, which would turn -0.5 into 0 and lose the tile at -1. The -
    // 1 takes the last pixel inside the view, so an edge that falls exactly on a tile border adds
    // no extra tile.
    for (int row = int(std::floor(top / tile)); row <= int(std::floor((top + size.height() - 1) / tile)); ++row) {
        if (row < 0 || row >= rows)
            continue; // above or below the world: the frame's colour
        for (int column = int(std::floor(left / tile)); column <= int(std::floor((left + size.width() - 1) / tile));
             ++column)
            tiles.append(QPoint(column, row));
    }
    return tiles;
}

void StaticMapView::requestTiles()
{
    if (!isVisible())
        return;
    for (const QPoint &tile : tilesCovering(m_centre, size())) {
        if (m_tiles.contains(tile) || m_pending.contains(tile) || m_failed.contains(tile))
            continue;
        // Marked before the call, because fetch may finish without suspending and must find the
        // tile to remove.
        m_pending.insert(tile);
        fetch(tile);
    }
}

QCoro::Task<> StaticMapView::fetch(QPoint tile)
{
    const auto self = m_scope.self(this);
    const int columns = 1 << kZoom;
    // At zoom 16 there are 65536 columns, so column -1 asks for 65535. The tile keeps its
    // unwrapped key, which paintEvent needs to draw it at the left.
    const int column = ((tile.x() % columns) + columns) % columns; // the world repeats sideways
    std::optional<QImage> image;
    try {
        // Shared: the view may be gone before the answer.
        const std::shared_ptr<MapTileService> service = m_service;
        auto call = service->tile(kZoom, column, tile.y());
        image = co_await std::move(call);
    } catch (const std::exception &) {
        qCInfo(lcCustomers) << "map tile failed";
    }
    if (!self)
        co_return;
    m_pending.remove(tile);
    // Either set stops requestTiles from asking again, so a failed tile is not retried by this
    // view.
    if (image)
        m_tiles.insert(tile, *image);
    else
        m_failed.insert(tile); // the frame's colour shows through
    update();
    if (m_pending.isEmpty())
        emit tilesSettled();
}

void StaticMapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Requests made while hidden are ignored, so the first tiles are asked for here.
    requestTiles();
}

void StaticMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_attribution->adjustSize();
    m_attribution->move(width() - m_attribution->width() - 6, height() - m_attribution->height() - 6);
    requestTiles();
}

void StaticMapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setClipPath(frame);
    painter.fillRect(rect(), m_frameColor);
    const QPointF origin = topLeftInWorld();
    const double tile = MapTileService::kTileSize;
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        const QPointF at(it.key().x() * tile - origin.x(), it.key().y() * tile - origin.y());
        painter.drawImage(QRectF(at, QSizeF(tile, tile)), it.value());
    }
    const QPixmap pin = iconPixmap(QStringLiteral("location_pin"), m_pinColor, kPinSize);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF box(centre.x() - kPinBox / 2.0, centre.y() - kPinBox / 2.0, kPinBox, kPinBox);
    // The whole source pixmap is scaled into kPinSize, whatever its own pixel size.
    painter.drawPixmap(QRectF(box.center().x() - kPinSize / 2.0, box.center().y() - kPinSize / 2.0, kPinSize, kPinSize),
                       pin, QRectF(pin.rect()));
}
