#pragma once

#include "services/customers/address_service.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Where a point falls on the Web-Mercator tile grid of one zoom level: the tile's
// column and row, and the point's offset inside that 256-pixel tile.
struct TilePosition
{
    int column = 0;
    int row = 0;
    double pixelX = 0;
    double pixelY = 0;
};

// Raster map tiles ("{z}/{x}/{y}" on a tile service), fetched one by one and kept for the
// rest of the run, so a map shown again costs no request.
class MapTileService final
{
public:
    static constexpr int kTileSize = 256;

    struct Settings
    {
        QString urlTemplate; // holds {z}, {x} and {y}
        QString userAgent;   // the application identifier, as the tile service's policy asks
        std::chrono::milliseconds timeout{8000};

        // The build settings; MORVANE_MAP_TILES_URL and MORVANE_APP_ID in the environment
        // override them.
        static Settings system();
    };

    explicit MapTileService(Settings settings = Settings::system());

    // The tile's image; none when it cannot be had (no answer in time, a status other
    // than 200, a body that is no image). Never fails.
    QCoro::Task<std::optional<QImage>> tile(int zoom, int column, int row);

    QUrl tileUrl(int zoom, int column, int row) const;

    static TilePosition tileAt(const GeoPoint &point, int zoom);

    const Settings &settings() const { return m_settings; }

private:
    Settings m_settings;
};
