/*
 * Checks how address parts become geocoding queries and map links, and how the service's answers
 * become points and city suggestions. The table-driven tests call the static functions directly or
 * open links through a fake launcher; the others send real requests to the local relay that
 * initTestCase() starts. A test that inspects traffic creates a unique contact, builds its service
 * with it, waits for the call, and then reads back the requests recorded under that contact.
 * Geocoding and city search treat failures differently: geocoding moves on or reports no point,
 * while city search can throw.
 */
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/customers/address_service.h"
#include "support/await.h"
#include "support/fake_url_launcher.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

// QTest::addColumn and QFETCH carry values through QVariant, which needs the type declared here.
// The macro must stand at global scope, so it cannot move into the unnamed namespace below.
Q_DECLARE_METATYPE(AddressParts)

namespace {

std::optional<QString> part(const char *text)
{
    // A null pointer means the part is absent, while "" gives a present but empty string. The
    // tables use both, since either must be left out of a query.
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

AddressParts parts(const char *address, const char *postalCode, const char *city, const char *province, const char *country)
{
    // The initialiser follows the member order of AddressParts, not the order of this function's
    // arguments. All five have the same type, so a swapped pair would still compile and put, say,
    // the city in place of the postal code.
    return AddressParts{part(address), part(city), part(country), part(postalCode), part(province)};
}

} // namespace

// The address service: its candidate queries and links as tables, and geocoding
// and city search against the local Nominatim-compatible service.
class AddressServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    // A service whose requests the relay records under a User-Agent of their own.
    AddressService serviceWithContact(const QString &contact, std::chrono::milliseconds timeout = std::chrono::milliseconds(8000))
    {
        // The other settings keep their defaults. Geocoding goes to the relay, while map links get
        // a fixed host so that the expected URLs can be written out in full.
        AddressService::Settings settings;
        settings.geocodingBase = m_backend->relayUrl();
        settings.mapsBase = QUrl(QStringLiteral("https://maps.example"));
        settings.contactEmail = contact;
        settings.timeout = timeout;
        return AddressService(settings);
    }

