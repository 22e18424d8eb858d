/*
 * Checks the rules that turn free device text into roles, modules and icons, and the texts shown
 * for devices and switch ports. Nearly every test is a table: the slot ending in _data fills the
 * rows, and its namesake passes each one to a single function and compares the result. No backend
 * is used, and nothing is kept between tests. The device rules are plain text matching, so the
 * tables pair accepted texts with near misses that must give nothing.
 */
#include "models/systems/device.h"
#include "models/systems/network_port.h"
#include "pages/systems/device_classification.h"
#include "pages/systems/network_port_dialog.h"
#include "pages/systems/network_switch_page.h"
#include "pages/systems/system_detail_page.h"
#include "runner/test_entry.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

using namespace device_classification;

namespace {

// Lets the tables write nullptr for a value that is absent. An empty string stays a present, empty
// value, which is a different case.
std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// Varies only the fields that classification looks at; id, company and name are fixed fillers.
Device device(const char *module, const char *role, const char *type = nullptr)
{
    Device::Fields fields;
    fields.id = QStringLiteral("d1");
    fields.companyId = QStringLiteral("c1");
    fields.name = QStringLiteral("Dispositivo");
    fields.moduleCode = text(module);
    fields.deviceRole = text(role);
    fields.deviceType = text(type);
    return Device(fields);
}

} // namespace

