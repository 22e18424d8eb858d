/*
 * Draws icons by name through iconPixmap and inspects the resulting pixels. A data function
 * supplies the names, and the test it feeds runs once for each of them, checking size, coverage
 * and colour. A separate test asks for a name that does not exist and expects a blank pixmap of
 * the same size. Both tests share one colour and one pixel counter, and neither depends on the
 * other having run.
 */
#include "runner/test_entry.h"
#include "widgets/controls/svg_icon.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTest>

// Every icon name the code draws, so a renamed or missing file of the icon set fails here
// instead of leaving a blank space on a page.
class IconsTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds this function by its _data suffix and calls it before the test of the same
    // name, so the two names must change together.
    void namedIconDrawsInTheAskedColour_data();
    void namedIconDrawsInTheAskedColour();
    void unknownNameIsBlank();
};

namespace {

// The three channels differ from one another, so swapped channels or a plain black icon would fail
// the comparison.
const QColor kColour(0x12, 0x80, 0xc4);

// Counts pixels with any alpha above zero, so faint edge pixels count too. The images passed in
// are ARGB32.
int paintedPixels(const QImage &image)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return painted;
}

} // namespace

void IconsTest::namedIconDrawsInTheAskedColour_data()
{
    QTest::addColumn<QString>("name");
    // The list is kept by hand: an icon newly used by the code is covered once its name is added
    // here.
    const char *const names[] = {// sidebar and shell
                                 "box", "building", "calendar", "chart", "chat", "checklist", "circle_tick",
                                 "clipboard", "dashboard", "folder", "handshake", "menu", "shield", "ticket", "wrench",
                                 // sign-in, registration, password recovery, server configuration
                                 "arrow_back", "arrow_drop_down", "arrow_forward", "briefcase", "check", "check_circle",
                                 "chevron_right", "cloud", "cloud_outline", "diamond", "document", "expand_less",
                                 "expand_more", "fingerprint", "globe", "link", "lock_outline", "lock_reset", "mail",
                                 "mail_unread", "office_building", "people", "power", "restart", "save", "server",
                                 "shield_tall", "translate", "wifi",
                                 // password fields
                                 "eye_open", "eye_off",
                                 // dashboard: menus, status strip, quick actions
                                 "bell", "tiles", "history", "shield_person", "monitor_heart", "list_clock",
                                 "map_pin_plus", "clipboard_plus", "document_plus", "upload_file", "online", "more_vert",
                                 "help", "support_agent", "person_plus",
                                 // team
                                 "error", "forward_to_inbox", "person_add", "person_off", "person_remove",
                                 // account and passkeys
                                 "badge", "eye_off_thin", "key", "lock", "logout", "person",
                                 // team dialogs and permission modules
                                 "engineer", "euro", "module_activities", "module_customers", "module_documents",
                                 "module_interventions", "module_rentals", "module_surveys", "module_systems",
                                 "module_work_orders", "seal", "send", "team_badge", "team_mail", "team_person",
                                 "team_save",
                                 // system types
                                 "video_camera", "flame", "house", "router", "phone_in_talk", "cog",
                                 // hardware identification
                                 "sparkle", "photo_camera", "qr_scan", "numbers", "flash", "camera_switch", "image",
                                 // calendar details and shared appointments
                                 "schedule", "timer", "event", "open_in_new", "sync", "sync_alt", "edit_calendar"};
    // The name is also the row's tag, so a failure report says which icon broke.
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void IconsTest::namedIconDrawsInTheAskedColour()
{
    QFETCH(QString, name);
    const QPixmap pixmap = iconPixmap(name, kColour, 24);
    // Compares the size in device-independent units, because on a scaled display the pixmap can
    // hold more than 24 x 24 pixels.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(24, 24));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // A 24 x 24 icon has 576 pixels, so more than 20 is a low bar that thin line icons can still
    // pass.
    QVERIFY2(paintedPixels(image) > 20, "the icon drew (almost) nothing");
    // Fully covered pixels show the asked colour: the file uses the colour placeholder.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Partly covered edge pixels are left out, since rounding with their alpha can shift
            // the colour slightly.
            if (qAlpha(pixel) != 255)
                continue;
            ++opaque;
            QCOMPARE(QColor(pixel), kColour);
        }
    }
    // Without one opaque pixel the loop above compares nothing, and the colour check would pass
    // unnoticed.
    QVERIFY(opaque > 0);
}

// An unknown name must still give a pixmap of the asked size; a null pixmap would fail the size
// comparison.
void IconsTest::unknownNameIsBlank()
{
    const QPixmap pixmap = iconPixmap(QStringLiteral("no_such_icon"), kColour, 24);
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(24, 24));
    QCOMPARE(paintedPixels(pixmap.toImage().convertToFormat(QImage::Format_ARGB32)), 0);
}

MORVANE_TEST_MAIN(IconsTest)
#include "icons_test.moc"