    QJsonArray searchLog(const QString &contact)
    {
        QUrl url = m_backend->relayUrl();
        url.setPath(QStringLiteral("/search-log"));
        // The filter must equal the User-Agent that the service builds from its contact e-mail. If
        // the two texts drift apart, the log comes back empty and the request counts fail.
        url.setQuery(QUrlQuery{{QStringLiteral("agent"), QStringLiteral("MORVANE/1.0 (contact: ") + contact + u')'}});
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The reply finishes through the event loop, so connecting before exec() cannot miss the
        // signal. The nested loop turns the asynchronous request into a plain blocking call.
        loop.exec();
        // Deletion is deferred until control returns to an event loop, so the reply can still be
        // read on the next line.
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).array();
    }

    // A fresh UUID for each call keeps one test's or one data row's requests out of another's log,
    // which the exact request counts rely on.
    static QString uniqueContact() { return QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@test.invalid"); }

private slots:
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            // The exception must not leave the slot. A failure here makes Qt Test skip the test
            // functions, so none of them runs with a null backend.
            QFAIL(error.what());
        }
    }

    void geocodeCandidates_data()
    {
        QTest::addColumn<AddressParts>("input");
        QTest::addColumn<QStringList>("expected");
        // The candidates go from most to least specific: everything, then without the postal code,
        // then without the street, then city, province and country, and last city and country.
        QTest::newRow("all parts: five queries")
            << parts("Via Roma 1", "10121", "Torino", "TO", "Italia")
            << QStringList{"Via Roma 1, 10121, Torino, TO, Italia", "Via Roma 1, Torino, TO, Italia", "10121, Torino, TO, Italia",
                           "Torino, TO, Italia", "Torino, Italia"};
        // With just a city and a country all five candidates read "Roma, Italia", and the repeats
        // collapse into one query.
        QTest::newRow("city and country: one") << parts(nullptr, nullptr, "Roma", nullptr, "Italia") << QStringList{"Roma, Italia"};
        QTest::newRow("city, province, country: first and fifth")
            << parts(nullptr, nullptr, "Milano", "MI", "Italia") << QStringList{"Milano, MI, Italia", "Milano, Italia"};
        QTest::newRow("address only: one") << parts("Via Po 3", nullptr, nullptr, nullptr, nullptr) << QStringList{"Via Po 3"};
        // Whole queries are compared, not parts: "ROMA, roma" keeps both of its parts although
        // they differ in case alone. The shorter "ROMA" follows because it is a different query.
        QTest::newRow("repeats ignore letter case")
            << parts(nullptr, nullptr, "ROMA", "roma", nullptr) << QStringList{"ROMA, roma", "ROMA"};
        // Tabs, line breaks and runs of blanks inside a part become one space. The blank postal
        // code and the empty province leave no stray comma, so the first two candidates coincide,
        // as do the last three.
        QTest::newRow("white space cleaned, blanks dropped")
            << parts("  Via\tGaribaldi  \n 5 ", "   ", " Pavia ", "", nullptr)
            << QStringList{"Via Garibaldi 5, Pavia", "Pavia"};
        QTest::newRow("nothing: no query") << parts(" ", nullptr, "", nullptr, "\n") << QStringList{};
    }

    void geocodeCandidates()
    {
        QFETCH(AddressParts, input);
        QFETCH(QStringList, expected);
        QCOMPARE(AddressService::geocodeCandidates(input), expected);
    }

    void countryCode_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("code"); // empty: none
        QTest::newRow("Italia with blanks") << "  Italia " << "it";
        QTest::newRow("ITA upper case") << "ITA" << "it";
        QTest::newRow("Suisse") << "suisse" << "ch";
        QTest::newRow("Germany") << "Germany" << "de";
        QTest::newRow("France") << "France" << "fr";
        QTest::newRow("Spagna: outside the table") << "Spagna" << "";
        // The whole trimmed name has to match a table entry; containing a known name is not
        // enough.
        QTest::newRow("name inside a longer text") << "Repubblica Italiana" << "";
    }

    void countryCode()
    {
        QFETCH(QString, country);
        QFETCH(QString, code);
        // A missing code becomes an empty string here, so the table can write "no code" as "".
        QCOMPARE(AddressService::countryCode(country).value_or(QString()), code);
    }

    void mapsUrl_data()
    {
        QTest::addColumn<AddressParts>("input");
        QTest::addColumn<bool>("hasPoint");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QByteArray>("expected"); // empty: nothing opened
        QTest::newRow("address parts in their order, form encoded")
            << parts("Via  Dante\n 7", "20121", "Milano", "MI", "Italia") << false << 0.0 << 0.0
            << QByteArray("https://maps.example/maps/search/?api=1&query=Via+Dante+7%2C+20121%2C+Milano%2C+MI%2C+Italia");
        QTest::newRow("non-ASCII as UTF-8") << parts("Piazza Città", nullptr, "Forlì", nullptr, nullptr) << false << 0.0 << 0.0
                                            << QByteArray("https://maps.example/maps/search/?api=1&query=Piazza+Citt%C3%A0%2C+Forl%C3%AC");
        QTest::newRow("a point wins over the address") << parts("Via Roma 1", nullptr, "Torino", nullptr, nullptr) << true << 45.0703 << 7.6869
                                                       << QByteArray("https://maps.example/maps/search/?api=1&query=45.0703%2C7.6869");
        // The coordinates are written with at least one decimal, so 45 appears as 45.0 and -7 as
        // -7.0. The comma between them is percent-encoded as %2C.
        QTest::newRow("whole numbers keep a decimal") << parts(nullptr, nullptr, nullptr, nullptr, nullptr) << true << 45.0 << -7.0
                                                      << QByteArray("https://maps.example/maps/search/?api=1&query=45.0%2C-7.0");
        QTest::newRow("all blank: nothing") << parts("  ", "", nullptr, " ", nullptr) << false << 0.0 << 0.0 << QByteArray();
        // An unescaped & or # would end the query value early, and = could be read as a separator.
        // Spaces become + and each of these characters its percent code.
        QTest::newRow("reserved characters escaped") << parts("Via A&B=1 #2", nullptr, nullptr, nullptr, nullptr) << false << 0.0 << 0.0
                                                     << QByteArray("https://maps.example/maps/search/?api=1&query=Via+A%26B%3D1+%232");
    }

    void mapsUrl()
    {
        QFETCH(AddressParts, input);
        QFETCH(bool, hasPoint);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QByteArray, expected);
        AddressService service = serviceWithContact(QStringLiteral("x"));
        const std::optional<GeoPoint> point = hasPoint ? std::optional<GeoPoint>(GeoPoint{latitude, longitude}) : std::nullopt;
        // When there is nothing to open, mapsUrl() gives an empty QUrl, whose encoded form equals
        // the empty expected value.
        QCOMPARE(service.mapsUrl(input, point).toEncoded(), expected);

        FakeUrlLauncher launcher;
        // The launcher is a local object behind a global pointer. It is unset before the checks
        // below, because a failing QCOMPARE returns at once and would leave the pointer dangling.
        Platform::setUrlLauncher(&launcher);
        awaitTask(service.openMaps(input, point));
        Platform::setUrlLauncher(nullptr);
        // openMaps() has to launch the same link that mapsUrl() returned, exactly once, and must
        // not call the launcher for an empty one.
        QCOMPARE(launcher.launched.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(launcher.launched.first().toEncoded(), expected);
    }

    void geocode_triesShorterQueriesUntilFound()
    {
        const QString contact = uniqueContact();
        AddressService service = serviceWithContact(contact);
        // The relay knows no match for the three longer queries and answers the fourth. The blanks
        // around the country test that the queries and the country filter both use the cleaned
        // text.
        const std::optional<GeoPoint> point = awaitTask(service.geocode(parts("Via Inesistente 1", "20121", "Milano", "MI", " Italia ")));
        QVERIFY(point);
        QCOMPARE(point->latitude, 45.4641943);
        QCOMPARE(point->longitude, 9.1896346);

        const QJsonArray log = searchLog(contact);
        QStringList queries;
        for (const QJsonValue &entry : log) {
            const QJsonObject params = entry.toObject().value(QLatin1String("params")).toObject();
            queries.append(params.value(QLatin1String("q")).toString());
            QCOMPARE(params.value(QLatin1String("countrycodes")).toString(), QStringLiteral("it"));
            QCOMPARE(params.value(QLatin1String("limit")).toString(), QStringLiteral("1"));
            QCOMPARE(entry.toObject().value(QLatin1String("accept")).toString(), QStringLiteral("application/json"));
        }
        // Four queries and not five: "Milano, Italia" would be next, but the search stops at the
        // first point found.
        QCOMPARE(queries, (QStringList{"Via Inesistente 1, 20121, Milano, MI, Italia", "Via Inesistente 1, Milano, MI, Italia",
                                       "20121, Milano, MI, Italia", "Milano, MI, Italia"}));
        // The relay also records the order in which the parameters arrived, which an object keyed
        // by name would lose.
        QCOMPARE(log.first().toObject().value(QLatin1String("order")).toArray().toVariantList(),
                 (QVariantList{"format", "addressdetails", "limit", "q", "countrycodes"}));
    }

    void geocode_answers_data()
    {
        QTest::addColumn<AddressParts>("input");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("countryFilter");
        QTest::newRow("lat number, lon text") << parts(nullptr, nullptr, "Numeropoli", nullptr, "Italia") << true << 44.5 << 11.25 << 1 << true;
        QTest::newRow("lat null: not found") << parts(nullptr, nullptr, "Nullopoli", nullptr, "Italia") << false << 0.0 << 0.0 << 1 << true;
        // All five parts are filled and distinct, so each of the five candidates is sent before
        // geocoding gives up.
        QTest::newRow("empty answers to every candidate")
            << parts("Via Nulla 1", "00000", "Nessunluogo", "XX", "Italia") << false << 0.0 << 0.0 << 5 << true;
        // "Erroropoli 1, Roma, Italia" gets the error and "Roma, Italia" the answer. The
        // candidates in between are repeats, hence two requests.
        QTest::newRow("status 500 counts as not found, next tried")
            << parts("Erroropoli 1", nullptr, "Roma", nullptr, "Italia") << true << 41.8933203 << 12.4829321 << 2 << true;
        QTest::newRow("not JSON counts as not found")
            << parts("Rottopoli 2", nullptr, "Roma", nullptr, "Italia") << true << 41.8933203 << 12.4829321 << 2 << true;
        QTest::newRow("country outside the table: no filter")
            << parts(nullptr, nullptr, "Madrid", nullptr, "Spagna") << false << 0.0 << 0.0 << 1 << false;
    }

    void geocode_answers()
    {
        QFETCH(AddressParts, input);
        QFETCH(bool, found);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(int, requests);
        QFETCH(bool, countryFilter);
        const QString contact = uniqueContact();
        AddressService service = serviceWithContact(contact);
        const std::optional<GeoPoint> point = awaitTask(service.geocode(input));
        QCOMPARE(point.has_value(), found);
        if (found)
            QCOMPARE(*point, (GeoPoint{latitude, longitude}));
        const QJsonArray log = searchLog(contact);
        QCOMPARE(log.size(), requests);
        // Reading the first entry is possible because each row expects at least one request and
        // the count was checked just above.
        QCOMPARE(log.first().toObject().value(QLatin1String("params")).toObject().contains(QLatin1String("countrycodes")), countryFilter);
    }

    // A number the service sends is a point only where it names a place on Earth.
    void pointOf_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("found");
        // The limits themselves are valid: latitude from -90 to 90 and longitude from -180 to 180.
        // The row also mixes a text latitude with a numeric longitude, as both forms are accepted.
        QTest::newRow("on the edges") << QByteArray(R"([{"lat":"-90","lon":180}])") << true;
        // Qt converts the texts "nan" and "inf" to doubles successfully, so a successful
        // conversion alone does not make a coordinate; the value must also be finite and in range.
        QTest::newRow("not a number") << QByteArray(R"([{"lat":"nan","lon":"9.19"}])") << false;
        QTest::newRow("infinite") << QByteArray(R"([{"lat":"45.46","lon":"-inf"}])") << false;
        QTest::newRow("past the pole") << QByteArray(R"([{"lat":90.5,"lon":9.19}])") << false;
        QTest::newRow("past the antimeridian") << QByteArray(R"([{"lat":"45.46","lon":"1e300"}])") << false;
    }

    void pointOf()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, found);
        QCOMPARE(AddressService::pointOf(answer).has_value(), found);
    }

    void searchCities_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QStringList>("expected"); // city|province|postcode|country
        QTest::addColumn<int>("requests");
        QTest::newRow("case duplicates and entries without a city dropped")
            << "Italia" << "Mi" << QStringList{"Milano|Lombardia|20121|Italia"} << 1;
        // The blanks around "Mo" are not sent, and "IT" is matched to its code without regard to
        // case. A missing postal code shows up as "-".
        QTest::newRow("sorted by name, village and town taken")
            << "IT" << " Mo " << QStringList{"Montalto Pavese|Pavia|-|Italia", "Monza|Monza e Brianza|20900|Italia"} << 1;
        QTest::newRow("country outside the table sent as typed")
            << "Spagna" << "Mad" << QStringList{"Madrid|Comunidad de Madrid|-|España"} << 1;
        // Country and city each need two characters after trimming. " M " has three characters but
        // counts as one, so nothing is sent.
        QTest::newRow("one-letter country: no request") << "I" << "Milano" << QStringList{} << 0;
        QTest::newRow("one-letter city: no request") << "Italia" << " M " << QStringList{} << 0;
        QTest::newRow("status 500: empty") << "Italia" << "Erroropoli" << QStringList{} << 1;
    }

    void searchCities()
    {
        QFETCH(QString, country);
        QFETCH(QString, city);
        QFETCH(QStringList, expected);
        QFETCH(int, requests);
        const QString contact = uniqueContact();
        AddressService service = serviceWithContact(contact);
        const QList<AddressSuggestion> suggestions = awaitTask(service.searchCities(country, city));
        QStringList got;
        // Each suggestion is flattened into one string, so a failing comparison prints the whole
        // row and an absent field differs visibly from an empty one.
        for (const AddressSuggestion &s : suggestions)
            got.append(QStringList{s.city, s.province.value_or("-"), s.postalCode.value_or("-"), s.country.value_or("-")}.join(u'|'));
        QCOMPARE(got, expected);
        const QJsonArray log = searchLog(contact);
        QCOMPARE(log.size(), requests);
        if (requests > 0) {
            const QJsonObject params = log.first().toObject().value(QLatin1String("params")).toObject();
            QCOMPARE(params.value(QLatin1String("limit")).toString(), QStringLiteral("8"));
            QCOMPARE(params.value(QLatin1String("city")).toString(), city.trimmed());
            // A country in the table is sent as a code in "countrycodes"; otherwise its trimmed
            // name goes out in "country".
            const std::optional<QString> code = AddressService::countryCode(country);
            if (code)
                QCOMPARE(params.value(QLatin1String("countrycodes")).toString(), *code);
            else
                QCOMPARE(params.value(QLatin1String("country")).toString(), country.trimmed());
        }
    }

    void searchCities_notJsonFails()
    {
        AddressService service = serviceWithContact(uniqueContact());
        // An unreadable body is an error for the city search, whereas a status 500 gives an empty
        // list and geocoding takes both as not found.
        QVERIFY_THROWS_EXCEPTION(FormatException, awaitTask(service.searchCities(QStringLiteral("Italia"), QStringLiteral("Rottopoli"))));
    }

    // The relay holds "Lentopoli" answers for 3 s; with a short time-out both
    // calls give up early: geocoding as not found, the city search as a failure.
    void timeouts()
    {
        using namespace std::chrono_literals;
        QCOMPARE(AddressService::Settings::system().timeout, 8000ms);
        AddressService service = serviceWithContact(uniqueContact(), 400ms);
        QElapsedTimer clock;
        clock.start();
        // A lone city yields a single candidate, so just one time-out is spent. With more
        // candidates the waits would add up and could pass the bound below.
        QVERIFY(!awaitTask(service.geocode(parts(nullptr, nullptr, "Lentopoli", nullptr, nullptr))));
        // The bound lies between the 400 ms time-out and the relay's 3 s delay, so passing it
        // shows that the call gave up by itself, with room for a slow machine.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        clock.restart();
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(service.searchCities(QStringLiteral("Italia"), QStringLiteral("Lentopoli"))));
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

    void unreachableServiceIsNotFound()
    {
        AddressService::Settings settings;
        // Port 1 on the loopback address normally has no listener, so the connection is refused
        // without needing the relay or a network.
        settings.geocodingBase = QUrl(QStringLiteral("http://127.0.0.1:1"));
        AddressService service(settings);
        QVERIFY(!awaitTask(service.geocode(parts(nullptr, nullptr, "Roma", nullptr, "Italia"))));
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(service.searchCities(QStringLiteral("Italia"), QStringLiteral("Roma"))));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included here, after the full class definition.
MORVANE_TEST_MAIN(AddressServiceTest)
#include "address_service_test.moc"
