/*
 * Turns free-text address parts into coordinates, city suggestions and web map links. A lookup has
 * three steps: the inputs are cleaned and put into a /search URL, getJson sends one time-limited
 * GET, and pointOf or suggestionsOf reads the body. The two lookups treat failure differently:
 * geocode swallows it and tries its next text, while searchCities throws transport and parse
 * errors to its caller. mapsUrl needs no request and builds its link from a point or from the
 * parts; openMaps launches it.
 */
#include "services/customers/address_service.h"

#include "backend_client/log.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "services/log.h"
#include "services/web_request_support.h"
#include "utils/app_exception.h"
#include "utils/web_map_link.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>
#include <memory>

#ifndef MORVANE_GEOCODING_URL
#define MORVANE_GEOCODING_URL "https://nominatim.openstreetmap.org"
#endif
#ifndef MORVANE_GEOCODING_CONTACT
#define MORVANE_GEOCODING_CONTACT ""
#endif

namespace {

struct Answer
{
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    QString error;
};

// One GET with the headers the geocoding service asks for, bounded as a whole.
QCoro::Task<Answer> getJson(QUrl url, QString contactEmail, std::chrono::milliseconds timeout)
{
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "MORVANE/1.0 (contact: " + contactEmail.toUtf8() + ')');
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QNetworkReply *raw = reply.get();
    // The flag is what later tells a timeout from a network error, since an aborted reply also
    // just finishes with an error.
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        // abort() emits finished, which can resume this coroutine and end the life of the timer.
        // Queuing the call lets the timer's own signal return first.
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    deadline.start(timeout);
    co_await raw;
    deadline.stop();

    Answer answer;
    // Tested before the status attribute, otherwise an aborted request would be reported with the
    // reply's generic cancel text. With 8000 ms the message says 8 seconds, with 1500 ms it says
    // 1.5.
    if (timedOut) {
        answer.error = QStringLiteral("Il servizio indirizzi non ha risposto entro %1 secondi.")
                           .arg(timeout.count() / 1000.0);
        co_return answer;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP response came, for example when the host name does not
    // resolve. A 404 or 500 does have one and goes to the caller as a status with its body.
    if (!status.isValid()) {
        answer.error = raw->errorString();
        co_return answer;
    }
    answer.status = status.toInt();
    answer.body = raw->readAll();
    co_return answer;
}

// Reads a number sent either as a JSON number or as text, so 45.46 and " 45.46 " give the same
// value. Seventeen significant digits bring a double back unchanged from its text form. Other JSON
// types, and text that is not a number, give none.
std::optional<double> decimalFrom(const QJsonValue &value)
{
    QString text;
    if (value.isDouble())
        text = QString::number(value.toDouble(), 'g', 17);
    else if (value.isString())
        text = value.toString();
    else
        return std::nullopt;
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

// Tries the keys in the order given and stops at the first that is present and not null. Its text
// is returned even when empty, so callers that need a name must test for that too.
std::optional<QString> firstText(const QJsonObject &address, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = address.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        const QString text = value.isString() ? value.toString() : value.toVariant().toString();
        return text.trimmed();
    }
    return std::nullopt;
}

} // namespace

// The timeout is not named here, so it keeps the 8000 ms default of Settings.
AddressService::Settings AddressService::Settings::system()
{
    return Settings{
        .geocodingBase = QUrl(fromEnvironmentOr("MORVANE_GEOCODING_URL", MORVANE_GEOCODING_URL)),
        .mapsBase = web_map_link::origin(),
        .contactEmail = fromEnvironmentOr("MORVANE_GEOCODING_CONTACT", MORVANE_GEOCODING_CONTACT),
    };
}

AddressService::AddressService(Settings settings) : m_settings(std::move(settings)) {}