class DeviceClassificationTest final : public QObject
{
    Q_OBJECT

private slots:
    // Type text is compared without regard to case or outer blanks, but how much of it must match
    // differs by rule: some words count anywhere in the text, others only when they are the whole
    // of it. The module must fit too.
    void roleFromModuleAndType_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role"); // empty: none
        QTest::newRow("panel, the whole word") << "alarm"
                                               << "Centrale"
                                               << "alarm_control_panel";
        QTest::newRow("panel, blanks and capitals") << "alarm"
                                                    << "  CENTRALE "
                                                    << "alarm_control_panel";
        // Here "centrale" is accepted within a longer text, while the next row refuses "Centrale
        // radio". The word by itself is enough only when nothing else is written.
        QTest::newRow("panel words among others") << "alarm"
                                                  << "Nuova centrale allarme Bentel"
                                                  << "alarm_control_panel";
        QTest::newRow("centrale followed by other words") << "alarm"
                                                          << "Centrale radio"
                                                          << "";
        // The same text gives a panel under alarm and nothing here: the module is part of the
        // rule, not just a hint.
        QTest::newRow("centrale under network") << "network"
                                                << "Centrale"
                                                << "";
        QTest::newRow("switch under network") << "network"
                                              << "Switch PoE"
                                              << "network_switch";
        QTest::newRow("switch under alarm") << "alarm"
                                            << "Switch"
                                            << "";
        QTest::newRow("sensor") << "alarm"
                                << "Sensore volumetrico"
                                << "alarm_sensor";
        QTest::newRow("siren") << "alarm"
                               << "Sirena esterna"
                               << "alarm_siren";
        // Either of the two words is enough, as this row and the next one show separately.
        QTest::newRow("expander, first word") << "alarm"
                                              << "Concentratore / espansione"
                                              << "alarm_expander";
        QTest::newRow("expander, second word") << "alarm"
                                               << "Modulo di espansione"
                                               << "alarm_expander";
        QTest::newRow("sensor under cctv") << "cctv"
                                           << "Sensore"
                                           << "";
        QTest::newRow("camera among words") << "cctv"
                                            << "Telecamera dome 4MP"
                                            << "camera";
        QTest::newRow("nvr") << "cctv"
                             << "NVR"
                             << "nvr";
        // Unlike "Telecamera", "NVR" must be the whole text for a role. The icon rule further down
        // is looser and finds it inside other words.
        QTest::newRow("nvr with more words") << "cctv"
                                             << "NVR 8 canali"
                                             << "";
        QTest::newRow("dvr") << "cctv"
                             << " dvr "
                             << "dvr";
        QTest::newRow("router") << "network"
                                << "Router 4G"
                                << "router";
        QTest::newRow("access point") << "network"
                                      << "Access Point"
                                      << "access_point";
        QTest::newRow("phone system") << "voice"
                                      << "Centralino"
                                      << "phone_system";
        QTest::newRow("ip phone") << "voice"
                                  << "Telefono IP"
                                  << "ip_phone";
        // Ending in "IP" is not enough, so the rule for phones cannot be reduced to that word.
        QTest::newRow("door phone is not an ip phone") << "voice"
                                                       << "Citofono IP"
                                                       << "";
        // Case is ignored in the type but not in the module, which is a stored code: "Alarm"
        // matches none of the alarm rules.
        QTest::newRow("module compared exactly") << "Alarm"
                                                 << "Centrale"
                                                 << "";
        QTest::newRow("empty type") << "alarm"
                                    << ""
                                    << "";
    }

    void roleFromModuleAndType()
    {
        QFETCH(QString, module);
        QFETCH(QString, type);
        QFETCH(QString, role);
        // An empty expected role stands for nullopt, so a function that returned an empty string
        // for "no role" would fail here.
        QCOMPARE(deviceRoleFor(module, type), role.isEmpty() ? std::nullopt : std::optional<QString>(role));
    }

    // Tries each offered text under each offered module, which ties the suggestion lists to the
    // role rules: a change to either can break it.
    void everySuggestionOfItsModule()
    {
        // Twelve suggestions give a role under their own module; none gives one under another.
        int withRole = 0;
        for (const ModuleChoice &choice : moduleChoices())
            for (const QString &suggestion : typeSuggestions(choice.code)) {
                // Not every suggestion has to give a role, so the hits are counted here and only
                // the total is compared.
                if (deviceRoleFor(choice.code, suggestion))
                    ++withRole;
                // A role under a second module would make the result depend on more than the
                // user's choice of text, so each suggestion is tried under all the others.
                for (const ModuleChoice &other : moduleChoices())
                    if (other.code != choice.code)
                        QVERIFY2(!deviceRoleFor(other.code, suggestion), qPrintable(suggestion));
            }
        QCOMPARE(withRole, 12);
        // A code that is not among the offered modules gets an empty list, not the alarm
        // suggestions as a fallback.
        QVERIFY(typeSuggestions(QStringLiteral("fire")).isEmpty());
    }

    // The order of the rules matters: a stored module that is still offered is kept, otherwise the
    // role decides, and alarm is the last resort.
    void moduleOfAnExistingDevice_data()
    {
        QTest::addColumn<Device>("device");
        QTest::addColumn<QString>("module");
        // The camera role would point to cctv, but an offered module is never overruled by the
        // role.
        QTest::newRow("offered module kept") << device("voice", "camera") << "voice";
        QTest::newRow("fire, no role") << device("fire", nullptr) << "alarm";
        // "fire" is not an offered module, so the role is asked and gives network. In the row
        // above there is no role, and the fallback gives alarm.
        QTest::newRow("fire with a switch role") << device("fire", "network_switch") << "network";
        QTest::newRow("no module, camera") << device(nullptr, "camera") << "cctv";
        QTest::newRow("no module, dvr") << device(nullptr, "dvr") << "cctv";
        QTest::newRow("no module, ip phone") << device(nullptr, "ip_phone") << "voice";
        QTest::newRow("no module, access point") << device(nullptr, "access_point") << "network";
        QTest::newRow("no module, siren") << device(nullptr, "alarm_siren") << "alarm";
        // Stored modules are compared exactly, so capitals make this one unknown, and without a
        // role it ends at alarm. The preselection for a new device does accept capitals.
        QTest::newRow("module in capitals") << device("CCTV", nullptr) << "alarm";
        QTest::newRow("unknown role") << device(nullptr, "hardware") << "alarm";
    }

    void moduleOfAnExistingDevice()
    {
        QFETCH(Device, device);
        QFETCH(QString, module);
        QCOMPARE(moduleFromLegacyDevice(device), module);
    }

    // Works from the type of the system, ignoring case and accepting certain words inside longer
    // codes. Whatever matches nothing, even an empty type, starts on alarm.
    void moduleForANewDevice_data()
    {
        QTest::addColumn<QString>("systemType");
        QTest::addColumn<QString>("module");
        QTest::newRow("intrusion") << "intrusion"
                                   << "alarm";
        QTest::newRow("fire") << "fire"
                              << "alarm";
        QTest::newRow("access control") << "access_control"
                                        << "alarm";
        QTest::newRow("home automation") << "home_automation"
                                         << "alarm";
        QTest::newRow("cctv") << "cctv"
                              << "cctv";
        QTest::newRow("cctv in capitals") << "CCTV"
                                          << "cctv";
        // "video" at the start of a longer code is enough; "rete" in rete_dati and "fonia" in
        // telefonia work the same way.
        QTest::newRow("video in a longer code") << "videosorveglianza"
                                                << "cctv";
        QTest::newRow("network") << "network"
                                 << "network";
        QTest::newRow("rete") << "rete_dati"
                              << "network";
        QTest::newRow("voice") << "voice"
                               << "voice";
        QTest::newRow("fonia") << "telefonia"
                               << "voice";
        QTest::newRow("empty") << ""
                               << "alarm";
    }

    void moduleForANewDevice()
    {
        QFETCH(QString, systemType);
        QFETCH(QString, module);
        QCOMPARE(preselectedModule(systemType), module);
    }

    // The icon rules look at the type text alone, without the module, and the first rule that
    // matches wins. No type and an unmatched type both end at the chip icon.
    void iconOfAType_data()
    {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("none") << std::optional<QString>() << "memory_chip";
        QTest::newRow("panel") << text("Centrale") << "hub";
        // The text names both a panel and cameras. The panel rule comes first, so moving it below
        // the camera rule would change this icon.
        QTest::newRow("panel and camera: first rule") << text("Centrale telecamere") << "hub";
        QTest::newRow("camera in capitals") << text("TELECAMERA dome") << "video_camera";
        // Found inside a longer text, where the role rule would want "NVR" alone. A device can
        // thus have the recorder icon and no role.
        QTest::newRow("nvr inside a word") << text("Registratore NVR") << "storage";
        QTest::newRow("dvr") << text("dvr") << "storage";
        QTest::newRow("detector") << text("Rilevatore fumo") << "sensors";
        QTest::newRow("sensor") << text("Sensore") << "sensors";
        QTest::newRow("siren") << text("Sirena") << "notifications_active";
        QTest::newRow("keypad") << text("Tastiera") << "dialpad";
        QTest::newRow("router") << text("Router") << "router";
        // A switch has a role under network but no icon rule of its own, so it shows the same chip
        // as an unknown type.
        QTest::newRow("switch: the chip") << text("Switch") << "memory_chip";
        QTest::newRow("hardware: the chip") << text("hardware") << "memory_chip";
    }

    void iconOfAType()
    {
        QFETCH(std::optional<QString>, type);
        QFETCH(QString, icon);
        QCOMPARE(deviceTypeIcon(type), icon);
    }

    // The field starts with text so that the test can tell replacing from appending: after the
    // click only the chip's text may remain.
    void chipFillsTheType()
    {
        QLineEdit field(QStringLiteral("già scritto"));
        int picked = 0;
        // The returned widget has no parent here, so the test must own it. It is declared after
        // the field and the counter because a click uses both, and locals are destroyed in reverse
        // order.
        std::unique_ptr<QWidget> chips(deviceTypeSuggestionChips(&field, QStringLiteral("alarm"), [&] { ++picked; }));
        const QList<QPushButton *> buttons = chips->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 10);
        QPushButton *sensor = nullptr;
        // Looks the button up by its label, so the order of the chips can change without breaking
        // the test.
        for (QPushButton *button : buttons)
            if (button->text() == QLatin1String("Sensore"))
                sensor = button;
        // Ends the test here if the label is gone, before the pointer is used.
        QVERIFY(sensor);
        sensor->click();
        QCOMPARE(field.text(), QStringLiteral("Sensore"));
        QCOMPARE(picked, 1);
    }

    // The parts always come in the order type, brand, model, location, zone, joined by a bullet.
    // The name is not among them.
    void deviceCardSubtitle_data()
    {
        QTest::addColumn<Device>("device");
        QTest::addColumn<QString>("subtitle");
        Device::Fields all;
        all.id = QStringLiteral("d");
        all.companyId = QStringLiteral("c");
        all.name = QStringLiteral("Sensore ingresso");
        all.deviceType = QStringLiteral("Sensore");
        all.brand = QStringLiteral(" Acme ");
        all.model = QStringLiteral("K2");
        all.location = QStringLiteral("ingresso");
        all.zoneNumber = QStringLiteral("12");
        // Blanks around a stored value are kept: " Acme " between two separators gives two spaces
        // on each side.
        QTest::newRow("every part, as stored")
            << Device(all) << "Sensore \u2022  Acme  \u2022 K2 \u2022 ingresso \u2022 Zona 12";
        // A text of blanks is treated like a missing one. The part goes away together with its
        // separator, and for the zone also with the word "Zona", which leaves only type and
        // location.
        Device::Fields blanks = all;
        blanks.brand = QStringLiteral("   ");
        blanks.model = std::nullopt;
        blanks.zoneNumber = QStringLiteral("  ");
        QTest::newRow("blank brand and zone add nothing") << Device(blanks) << "Sensore \u2022 ingresso";
        // With no parts at all the result is an empty string, with no stray separator.
        Device::Fields none;
        none.id = QStringLiteral("d");
        none.companyId = QStringLiteral("c");
        none.name = QStringLiteral("Vuoto");
        QTest::newRow("nothing") << Device(none) << "";
    }

    void deviceCardSubtitle()
    {
        QFETCH(Device, device);
        QFETCH(QString, subtitle);
        QCOMPARE(SystemDetailPage::deviceSubtitle(device), subtitle);
    }

    // The title is the port's name, or "Porta" with the number when there is none. The subtitle
    // starts with the type and ends with the destination, and PoE and VLAN appear only when set.
    void portCard_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("linkFound");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Holds just the keys a row is given in every case. The rows below extend copies, so an
        // insert into one does not reach the others.
        const QJsonObject base{{"id", "p1"}, {"company_id", "c1"}, {"device_id", "s1"}, {"port_number", 7}};
        QJsonObject full = base;
        full.insert("port_type", "sfp_plus");
        full.insert("poe", true);
        full.insert("vlan", "20");
        full.insert("mode", "trunk");
        // Type and mode are only put in capitals, so the underscore of sfp_plus stays visible.
        QTest::newRow("every part, no link") << full << false << "Porta 7"
                                             << "SFP_PLUS \u00B7 PoE \u00B7 VLAN 20 \u00B7 TRUNK";
        // The keys are absent here, not null. Type and mode fall back to rj45 and access, while
        // PoE and VLAN leave no trace.
        QTest::newRow("nulls read as the defaults") << base << false << "Porta 7"
                                                    << "RJ45 \u00B7 ACCESS";
        QJsonObject linked = base;
        linked.insert("name", "Uplink");
        linked.insert("connected_device_id", "d9");
        linked.insert("connected_label", "Patch A/12");
        // Both a linked device and a written destination are present. The name of the device
        // found, "NVR sala", replaces "Patch A/12" instead of being added to it.
        QTest::newRow("found link wins over the destination") << linked << true << "Uplink"
                                                              << "RJ45 \u00B7 ACCESS \u00B7 NVR sala";
        // The same row when the linked device could not be found: its id is never shown, and the
        // written destination takes its place.
        QTest::newRow("missing link shows the destination") << linked << false << "Uplink"
                                                            << "RJ45 \u00B7 ACCESS \u00B7 Patch A/12";
    }

    void portCard()
    {
        QFETCH(QJsonObject, row);
        QFETCH(bool, linkFound);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const NetworkPort port = NetworkPort::fromMap(row);
        // Has the id that the linked row refers to, as if the caller had looked the device up. The
        // flag linkFound decides whether the card gets it.
        Device::Fields nvr;
        nvr.id = QStringLiteral("d9");
        nvr.companyId = QStringLiteral("c1");
        nvr.name = QStringLiteral("NVR sala");
        QCOMPARE(NetworkSwitchPage::portTitle(port), title);
        QCOMPARE(NetworkSwitchPage::portSubtitle(port, linkFound ? std::optional<Device>(Device(nvr)) : std::nullopt),
                 subtitle);
    }

    // Each row spoils one field of an otherwise valid port, so the refusal can only come from that
    // field.
    void portRowsThatAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("row");
        const QJsonObject base{{"id", "p1"}, {"company_id", "c1"}, {"device_id", "s1"}, {"port_number", 7}};
        QJsonObject fraction = base;
        fraction.insert("port_number", 7.5);
        // The text "7" is refused and not converted: a port number must arrive as a whole JSON
        // number.
        QJsonObject textNumber = base;
        textNumber.insert("port_number", "7");
        QJsonObject noDevice = base;
        noDevice.remove("device_id");
        QTest::newRow("fractional number") << fraction;
        QTest::newRow("number as text") << textNumber;
        QTest::newRow("no switch") << noDevice;
    }

    void portRowsThatAreRefused()
    {
        QFETCH(QJsonObject, row);
        // The reading has to throw and not return a port with made-up values, since a wrong number
        // or switch would look real on the card.
        QVERIFY_THROWS_EXCEPTION(FormatException, NetworkPort::fromMap(row));
    }

    // Typed text is trimmed and must then be a whole number of at least 1. Zero can mark a refusal
    // in the expected column because it is itself never a valid port.
    void portNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("number"); // 0: refused
        QTest::newRow("one") << "1" << 1;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-2" << 0;
        QTest::newRow("letters") << "ab" << 0;
        // The text is not read up to the first letter: "7a" is refused and does not become 7.
        QTest::newRow("digits and letters") << "7a" << 0;
        QTest::newRow("decimal") << "7.5" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void portNumber()
    {
        QFETCH(QString, typed);
        QFETCH(int, number);
        // Converts the marker back: 0 becomes nullopt, any other number the value expected.
        QCOMPARE(NetworkPortDialog::parsePortNumber(typed), number ? std::optional<int>(number) : std::nullopt);
    }
};

MORVANE_TEST_MAIN(DeviceClassificationTest)
#include "device_classification_test.moc"
