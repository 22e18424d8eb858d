/*
 * Drives the address map preview, the tile service and the address fields as a user would, and
 * checks what they show and which requests they send. Environment variables point the widgets at
 * the local relay, and init() gives each test its own contact and application id, so that the
 * relay's logs can be read per test. preview() and fields() build a shown window for a test, which
 * then waits for real network answers. Where typing matters, a fake clock controls the debounce
 * while the requests still run in real time, so a test advances the clock first and waits for the
 * result afterwards.
 */
#include "pages/customers/address_autocomplete_fields.h"
#include "pages/customers/address_map_preview.h"
#include "pages/customers/static_map_view.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/customers/map_tile_service.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_url_launcher.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/text/text.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>



namespace {

using namespace std::chrono_literals;

QString unique() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The expected colour of a stand-in tile: red from its column, green from its row.
QColor tileColour(int column, int row) { return QColor(column & 0xFF, row & 0xFF, 0x80); }

// Compares channel by channel and ignores alpha. The tolerance absorbs small differences from
// painting and scaling; 0 demands the exact colour.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// The address map preview, its tiles and the address fields with city suggestions, against
// the local relay's geocoding and tile stand-ins; the debounce runs on a fake clock.
class AddressWidgetsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Registered globally for the whole run and shared by the tests, so init() empties its list
    // and cleanupTestCase() unregisters it before this object is destroyed.
    FakeUrlLauncher m_launcher;
    QString m_contact;
    QString m_appId;

