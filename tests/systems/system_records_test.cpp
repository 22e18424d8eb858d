/*
 * Checks pure conversions on literal data: JSON rows become records, codes become labels, icons or
 * module codes, and a list row becomes its card lines. Nearly every check is a pair, a `_data`
 * slot that fills a table and a test slot of the same name that Qt Test runs once per table row.
 * The test slot fetches its columns by name, so column names and types must agree between the two.
 * The tests share no state and can run in any order. Expected texts are compared exactly, blanks
 * included.
 */
#include "models/systems/device.h"
#include "models/systems/security_system.h"
#include "models/systems/system_list_row.h"
#include "models/systems/system_types.h"
#include "pages/systems/systems_page.h"
#include "runner/test_entry.h"
#include "services/systems/device_service.h"
#include "support/parse_json.h"
#include "utils/app_exception.h"

#include <QTest>

// The system and device records, the shared type table, the module code and the names and
// lines the systems list derives from a row; no backend needed.
class SystemRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // A `valid` of false means that reading the row must throw; the invalid rows cover missing
    // fields, nulls in required fields and values of the wrong JSON type.
    void systemFromMap_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("valid");
        // Kept without its braces so that a row can append further members before closing the
        // object, as the `site_id` and `brand` rows do.
        const QByteArray full = R"("id":"s1","company_id":"c","customer_id":"k","system_type":"cctv","name":"Casa")";
        QTest::newRow("required only") << "{" + full + "}" << true;
        QTest::newRow("site id text, optionals null")
            << "{" + full + R"(,"site_id":"x","brand":null,"notes":null})" << true;
        // Written out in full because a field can be added to `full` but not taken away from it.
        QTest::newRow("missing name") << QByteArray(
            R"({"id":"s1","company_id":"c","customer_id":"k","system_type":"cctv"})")
                                      << false;
        QTest::newRow("null name") << QByteArray(
            R"({"id":"s1","company_id":"c","customer_id":"k","system_type":"cctv","name":null})")
                                   << false;
        // An optional field may be null or absent, but a value of another type is an error and
        // isn't read as absent.
        QTest::newRow("a number in site_id") << "{" + full + R"(,"site_id":7})" << false;
        QTest::newRow("missing company") << QByteArray(
            R"({"id":"s1","customer_id":"k","system_type":"cctv","name":"Casa"})")
                                         << false;
        QTest::newRow("a number as brand") << "{" + full + R"(,"brand":12})" << false;
    }

    void systemFromMap()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, valid);
        if (!valid) {
            // The exception type matters: a row that throws anything other than FormatException
            // fails here. The return that follows keeps invalid rows away from the checks on a
            // parsed record.
            QVERIFY_THROWS_EXCEPTION(FormatException, SecuritySystem::fromMap(parseObject(row)));
            return;
        }
        const SecuritySystem system = SecuritySystem::fromMap(parseObject(row));
        // These values hold for each valid row, so a new valid row must keep the same id,
        // customer, type and name, and must carry no brand.
        QCOMPARE(system.id(), QStringLiteral("s1"));
        QCOMPARE(system.customerId(), QStringLiteral("k"));
        QCOMPARE(system.systemType(), QStringLiteral("cctv"));
        QCOMPARE(system.name(), QStringLiteral("Casa"));
        QVERIFY(!system.brand());
    }

    void deviceFromMap_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("valid");
        // The blanks around the name and location are there on purpose: they show whether reading
        // a row alters stored text.
        QTest::newRow("required, optionals untrimmed") << QByteArray(
            R"({"id":"d","company_id":"c","customer_id":"k","system_id":"s","name":" Sirena ","location":" ingresso "})")
                                                       << true;
        QTest::newRow("null system_id") << QByteArray(
            R"({"id":"d","company_id":"c","customer_id":"k","system_id":null,"name":"Sirena"})")
                                        << false;
        QTest::newRow("missing customer_id")
            << QByteArray(R"({"id":"d","company_id":"c","system_id":"s","name":"Sirena"})") << false;
        QTest::newRow("null name") << QByteArray(
            R"({"id":"d","company_id":"c","customer_id":"k","system_id":"s","name":null})")
                                   << false;
    }

    void deviceFromMap()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(FormatException, Device::fromMap(parseObject(row)));
            return;
        }
        const Device device = Device::fromMap(parseObject(row));
        // `fromMap` keeps text as stored. Trimming belongs to the write path, so a row already
        // holding blanks shows them unchanged.
        QCOMPARE(device.name(), QStringLiteral(" Sirena "));
        QCOMPARE(device.location(), std::optional<QString>(QStringLiteral(" ingresso ")));
        QVERIFY(!device.zoneNumber());
    }

    void locationLabel_data()
    {
        QTest::addColumn<QByteArray>("parts");
        QTest::addColumn<QString>("expected");
        // The address keeps its trailing blank and the separator brings its own, which is why two
        // spaces stand before the first bullet: " Via Po 1 " followed by " • ".
        QTest::newRow("all four, untrimmed parts kept")
            << QByteArray(R"("address":" Via Po 1 ","postal_code":"10100","city":"Torino","province":"TO")")
            << " Via Po 1  • 10100 • Torino • TO";
        // Blank, null and empty parts are all skipped together with their separator, leaving just
        // the city.
        QTest::newRow("blank parts dropped")
            << QByteArray(R"("address":"   ","postal_code":null,"city":"Torino","province":"")") << "Torino";
        QTest::newRow("a city alone, no separator") << QByteArray(R"("city":"Asti")") << "Asti";
        QTest::newRow("nothing") << QByteArray(R"("address":null,"city":" ")") << "";
    }

    void locationLabel()
    {
        QFETCH(QByteArray, parts);
        QFETCH(QString, expected);
        // `parts` is spliced in after a trailing comma, so it must hold at least one member; an
        // empty value would make the JSON invalid.
        const QByteArray row =
            R"({"id":"s","company_id":"c","customer_id":"k","system_type":"x","name":"n",)" + parts + "}";
        QCOMPARE(SecuritySystem::fromMap(parseObject(row)).locationLabel(), expected);
    }

    void typeLabels_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::newRow("intrusion") << "intrusion"
                                   << "Antintrusione"
                                   << "shield";
        QTest::newRow("cctv") << "cctv"
                              << "Videosorveglianza"
                              << "video_camera";
        QTest::newRow("voice") << "voice"
                               << "Fonia / Telefonia"
                               << "phone_in_talk";
        // Codes are matched with case: "cctv" has its own label and icon, while "CCTV" falls back
        // to the pair used for unknown codes.
        QTest::newRow("capital letters are another code") << "CCTV"
                                                          << "Altro"
                                                          << "cog";
        QTest::newRow("empty") << ""
                               << "Altro"
                               << "cog";
        QTest::newRow("other") << "other"
                               << "Altro"
                               << "cog";
    }

    void typeLabels()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QCOMPARE(system_types::systemTypeLabel(code), label);
        QCOMPARE(system_types::systemTypeIcon(code), icon);
    }

    // The comparison covers order as well as content, so adding, removing or moving a type in the
    // shared table means changing this list too.
    void choosersOfferSevenTypesWithoutOther()
    {
        QStringList codes;
        for (const system_types::SystemType &type : system_types::known())
            codes.append(type.code);
        QCOMPARE(codes,
                 (QStringList{"intrusion", "cctv", "fire", "access_control", "home_automation", "network", "voice"}));
    }

    void moduleCode_data()
    {
        // A plain QString column can't tell "no value" from an empty string, so a marker text
        // stands for the missing input.
        QTest::addColumn<QString>("input");    // "<null>" for none
        QTest::addColumn<QString>("expected"); // "" for none
        QTest::newRow("null") << "<null>"
                              << "";
        QTest::newRow("blank") << "   "
                               << "";
        // Blanks around the word and its capitals are ignored before the lookup, so this input
        // still finds "alarm".
        QTest::newRow("Italian word, blanks and capitals") << "  Antintrusione "
                                                           << "alarm";
        QTest::newRow("system type") << "access_control"
                                     << "access";
        QTest::newRow("home automation") << "HOME_AUTOMATION"
                                         << "automation";
        QTest::newRow("module code itself") << "tv"
                                            << "tv";
        // The label for the voice type contains this word, yet it yields no module code; labels
        // and module words are separate lookups.
        QTest::newRow("fonia is not in the table") << "Fonia"
                                                   << "";
        QTest::newRow("anything else") << "Telecamera"
                                       << "";
    }

    void moduleCode()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const std::optional<QString> value = input == "<null>" ? std::nullopt : std::optional<QString>(input);
        const std::optional<QString> code = DeviceService::normalizeModuleCode(value);
        QCOMPARE(code.value_or(QString()), expected);
        // `value_or` would make a present but empty code look the same as none. This second check
        // requires that an unmatched input gives no value at all.
        QCOMPARE(code.has_value(), !expected.isEmpty());
    }

    void customerName_data()
    {
        QTest::addColumn<QByteArray>("customer"); // the embedded value
        QTest::addColumn<QString>("expected");
        // A company's name is trimmed, whereas the person row below keeps its blanks: "Anna "
        // joined to "Neri" by a space gives two spaces.
        QTest::newRow("company name trimmed")
            << QByteArray(R"({"customer_type":"company","company_name":" Alfa "})") << "Alfa";
        QTest::newRow("blank company name")
            << QByteArray(R"({"customer_type":"company","company_name":"  "})") << "Azienda";
        QTest::newRow("person, names as stored")
            << QByteArray(R"({"customer_type":"private","first_name":"Anna ","last_name":"Neri"})") << "Anna  Neri";
        QTest::newRow("blank first name left out")
            << QByteArray(R"({"customer_type":"private","first_name":" ","last_name":"Neri"})") << "Neri";
        QTest::newRow("no names") << QByteArray(R"({"customer_type":"private","first_name":null})") << "Cliente";
        // A missing customer reads differently from a customer without names, so both fallbacks
        // need their own row.
        QTest::newRow("no embed") << QByteArray("null") << "Cliente non disponibile";
    }

    void customerName()
    {
        QFETCH(QByteArray, customer);
        QFETCH(QString, expected);
        // The value is inserted as raw JSON, so the text `null` becomes a JSON null and not a
        // string.
        const QJsonObject row = parseObject(R"({"id":"s","name":"n","customers":)" + customer + "}");
        QCOMPARE(SystemListRow::fromMap(row).customerName, expected);
    }

    // The expected list has the name first, when there is one, and then a single line of details
    // joined by bullets.
    void cardLines_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("type outside the table, nothing else")
            << QByteArray(R"({"name":"Casa","system_type":"other","brand":null})") << QStringList{"Casa", "Altro"};
        // The blank model vanishes with its separator, so the serial number follows the brand
        // directly.
        QTest::newRow("details in order, blanks out")
            << QByteArray(R"({"name":"Casa","system_type":"fire","address":"Via Po 1","city":"Torino","brand":"Acme",)"
                          R"("model":" ","serial_number":"SN9"})")
            << QStringList{"Casa", "Rivelazione incendio • Via Po 1 • Torino • Acme • SN9"};
        QTest::newRow("blank name leaves the details alone")
            << QByteArray(R"({"name":"  ","system_type":"cctv"})") << QStringList{"Videosorveglianza"};
        // Null and blank names differ: null gets the placeholder as a title, while a blank one
        // drops the title line altogether.
        QTest::newRow("null name reads Impianto")
            << QByteArray(R"({"name":null,"system_type":"cctv"})") << QStringList{"Impianto", "Videosorveglianza"};
    }

    void cardLines()
    {
        QFETCH(QByteArray, row);
        QFETCH(QStringList, expected);
        // Runs `fromMap` and `cardLines` together. The rows have neither an id nor a customer, so
        // both steps must cope with their absence.
        QCOMPARE(SystemsPage::cardLines(SystemListRow::fromMap(parseObject(row))), expected);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file; its
// generated meta-object code has to be compiled in here.
MORVANE_TEST_MAIN(SystemRecordsTest)
#include "system_records_test.moc"