// Makes blank and missing text the same thing, none, so callers test just for presence. Inner runs
// of white space shrink to one space: "  Via   Roma 1 " becomes "Via Roma 1".
std::optional<QString> AddressService::clean(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QString cleaned = text->trimmed().replace(whiteSpace, QStringLiteral(" "));
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

// Matches the whole trimmed, lower-cased text against the table, so " Italia " gives "it". A
// country outside the table gives none, and the callers then search without a code.
std::optional<QString> AddressService::countryCode(const std::optional<QString> &country)
{
    if (!country)
        return std::nullopt;
    static const QList<std::pair<QString, QStringList>> table{
        {QStringLiteral("it"), {QStringLiteral("it"), QStringLiteral("ita"), QStringLiteral("italia"), QStringLiteral("italy")}},
        {QStringLiteral("fr"), {QStringLiteral("fr"), QStringLiteral("fra"), QStringLiteral("francia"), QStringLiteral("france")}},
        {QStringLiteral("ch"),
         {QStringLiteral("ch"), QStringLiteral("che"), QStringLiteral("svizzera"), QStringLiteral("switzerland"),
          QStringLiteral("suisse")}},
        {QStringLiteral("de"), {QStringLiteral("de"), QStringLiteral("deu"), QStringLiteral("germania"), QStringLiteral("germany")}},
    };
    const QString key = country->trimmed().toLower();
    for (const auto &[code, names] : table) {
        if (names.contains(key))
            return code;
    }
    return std::nullopt;
}

// For Via Roma 1, 20121, Milano, MI, Italia the second text leaves out the postal code, the third
// the street, the fourth both, and the fifth the province as well.
QStringList AddressService::geocodeCandidates(const AddressParts &parts)
{
    const std::optional<QString> address = clean(parts.address);
    const std::optional<QString> postalCode = clean(parts.postalCode);
    const std::optional<QString> city = clean(parts.city);
    const std::optional<QString> province = clean(parts.province);
    const std::optional<QString> country = clean(parts.country);
    auto join = [](std::initializer_list<const std::optional<QString> *> items) {
        QStringList present;
        for (const std::optional<QString> *item : items) {
            if (*item)
                present.append(**item);
        }
        return present.join(QStringLiteral(", "));
    };
    const QStringList all{
        join({&address, &postalCode, &city, &province, &country}),
        join({&address, &city, &province, &country}),
        join({&postalCode, &city, &province, &country}),
        join({&city, &province, &country}),
        join({&city, &country}),
    };
    QStringList candidates;
    QSet<QString> sent;
    // With just a city and a country all five texts read "Milano, Italia", so one request is sent
    // instead of five. With nothing filled in they are all empty and so is the result.
    for (const QString &candidate : all) {
        if (candidate.isEmpty() || sent.contains(candidate.toLower()))
            continue;
        sent.insert(candidate.toLower());
        candidates.append(candidate);
    }
    return candidates;
}

// Asks for one candidate at a time and stops at the first point. If five candidates each run into
// the timeout, the call takes about 40 seconds with the default 8000 ms.
QCoro::Task<std::optional<GeoPoint>> AddressService::geocode(AddressParts parts)
{
    const std::optional<QString> code = countryCode(clean(parts.country));
    for (const QString &candidate : geocodeCandidates(parts)) {
        std::optional<GeoPoint> point;
        try {
            point = co_await geocodeQuery(candidate, code);
        } catch (const std::exception &error) {
            // a failed candidate counts as not found
            qCInfo(lcCustomers).noquote() << "geocoding of an address candidate failed:" << logText(error);
        }
        if (point)
            co_return point;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<GeoPoint>> AddressService::geocodeQuery(QString query, std::optional<QString> countryCode)
{
    QList<std::pair<QString, QString>> items{
        {QStringLiteral("format"), QStringLiteral("jsonv2")},
        {QStringLiteral("addressdetails"), QStringLiteral("1")},
        {QStringLiteral("limit"), QStringLiteral("1")},
        {QStringLiteral("q"), query},
    };
    if (countryCode)
        items.append({QStringLiteral("countrycodes"), *countryCode});
    QUrl url = web_map_link::link(m_settings.geocodingBase, QStringLiteral("/search"), items);

    const Answer answer = co_await getJson(url, m_settings.contactEmail, m_settings.timeout);
    // Status 0, a timeout or network error, also ends here as not found, so geocode moves on to
    // its next candidate.
    if (answer.status != 200)
        co_return std::nullopt;
    co_return pointOf(answer.body);
}

// Bytes that are not JSON give a null document, which is no array, so broken and empty answers
// both give none.
std::optional<GeoPoint> AddressService::pointOf(const QByteArray &answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isArray() || document.array().isEmpty() || !document.array().first().isObject())
        return std::nullopt;
    const QJsonObject first = document.array().first().toObject();
    // The range test below is a negated <= because an ordered comparison with NaN is false;
    // written as > 90 it would let NaN through. The limits themselves, 90 and 180, are accepted.
    const std::optional<double> latitude = decimalFrom(first.value(QStringLiteral("lat")));
    const std::optional<double> longitude = decimalFrom(first.value(QStringLiteral("lon")));
    // A number is no place on Earth by itself ("nan", "inf" and 1e300 read as numbers too).
    if (!latitude || !longitude || !(std::abs(*latitude) <= 90) || !(std::abs(*longitude) <= 180))
        return std::nullopt;
    return GeoPoint{*latitude, *longitude};
}

QCoro::Task<QList<AddressSuggestion>> AddressService::searchCities(QString country, QString city)
{
    const QString trimmedCountry = country.trimmed();
    const QString trimmedCity = city.trimmed();
    if (trimmedCountry.size() < 2 || trimmedCity.size() < 2)
        co_return QList<AddressSuggestion>();

    QList<std::pair<QString, QString>> items{
        {QStringLiteral("format"), QStringLiteral("jsonv2")},
        {QStringLiteral("addressdetails"), QStringLiteral("1")},
        {QStringLiteral("limit"), QStringLiteral("8")},
        {QStringLiteral("city"), trimmedCity},
    };
    // A known country goes out as a code, so "Italia" and "Italy" make the same filter; any other
    // is sent by name, as typed.
    if (const std::optional<QString> code = countryCode(trimmedCountry))
        items.append({QStringLiteral("countrycodes"), *code});
    else
        items.append({QStringLiteral("country"), trimmedCountry});
    QUrl url = web_map_link::link(m_settings.geocodingBase, QStringLiteral("/search"), items);

    const Answer answer = co_await getJson(url, m_settings.contactEmail, m_settings.timeout);
    // Status 0 is the one case in which getJson fills error, so there is a text to show. An HTTP
    // error status counts as no matches instead.
    if (answer.status == 0)
        throw AppException(answer.error);
    if (answer.status != 200)
        co_return QList<AddressSuggestion>();
    co_return suggestionsOf(answer.body);
}

QList<AddressSuggestion> AddressService::suggestionsOf(const QByteArray &answer)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw FormatException(parseError.errorString());
    if (!document.isArray())
        throw FormatException(QStringLiteral("Risposta non valida dal servizio indirizzi."));

    QList<AddressSuggestion> suggestions;
    QSet<QString> seen;
    const QJsonArray elements = document.array();
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            throw FormatException(QStringLiteral("Risposta non valida dal servizio indirizzi."));
        const QJsonValue addressValue = element.toObject().value(QStringLiteral("address"));
        if (!addressValue.isUndefined() && !addressValue.isNull() && !addressValue.isObject())
            throw FormatException(QStringLiteral("Risposta non valida dal servizio indirizzi."));
        // A missing or null address turns into an empty object, so firstText finds no name and the
        // place is skipped, not rejected.
        const QJsonObject address = addressValue.toObject();
        const std::optional<QString> name = firstText(address, {"city", "town", "village", "municipality"});
        if (!name || name->isEmpty())
            continue;
        AddressSuggestion suggestion{
            .city = *name,
            .province = firstText(address, {"province", "state", "county"}),
            .postalCode = firstText(address, {"postcode"}),
            .country = firstText(address, {"country"}),
        };
        auto part = [](const std::optional<QString> &text) { return text ? *text : QStringLiteral("null"); };
        // Como in Lombardia with 22100 gives the key "como|lombardia|22100"; without a postal code
        // it is "como|lombardia|null", which differs from the key of an empty one.
        const QString key = (suggestion.city + u'|' + part(suggestion.province) + u'|' + part(suggestion.postalCode)).toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        suggestions.append(std::move(suggestion));
    }
    // Stable, so places whose names differ in nothing but letter case stay in the order the
    // service sent them.
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const AddressSuggestion &a, const AddressSuggestion &b) {
        return a.city.toLower() < b.city.toLower();
    });
    return suggestions;
}