    // Fetches the requests that the relay recorded at `path` under one User-Agent. It blocks in a
    // nested event loop, during which the widgets' timers and network replies are handled too.
    QJsonArray relayLog(const QString &path, const QString &agent)
    {
        QUrl url = m_backend->relayUrl();
        url.setPath(path);
        url.setQuery(QUrlQuery{{QStringLiteral("agent"), agent}});
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).array();
    }
    // Geocoding requests identify themselves with the contact inside a longer text, while tile
    // requests carry the bare application id, so the two logs are filtered by different agents.
    QJsonArray searchLog() { return relayLog(QStringLiteral("/search-log"), QStringLiteral("MORVANE/1.0 (contact: ") + m_contact + u')'); }
    QJsonArray tileLog() { return relayLog(QStringLiteral("/tiles-log"), m_appId); }

    // A window of `width` holding one preview of the address, shown.
    std::pair<std::unique_ptr<QWidget>, AddressMapPreview *> preview(AddressMapPreview::Fields fields, int width = 900,
                                                                     bool dark = false)
    {
        auto window = std::make_unique<QWidget>();
        (dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyTo(window.get());
        auto *layout = new QVBoxLayout(window.get());
        // Aligned to the top, the card keeps its own height instead of being stretched to fill the
        // window, which the height checks depend on.
        layout->setAlignment(Qt::AlignTop);
        auto *card = new AddressMapPreview(std::move(fields), window.get());
        layout->addWidget(card);
        window->resize(width, 520);
        window->show();
        // Moving the unique_ptr does not move the widget, so the plain card pointer stays valid
        // for as long as the caller keeps the window.
        return {std::move(window), card};
    }

    // The postal code is left unset. A null argument leaves its part absent, so milano() geocodes
    // with "Milano, MI, Italia" as its first query.
    static AddressMapPreview::Fields address(const char *street, const char *city, const char *province, const char *country)
    {
        AddressMapPreview::Fields fields;
        fields.title = QStringLiteral("Posizione cliente");
        auto part = [](const char *text) { return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt; };
        fields.address = part(street);
        fields.city = part(city);
        fields.province = part(province);
        fields.country = part(country);
        return fields;
    }
    static AddressMapPreview::Fields milano() { return address(nullptr, "Milano", "MI", "Italia"); }
    // The relay has no match for this city, so the card ends in the state without a point.
    static AddressMapPreview::Fields nowhere() { return address(nullptr, "Nessunluogo", nullptr, "Italia"); }
    // Its one query takes the relay 3 seconds.
    static AddressMapPreview::Fields slow() { return address(nullptr, "Lentopoli", nullptr, nullptr); }

    // Only the window is an owning handle; the other members are plain pointers for the test to
    // work with and must not be used once the window has been reset.
    struct Fields
    {
        std::unique_ptr<QWidget> window;
        QLineEdit *country = nullptr;
        QLineEdit *city = nullptr;
        QLineEdit *province = nullptr;
        QLineEdit *postalCode = nullptr;
        AddressAutocompleteFields *block = nullptr;
    };

    Fields fields(bool compact = false, bool dark = false)
    {
        Fields made;
        made.window = std::make_unique<QWidget>();
        (dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyTo(made.window.get());
        made.country = new QLineEdit;
        made.city = new QLineEdit;
        made.province = new QLineEdit;
        made.postalCode = new QLineEdit;
        auto *layout = new QVBoxLayout(made.window.get());
        layout->setAlignment(Qt::AlignTop);
        // The block receives fields that the caller created, so a test can type into them and read
        // them directly. Their order here is country, city, province, postal code.
        made.block = new AddressAutocompleteFields(made.country, made.city, made.province, made.postalCode, compact);
        layout->addWidget(made.block);
        made.window->resize(compact ? 420 : 760, 420);
        made.window->show();
        made.window->activateWindow();
        // A window that does not become active is merely reported. Some platforms refuse
        // activation, and the test's own checks then decide.
        if (!QTest::qWaitForWindowActive(made.window.get()))
            qWarning("window not active");
        return made;
    }

    // Replaces the text through key events, which QLineEdit reports as edits by the user, unlike
    // setText(). The Backspace clears the selection first, so the field is briefly empty and each
    // key counts as a separate change.
    static void retype(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    static QStringList cities(const QList<AddressSuggestion> &suggestions)
    {
        QStringList out;
        for (const AddressSuggestion &suggestion : suggestions)
            out.append(suggestion.city);
        return out;
    }

private slots:
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        QUrl tiles = m_backend->relayUrl();
        // These addresses hold for the whole run and are set before any widget is built; the
        // variables that identify a test change in init().
        qputenv("MORVANE_GEOCODING_URL", m_backend->relayUrl().toString().toUtf8());
        // The braces are placeholders that the tile service fills in itself. The relay's address
        // is joined as text, so a trailing slash there would yield "//tiles" and fail the path
        // check in the tile service test.
        qputenv("MORVANE_MAP_TILES_URL", (m_backend->relayUrl().toString() + QStringLiteral("/tiles/{z}/{x}/{y}.png")).toUtf8());
        qputenv("MORVANE_MAPS_URL", "https://maps.example");
        Platform::setUrlLauncher(&m_launcher);
    }

    // Each test's requests are logged under a contact and an application id of its own.
    void init()
    {
        m_contact = unique() + QStringLiteral("@test.invalid");
        m_appId = QStringLiteral("com.morvane.test.") + unique();
        // Set before the test body builds its widgets, because their requests must already carry
        // this test's contact and application id.
        qputenv("MORVANE_GEOCODING_CONTACT", m_contact.toUtf8());
        qputenv("MORVANE_APP_ID", m_appId.toUtf8());
        m_launcher.launched.clear();
    }

    void cleanupTestCase() { Platform::setUrlLauncher(nullptr); }

    void tileAt_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("pixelX");
        QTest::addColumn<double>("pixelY");
        QTest::newRow("Milano, zoom 16") << 45.4641943 << 9.1896346 << 16 << 34440 << 23454 << 236.0129 << 241.9890;
        QTest::newRow("Roma, zoom 16") << 41.8933203 << 12.4829321 << 16 << 35040 << 24354 << 114.8004 << 48.7867;
        QTest::newRow("south and east, zoom 16") << -33.8688 << 151.2093 << 16 << 60294 << 39327 << 208.1314 << 165.3227;
        // Rows count southwards from the top. A point just north of the equator therefore lies at
        // the bottom of row 32767, while just east of the zero meridian begins column 32768, half
        // of the 65536 columns.
        QTest::newRow("just north-east of 0,0") << 1e-7 << 1e-7 << 16 << 32768 << 32767 << 0.0047 << 255.9953;
        // At zoom 1 the world is two tiles wide: (9.1896346 + 180) / 360 * 2 = 1.05105, which is
        // column 1 and 0.05105 * 256 = 13.07 pixels into it.
        QTest::newRow("Milano, zoom 1") << 45.4641943 << 9.1896346 << 1 << 1 << 0 << 13.0697 << 183.2418;
    }

    void tileAt()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(int, zoom);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(double, pixelX);
        QFETCH(double, pixelY);
        const TilePosition position = MapTileService::tileAt(GeoPoint{latitude, longitude}, zoom);
        QCOMPARE(position.column, column);
        QCOMPARE(position.row, row);
        // The expected offsets are rounded to four decimals, so they are compared within a
        // thousandth of a pixel instead of exactly.
        QVERIFY2(std::abs(position.pixelX - pixelX) < 0.001, qPrintable(QString::number(position.pixelX)));
        QVERIFY2(std::abs(position.pixelY - pixelY) < 0.001, qPrintable(QString::number(position.pixelY)));
    }

    void mapShowsTilesPinAndAttribution()
    {
        auto [window, card] = preview(milano());
        QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithPoint, 15000);
        QCOMPARE(card->point(), (GeoPoint{45.4641943, 9.1896346}));
        QCOMPARE(card->label(), QStringLiteral("Milano • MI • Italia"));
        StaticMapView *map = card->mapView();
        QVERIFY(map);
        // The tiles arrive after the state has changed. Asking for at least one loaded tile keeps
        // a map that has not started loading, and so has none pending, from passing.
        QTRY_VERIFY_WITH_TIMEOUT(map->loadedTileCount() > 0 && map->pendingTileCount() == 0, 15000);

        const QImage image = map->grab().toImage();
        // On a high-density screen the grabbed image has more pixels than the widget has units.
        // The ratio lets the probes below use widget coordinates.
        const double scale = image.width() / double(map->width());
        auto pixel = [&](double x, double y) { return image.pixelColor(int(x * scale), int(y * scale)); };
        const QPointF centre(map->width() / 2.0, map->height() / 2.0);
        // The pin's body, just below its hole, sits on the point in the primary colour.
        QVERIFY2(near(pixel(centre.x(), centre.y() + 4), MorvaneTheme::light().primary, 24),
                 qPrintable(pixel(centre.x(), centre.y() + 4).name()));
        // Around it the tiles' own colours, each where its column and row put it.
        const TilePosition at = MapTileService::tileAt(GeoPoint{45.4641943, 9.1896346}, 16);
        // World pixel coordinates of the view's top-left corner, with the point at the view's
        // centre. Column 34440 with offset 236.01 is world pixel 34440 * 256 + 236.01 =
        // 8816876.01, from which half the width is taken.
        const double left = at.column * 256.0 + at.pixelX - centre.x();
        const double top = at.row * 256.0 + at.pixelY - centre.y();
        // The probes stay clear of the pin in the middle and of the attribution in the
        // bottom-right corner, either of which would cover the tile's colour.
        for (const QPointF &probe : {QPointF(24, 24), QPointF(centre.x() + 60, centre.y()), QPointF(centre.x() - 60, centre.y() + 30),
                                     QPointF(map->width() - 24, 24)}) {
            // Dividing by 256 and rounding down turns a world pixel back into a tile. The point's
            // own tile, column 34440 and row 23454, keeps the low bytes 136 and 158 as its red and
            // green.
            const QColor expected = tileColour(int(std::floor((left + probe.x()) / 256)), int(std::floor((top + probe.y()) / 256)));
            QVERIFY2(near(pixel(probe.x(), probe.y()), expected),
                     qPrintable(QStringLiteral("%1,%2: %3 not %4").arg(probe.x()).arg(probe.y())
                                    .arg(pixel(probe.x(), probe.y()).name(), expected.name())));
        }
        // The attribution in the bottom-right corner.
        Text *attribution = map->attribution();
        QCOMPARE(attribution->text(), QStringLiteral("© OpenStreetMap contributors"));
        QVERIFY(attribution->isVisible());
        QVERIFY(attribution->geometry().right() > map->width() - 20);
        QVERIFY(attribution->geometry().bottom() > map->height() - 20);

        // Every tile asked for at zoom 16 under the application's identifier, the point's among them.
        const QJsonArray log = tileLog();
        // Equal counts mean that the view asked for as many tiles as it takes to cover it, with no
        // extra or repeated requests.
        QCOMPARE(log.size(), StaticMapView::tilesCovering(at, map->size()).size());
        bool centreTile = false;
        for (const QJsonValue &entry : log) {
            QCOMPARE(entry[QStringLiteral("z")].toInt(), 16);
            centreTile |= entry[QStringLiteral("x")].toInt() == at.column && entry[QStringLiteral("y")].toInt() == at.row;
        }
        QVERIFY(centreTile);
    }

    void tileServiceAnswersAndRefusesOutOfRange()
    {
        MapTileService service;
        QCOMPARE(service.tileUrl(16, 100, 200).path(), QStringLiteral("/tiles/16/100/200.png"));
        auto call = service.tile(16, 100, 200);
        // waitFor() runs an event loop until the coroutine has finished, so the network reply can
        // arrive while the test stands still.
        std::optional<QImage> image = QCoro::waitFor(std::move(call));
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(256, 256));
        // The service hands over the decoded image untouched, so the colour must match exactly:
        // red 100 for the column, green 200 for the row.
        QVERIFY(near(image->pixelColor(10, 200), tileColour(100, 200), 0));
        // At zoom 16 the columns run from 0 to 65535, so 65536 is one past the end. The request
        // still goes out, which is why the log below has two entries; the refusal comes back as no
        // image.
        auto outside = service.tile(16, 65536, 3);
        QVERIFY(!QCoro::waitFor(std::move(outside)));
        const QJsonArray log = tileLog();
        QCOMPARE(log.size(), 2);
        // Kept for the run: asking again sends nothing.
        auto again = service.tile(16, 100, 200);
        QVERIFY(QCoro::waitFor(std::move(again)));
        QCOMPARE(tileLog().size(), 2);
    }

    // The block's captions speak the language of the form around them.
    void labelsInTheChosenLanguage()
    {
        FakePreferences preferences;
        Platform::setPreferences(&preferences);
        // The guard also runs when a failing check returns early. Being declared after the
        // preferences, it unregisters them before they are destroyed.
        const auto restore = qScopeGuard([] { Platform::setPreferences(nullptr); });
        AppLocaleController locale(QStringLiteral("de"));
        // The scope has to exist before fields() builds the block. The block goes first at the
        // end, as locals are destroyed in reverse order.
        AppLocaleScope scope(&locale);
        Fields made = fields();
        QStringList captions;
        // The block contains other texts too, so captions are picked out by their role property.
        // The comparison also fixes the order in which they are found.
        for (const Text *text : made.block->findChildren<Text *>())
            if (text->property("morvaneRole").toString() == u"fieldLabel")
                captions.append(text->text());
        QCOMPARE(captions, (QStringList{"Land", "Gemeinde", "Provinz", "PLZ"}));
    }

    void heights_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("withPoint");
        QTest::addColumn<int>("withoutPoint");
        // The two rows sit on either side of the layout bound: a width of 699 is still compact,
        // 700 is already wide.
        QTest::newRow("699: compact") << 699 << 150 << 160 << 130;
        QTest::newRow("700: wide") << 700 << 190 << 200 << 160;
    }

    void heights()
    {
        QFETCH(int, width);
        QFETCH(int, waiting);
        QFETCH(int, withPoint);
        QFETCH(int, withoutPoint);
        {
            auto [window, card] = preview(milano(), width);
            // Read straight after the card was built, before the test waits for anything, so the
            // geocoding answer cannot have been handled yet.
            QCOMPARE(card->state(), AddressMapPreview::State::Waiting);
            QCOMPARE(card->mapAreaHeight(), waiting);
            QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithPoint, 15000);
            QCOMPARE(card->mapAreaHeight(), withPoint);
            QCOMPARE(card->mapView()->height(), withPoint);
        }
        auto [window, card] = preview(nowhere(), width);
        QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithoutPoint, 15000);
        QCOMPARE(card->mapAreaHeight(), withoutPoint);
        // Without a point there is no map widget at all, so callers have to check mapView() for
        // null before using it.
        QVERIFY(!card->mapView());
        // A window widened past the bound lays the card out again.
        window->resize(width == 699 ? 700 : 699, 520);
        // The new width lies across the bound, so the expected height is the other row's value
        // without a point: 160 after growing to 700, 130 after shrinking to 699.
        QTRY_COMPARE(card->mapAreaHeight(), width == 699 ? 160 : 130);
    }

    void provinceEditGeocodesAgainTitleEditDoesNot()
    {
        auto [window, card] = preview(milano());
        QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithPoint, 15000);
        QCOMPARE(card->geocodingCount(), 1);
        // The number of queries so far is the baseline for showing later that the province edit
        // sent new ones.
        const int sent = searchLog().size();

        AddressMapPreview::Fields renamed = milano();
        renamed.title = QStringLiteral("Sede");
        // setFields() takes the whole set of fields but starts geocoding only if the address has
        // changed. A new title is shown at once and leaves the map and its state alone.
        card->setFields(renamed);
        QCOMPARE(card->titleText()->text(), QStringLiteral("Sede"));
        QCOMPARE(card->geocodingCount(), 1);
        QCOMPARE(card->state(), AddressMapPreview::State::WithPoint);

        AddressMapPreview::Fields moved = renamed;
        moved.province = QStringLiteral("Milano");
        card->setFields(moved);
        QCOMPARE(card->geocodingCount(), 2);
        // The state returns to waiting within setFields() itself, so the old point is not
        // presented as belonging to the new address.
        QCOMPARE(card->state(), AddressMapPreview::State::Waiting);
        QTRY_VERIFY_WITH_TIMEOUT(card->state() != AddressMapPreview::State::Waiting, 15000);
        QVERIFY(searchLog().size() > sent);
        // The full query, "Milano, Milano, Italia", finds nothing at the relay, so the last one
        // sent is the shorter form without the province.
        QCOMPARE(searchLog().last()[QStringLiteral("params")][QStringLiteral("q")].toString(),
                 QStringLiteral("Milano, Italia"));
    }

    void anEarlierAddressesResultIsNeverShown()
    {
        auto [window, card] = preview(slow());
        QTRY_COMPARE(searchLog().size(), 1); // the slow query is on its way
        // The address changes only after the slow query has reached the relay. Any earlier and
        // there might be no older request in flight to arrive late.
        card->setFields(milano());
        QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithPoint, 15000);
        // The slow, older geocoding ends without a point after this; it must not replace the map.
        QTest::qWait(3500);
        QCOMPARE(card->state(), AddressMapPreview::State::WithPoint);
        QCOMPARE(card->point(), (GeoPoint{45.4641943, 9.1896346}));
    }

    void navigationBeforeAndAfterThePoint()
    {
        // The slow address keeps the card waiting, which leaves time to click while no point is
        // known yet.
        auto [window, card] = preview(slow());
        QVERIFY(card->navigationButton()->isEnabled());
        card->navigationButton()->click();
        QTRY_COMPARE(m_launcher.launched.size(), 1);
        // QUrlQuery does not read + as a space, although the link is form encoded, so the
        // replacement is done here before comparing.
        QCOMPARE(QUrlQuery(m_launcher.launched.first()).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).replace(u'+', u' '),
                 QStringLiteral("Lentopoli"));

        card->setFields(milano());
        QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithPoint, 15000);
        card->navigationButton()->click();
        // The launcher's list grows over the whole test, so the expected sizes are 1, 2 and 3, and
        // the newest link is the last one.
        QTRY_COMPARE(m_launcher.launched.size(), 2);
        QCOMPARE(QUrlQuery(m_launcher.launched.last()).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).replace(u'+', u' '),
                 QStringLiteral("45.4641943,9.1896346"));

        // Not found: the address text again.
        card->setFields(nowhere());
        QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithoutPoint, 15000);
        card->navigationButton()->click();
        QTRY_COMPARE(m_launcher.launched.size(), 3);
        QCOMPARE(QUrlQuery(m_launcher.launched.last()).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).replace(u'+', u' '),
                 QStringLiteral("Nessunluogo, Italia"));
    }

    void debounce_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sentCity"); // empty: nothing sent
        QTest::newRow("three keystrokes: one request, full text") << "Italia" << "Mil" << "Mil";
        QTest::newRow("\" Mi \" counts as two characters") << "Italia" << " Mi " << "Mi";
        QTest::newRow("one letter: nothing") << "Italia" << "M" << "";
        QTest::newRow("empty country: nothing") << "" << "Milano" << "";
        QTest::newRow("one-letter country: nothing") << " I " << "Milano" << "";
    }

    void debounce()
    {
        QFETCH(QString, country);
        QFETCH(QString, typed);
        QFETCH(QString, sentCity);
        FakeClock clock;
        // Installed before fields() builds the block, so that its debounce timer runs on this
        // clock. The inner scope destroys the block again before the clock is unregistered.
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(country);
            made.city->setFocus();
            for (const QChar c : typed) {
                QTest::keyClicks(made.city, QString(c));
                // Each pause is shorter than the 350 ms debounce, so every key restarts the wait.
                // For "Mil" the keys fall at 0, 200 and 400 ms, and the loop ends at 600 ms.
                clock.advance(200ms);
            }
            QCOMPARE(made.block->finishedSearchCount(), 0);
            // 200 ms have passed since the last key, so this brings the total to 349 ms, one short
            // of the debounce. For "Mil" that is 749 ms, and the search starts at 750 ms.
            clock.advance(349ms - 200ms);
            QVERIFY(!made.block->searching());
            clock.advance(1ms);
            if (sentCity.isEmpty()) {
                QVERIFY(!made.block->searching());
                QVERIFY(made.block->suggestions().isEmpty());
                QVERIFY(!made.block->suggestionList()->isVisible());
            } else {
                QVERIFY(made.block->searching());
                QTRY_COMPARE_WITH_TIMEOUT(made.block->finishedSearchCount(), 1, 10000);
                QVERIFY(!made.block->searching());
                QCOMPARE(cities(made.block->suggestions()), QStringList{"Milano"});
                QVERIFY(made.block->suggestionList()->isVisible());
            }
            const QJsonArray log = searchLog();
            // A rejected input must not reach the relay at all. For " Mi " the closing blank
            // restarts the wait like any other key, but the city is sent trimmed.
            QCOMPARE(log.size(), sentCity.isEmpty() ? 0 : 1);
            if (!sentCity.isEmpty())
                QCOMPARE(log.first()[QStringLiteral("params")][QStringLiteral("city")].toString(), sentCity);
        }
        Platform::setClock(nullptr);
    }

    void slowOlderAnswerChangesNothing()
    {
        FakeClock clock;
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(QStringLiteral("Italia"));
            retype(made.city, QStringLiteral("Lentopoli"));
            // Starts the first search, which the relay will hold for 3 s while the second one is
            // typed, sent and answered.
            clock.advance(350ms);
            QVERIFY(made.block->searching());
            retype(made.city, QStringLiteral("Mon"));
            clock.advance(350ms);
            QTRY_COMPARE_WITH_TIMEOUT(cities(made.block->suggestions()), (QStringList{"Montalto Pavese", "Monza"}), 10000);
            // The older request is still open here, so searching() follows the newest search and
            // not the number of open requests.
            QVERIFY(!made.block->searching());
            // The slow search answers (nothing) last; the newer suggestions stay.
            QTRY_COMPARE_WITH_TIMEOUT(made.block->finishedSearchCount(), 2, 10000);
            QCOMPARE(cities(made.block->suggestions()), (QStringList{"Montalto Pavese", "Monza"}));
            QVERIFY(made.block->suggestionList()->isVisible());
            QVERIFY(!made.block->searching());
        }
        Platform::setClock(nullptr);
    }

    void countryEditHidesTheListButKeepsThePendingSearch()
    {
        FakeClock clock;
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(QStringLiteral("Italia"));
            retype(made.city, QStringLiteral("Mil"));
            clock.advance(350ms);
            QTRY_VERIFY_WITH_TIMEOUT(made.block->suggestionList()->isVisible(), 10000);
            // Starts a second wait that is still pending when the country is edited. The fake
            // clock stands still until both edits are done.
            retype(made.city, QStringLiteral("Mila"));
            retype(made.country, QStringLiteral("Spagna"));
            QVERIFY(!made.block->suggestionList()->isVisible());
            // The suggestions are emptied along with hiding the list, as they were found for the
            // previous country.
            QVERIFY(made.block->suggestions().isEmpty());
            clock.advance(350ms);
            QTRY_COMPARE_WITH_TIMEOUT(made.block->finishedSearchCount(), 2, 10000);
            const QJsonArray log = searchLog();
            QCOMPARE(log.size(), 2);
            // The pending search reads the fields when it fires, not when it was scheduled, so it
            // carries the new country. "Spagna" has no code in the table and is sent by name.
            QCOMPARE(log.last()[QStringLiteral("params")][QStringLiteral("country")].toString(), QStringLiteral("Spagna"));
            QCOMPARE(log.last()[QStringLiteral("params")][QStringLiteral("city")].toString(), QStringLiteral("Mila"));
        }
        Platform::setClock(nullptr);
    }

    void failedSearchLeavesTheListAndIsSilent()
    {
        FakeClock clock;
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(QStringLiteral("Italia"));
            retype(made.city, QStringLiteral("Mil"));
            clock.advance(350ms);
            QTRY_COMPARE_WITH_TIMEOUT(cities(made.block->suggestions()), QStringList{"Milano"}, 10000);
            retype(made.city, QStringLiteral("Rottopoli")); // answered with a body that is no JSON
            clock.advance(350ms);
            // Failed searches count as finished too, which gives the test something to wait for
            // when no visible change is expected.
            QTRY_COMPARE_WITH_TIMEOUT(made.block->finishedSearchCount(), 2, 10000);
            QVERIFY(!made.block->searching());
            // An error keeps the previous suggestions, unlike a country edit, which clears them.
            QCOMPARE(cities(made.block->suggestions()), QStringList{"Milano"});
            QVERIFY(made.block->suggestionList()->isVisible());
        }
        Platform::setClock(nullptr);
    }

    void choosingFillsTheFields_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("withDetails");
        QTest::addColumn<QString>("province");
        QTest::addColumn<QString>("postalCode");
        QTest::addColumn<QString>("countryAfter");
        // A suggestion without province or postal code empties those fields, because the old
        // values belonged to another city. A country that is already filled in stays, even if the
        // suggestion names a different one.
        QTest::newRow("no province, no postcode: both emptied, filled country kept")
            << "Francia" << false << "" << "" << "Francia";
        // A country consisting of blanks counts as empty and is replaced.
        QTest::newRow("blank country replaced") << "   " << true << "Lombardia" << "20121" << "Italia";
        QTest::newRow("empty country replaced") << "" << true << "Lombardia" << "20121" << "Italia";
    }

    void choosingFillsTheFields()
    {
        QFETCH(QString, country);
        QFETCH(bool, withDetails);
        QFETCH(QString, province);
        QFETCH(QString, postalCode);
        QFETCH(QString, countryAfter);
        FakeClock clock;
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(country);
            made.province->setText(QStringLiteral("Vecchia"));
            made.postalCode->setText(QStringLiteral("99999"));
            AddressSuggestion suggestion;
            suggestion.city = QStringLiteral("Milano");
            suggestion.country = QStringLiteral("Italia");
            if (withDetails) {
                suggestion.province = QStringLiteral("Lombardia");
                suggestion.postalCode = QStringLiteral("20121");
            }
            // Called directly, without a search or a visible list, to check the filling of the
            // fields alone.
            made.block->apply(suggestion);
            QCOMPARE(made.city->text(), QStringLiteral("Milano"));
            QCOMPARE(made.province->text(), province);
            QCOMPARE(made.postalCode->text(), postalCode);
            QCOMPARE(made.country->text(), countryAfter);
            // Set, not typed: no search waits.
            QCOMPARE(clock.activeTimerCount(), 0);
        }
        Platform::setClock(nullptr);
    }

    void clickingASuggestionApplies()
    {
        FakeClock clock;
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(QStringLiteral("IT"));
            retype(made.city, QStringLiteral("Monz"));
            clock.advance(350ms);
            QTRY_VERIFY_WITH_TIMEOUT(made.block->suggestionList()->isVisible(), 10000);
            QListWidget *list = made.block->suggestionList();
            // Item views receive mouse events on their viewport, and visualItemRect() gives
            // coordinates relative to it, so the click has to go there and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
            QCOMPARE(made.city->text(), QStringLiteral("Monza"));
            QCOMPARE(made.province->text(), QStringLiteral("Monza e Brianza"));
            QCOMPARE(made.postalCode->text(), QStringLiteral("20900"));
            // "IT" stays although the suggestion says "Italia", since a filled country is not
            // overwritten.
            QCOMPARE(made.country->text(), QStringLiteral("IT"));
            QVERIFY(!list->isVisible());
        }
        Platform::setClock(nullptr);
    }

    void closingDuringASearchChangesNothing()
    {
        FakeClock clock;
        Platform::setClock(&clock);
        {
            Fields made = fields();
            made.country->setText(QStringLiteral("Italia"));
            retype(made.city, QStringLiteral("Lentopoli"));
            clock.advance(350ms);
            QVERIFY(made.block->searching());
            // The request must have reached the relay before the window goes; otherwise closing
            // might just cancel something not yet sent.
            QTRY_COMPARE(searchLog().size(), 1);
            made.window.reset(); // the dialog closes while the relay takes 3 seconds
            // No timer may outlive the block, since it would fire into a destroyed object.
            QCOMPARE(clock.activeTimerCount(), 0);
            // Runs the event loop past the relay's 3 s delay. An answer that still touched the
            // destroyed widgets would do so here, inside the test.
            QTest::qWait(3500); // the answer arrives for nobody
        }
        Platform::setClock(nullptr);
    }

    void pictures()
    {
        FakeClock clock;
        Platform::setClock(&clock);
        for (const bool dark : {false, true}) {
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            {
                Fields made = fields(false, dark);
                made.country->setText(QStringLiteral("Italia"));
                retype(made.city, QStringLiteral("Mon"));
                clock.advance(350ms);
                QTRY_VERIFY_WITH_TIMEOUT(made.block->suggestionList()->isVisible(), 10000);
                // This wait is real time, independent of the fake clock, and lets the event loop
                // deal with outstanding layout and paint events before the picture is taken.
                QTest::qWait(30);
                QVERIFY(saveScreenshot(made.window.get(), QStringLiteral("address_fields_") + theme));
            }
            {
                auto [window, card] = preview(milano(), 900, dark);
                QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithPoint, 15000);
                // The point is known before its tiles are, so the picture waits until no tile is
                // pending and the map is not saved half drawn.
                QTRY_VERIFY_WITH_TIMEOUT(card->mapView()->pendingTileCount() == 0, 15000);
                QTest::qWait(30);
                QVERIFY(saveScreenshot(window.get(), QStringLiteral("address_map_") + theme));
            }
            {
                // 640 lies below the 700 bound, so this picture shows the compact card, while the
                // map picture above uses the wide one.
                auto [window, card] = preview(nowhere(), 640, dark);
                QTRY_COMPARE_WITH_TIMEOUT(card->state(), AddressMapPreview::State::WithoutPoint, 15000);
                QTest::qWait(30);
                QVERIFY(saveScreenshot(window.get(), QStringLiteral("address_map_unavailable_") + theme));
            }
        }
        Platform::setClock(nullptr);
    }
};

// As the class is declared in this .cpp file, its generated meta-object code is included below,
// where the complete class is known.
MORVANE_TEST_MAIN(AddressWidgetsTest)
#include "address_widgets_test.moc"
