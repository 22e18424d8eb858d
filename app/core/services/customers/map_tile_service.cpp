/*
 * Converts geographic points to map tile positions and fetches the tile images over HTTP. tileAt
 * gives the column and row that a caller hands to tile, which builds the address with tileUrl and
 * looks it up in a cache shared by the service instances of the process. A request goes out only
 * on a miss. The full address is the cache key, so instances with different URL templates do not
 * mix their images. A failed fetch ends in an empty result and a log line.
 */
#include "services/customers/map_tile_service.h"

#include "services/log.h"
#include "services/web_request_support.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <numbers>

#ifndef MORVANE_MAP_TILES_URL
#define MORVANE_MAP_TILES_URL "https://tile.openstreetmap.org/{z}/{x}/{y}.png"
#endif
#ifndef MORVANE_APP_ID
#define MORVANE_APP_ID "com.morvane.app"
#endif

namespace {

// The tiles this run has fetched, by address; a failed tile is not kept, so it is tried again.
QHash<QString, QImage> &tileCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

} // namespace

MapTileService::Settings MapTileService::Settings::system()
{
    return Settings{
        .urlTemplate = fromEnvironmentOr("MORVANE_MAP_TILES_URL", MORVANE_MAP_TILES_URL),
        .userAgent = fromEnvironmentOr("MORVANE_APP_ID", MORVANE_APP_ID),
    };
}

MapTileService::MapTileService(Settings settings) : m_settings(std::move(settings)) {}

QUrl MapTileService::tileUrl(int zoom, int column, int row) const
{
    QString text = m_settings.urlTemplate;
    text.replace(QStringLiteral("{z}"), QString::number(zoom))
        .replace(QStringLiteral("{x}"), QString::number(column))
        .replace(QStringLiteral("{y}"), QString::number(row));
    return QUrl(text);
}

TilePosition MapTileService::tileAt(const GeoPoint &point, int zoom)
{
    // The grid has 2^zoom tiles along each axis. At zoom 1 that is 2, so longitude 90 gives x =
    // 270 / 360 * 2 = 1.5: column 1, 128 pixels into the tile. Longitudes from -180 up to but not
    // including 180 give columns 0 to 2^zoom - 1.
    const double tiles = std::ldexp(1.0, zoom);
    const double latitude = point.latitude * std::numbers::pi / 180.0;
    const double x = (point.longitude + 180.0) / 360.0 * tiles;
    // Rows count from the north, hence the subtraction from 1: the equator gives 0.5 * tiles, and
    // more northern latitudes give smaller values.
    const double y = (1.0 - std::asinh(std::tan(latitude)) / std::numbers::pi) / 2.0 * tiles;
    const double column = std::floor(x);
    const double row = std::floor(y);
    return TilePosition{static_cast<int>(column), static_cast<int>(row), (x - column) * kTileSize,
                        (y - row) * kTileSize};
}

QCoro::Task<std::optional<QImage>> MapTileService::tile(int zoom, int column, int row)
{
    const QUrl url = tileUrl(zoom, column, row);
    const QString key = url.toString();
    if (const auto cached = tileCache().constFind(key); cached != tileCache().constEnd())
        co_return *cached;

    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", m_settings.userAgent.toUtf8());
    // Declared after the manager, so the reply is released before the manager that created it.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    QNetworkReply *raw = reply.get();
    // The whole request is bounded, not only a silence between bytes.
    QTimer deadline;
    deadline.setSingleShot(true);
    // abort() emits finished at once, which would resume this coroutine and destroy the timer
    // inside its own timeout signal. Queuing the call lets the signal return first. With the reply
    // as context, the connection ends with it.
    QObject::connect(&deadline, &QTimer::timeout, raw,
                     [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); });
    deadline.start(m_settings.timeout);
    co_await raw;
    deadline.stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A request that was aborted or never connected has no status attribute, so an invalid value
    // counts as a failure just like a status other than 200.
    if (!status.isValid() || status.toInt() != 200) {
        qCInfo(lcCustomers) << "map tile not loaded: status" << status.toInt() << "network error" << raw->error();
        co_return std::nullopt;
    }
    QImage image;
    if (!image.loadFromData(raw->readAll())) {
        qCInfo(lcCustomers) << "map tile is no image";
        co_return std::nullopt;
    }
    tileCache().insert(key, image);
    co_return image;
}