QUrl AddressService::mapsUrl(const AddressParts &parts, const std::optional<GeoPoint> &point) const
{
    QString search;
    if (point) {
        search = QString::number(point->latitude, 'g', QLocale::FloatingPointShortest) + u','
            + QString::number(point->longitude, 'g', QLocale::FloatingPointShortest);
        // The shortest form of a whole number still shows it as a decimal.
        QStringList halves = search.split(u',');
        // The point 45 and 9 first reads "45,9" and leaves as "45.0,9.0". A form with an exponent,
        // such as 1e-05, stays as it is.
        for (QString &half : halves) {
            if (!half.contains(u'.') && !half.contains(u'e'))
                half += QStringLiteral(".0");
        }
        search = halves.join(u',');
    } else {
        QStringList present;
        for (const std::optional<QString> &part :
             {parts.address, parts.postalCode, parts.city, parts.province, parts.country}) {
            if (const std::optional<QString> cleaned = clean(part))
                present.append(*cleaned);
        }
        search = present.join(QStringLiteral(", "));
    }
    // openMaps takes the empty URL as the sign that there is nothing to open.
    if (search.isEmpty())
        return {};
    return web_map_link::link(m_settings.mapsBase, QStringLiteral("/maps/search/"),
                              {{QStringLiteral("api"), QStringLiteral("1")}, {QStringLiteral("query"), search}});
}

QCoro::Task<> AddressService::openMaps(AddressParts parts, std::optional<GeoPoint> point)
{
    const QUrl url = mapsUrl(parts, point);
    if (url.isEmpty())
        co_return;
    co_await Platform::urlLauncher().launchUrl(url);
}
