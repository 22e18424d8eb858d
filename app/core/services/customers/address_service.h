#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// A point as the geocoding service answers it, in degrees.
struct GeoPoint
{
    double latitude = 0;
    double longitude = 0;

    bool operator==(const GeoPoint &other) const = default;
};

// A place offered by the city autocomplete; `city` is never empty.
struct AddressSuggestion
{
    QString city;
    std::optional<QString> province;
    std::optional<QString> postalCode;
    std::optional<QString> country;

    bool operator==(const AddressSuggestion &other) const = default;
};

// The free-text address parts every operation takes; each may be missing.
struct AddressParts
{
    std::optional<QString> address;
    std::optional<QString> city;
    std::optional<QString> country;
    std::optional<QString> postalCode;
    std::optional<QString> province;
};

// Geocoding and city suggestions through a Nominatim-compatible service, and
// links to the web map search. Holds no backend client: the session's token must
// never reach the outside service.
class AddressService final
{
public:
    struct Settings
    {
        QUrl geocodingBase;   // Nominatim-compatible origin; "/search" is below it
        QUrl mapsBase;        // web map origin; "/maps/search/" is below it
        QString contactEmail; // in the User-Agent the geocoding service asks for
        std::chrono::milliseconds timeout{8000};

        // The build settings; MORVANE_GEOCODING_URL and MORVANE_MAPS_URL in the
        // environment override them.
        static Settings system();
    };

    explicit AddressService(Settings settings = Settings::system());

    // The first of up to five ever shorter queries that finds the place; none
    // when nothing is found. Never fails.
    QCoro::Task<std::optional<GeoPoint>> geocode(AddressParts parts);

    // Up to 8 cities matching `city` in `country`, de-duplicated and sorted by
    // name; empty for input under 2 characters or a status other than 200.
    // Transport and decoding failures are thrown.
    QCoro::Task<QList<AddressSuggestion>> searchCities(QString country, QString city);

    // Opens the web map search for the point, or else for the address parts;
    // nothing when there is nothing to search.
    QCoro::Task<> openMaps(AddressParts parts, std::optional<GeoPoint> point = std::nullopt);

    // The link openMaps hands to the system; empty when there is nothing to search.
    QUrl mapsUrl(const AddressParts &parts, const std::optional<GeoPoint> &point = std::nullopt) const;

    // The query texts geocode sends, in order, without repeats (letter case ignored).
    static QStringList geocodeCandidates(const AddressParts &parts);
    static std::optional<QString> clean(const std::optional<QString> &text);
    static std::optional<QString> countryCode(const std::optional<QString> &country);

    // The geocoding service's answers: the point of a search's first place (none when it names
    // none or no point on Earth), and a city search's places as suggestions, de-duplicated and sorted by name
    // (FormatException for an answer that is no list of places).
    static std::optional<GeoPoint> pointOf(const QByteArray &answer);
    static QList<AddressSuggestion> suggestionsOf(const QByteArray &answer);

    const Settings &settings() const { return m_settings; }

private:
    QCoro::Task<std::optional<GeoPoint>> geocodeQuery(QString query, std::optional<QString> countryCode);

    Settings m_settings;
};
