/*
 * Table-driven Qt Test cases that pin the import and export rules for semicolon-style zone lists.
 * Slots ending in _data fill a table of named rows, and the slot with the same base name runs once
 * per row, fetching its columns by name. The remaining slots build their zones and areas inline.
 * Parsing, delimiter choice, integer reading, header guessing and export are checked on
 * AlarmZoneImportService, and area lookup on AlarmZoneImportPage. One case feeds an export back
 * through the parser and the area lookup, so a change to either side of the format shows up there.
 * The cases share no state, so their order does not matter.
 */
#include "pages/systems/alarm_zone_import_page.h"
#include "runner/test_entry.h"
#include "services/systems/alarm_zone_import_service.h"

#include <QFile>
#include <QTest>

#include <limits>

// Lets ParsedZoneFile travel through a test data column, which stores its values by meta-type. The
// macro has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(ParsedZoneFile)

namespace {

// Takes the number before the name, while Fields is initialised with the name before the number,
// so keep the swap in mind when adding a field.
AlarmZone zone(const QString &id, int number, const QString &name, std::optional<QString> type,
               std::optional<QString> notes, QStringList areaIds)
{
    return AlarmZone(AlarmZone::Fields{id, name, number, std::move(type), std::move(notes), std::move(areaIds)});
}

} // namespace

// Zone list files: how bytes become a table, how columns are suggested, integer text, the
// export layout and how area tokens of a file find the panel's areas.
class AlarmZoneFileTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ParsedZoneFile>("expected");
        const auto file = [](QStringList headers, QList<QStringList> rows) {
            return ParsedZoneFile{std::move(headers), std::move(rows)};
        };
        QTest::newRow("empty") << QByteArray() << ParsedZoneFile{};
        // The bytes C2 A0 are a no-break space in UTF-8, and a line holding only that counts as
        // blank too.
        QTest::newRow("blank lines only") << QByteArray(" \r\n\t\n\r\n\xC2\xA0\n") << ParsedZoneFile{};
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << ParsedZoneFile{};
        QTest::newRow("byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBFZona;Nome\r\n1;Porta\r\n")
            << file({"Zona", "Nome"}, {{"1", "Porta"}});
        // A lone E0 followed by a line feed is not valid UTF-8, so the bytes are read as Latin-1,
        // where E0 is "à". The next row has the same letter as C3 A0, which must not turn into two
        // characters.
        QTest::newRow("latin-1") << QByteArray("Zona;Nome\n1;citt\xE0\n")
                                 << file({"Zona", "Nome"}, {{"1", QStringLiteral("città")}});
        QTest::newRow("valid utf-8 stays utf-8")
            << QByteArray("Zona;Nome\n1;citt\xC3\xA0\n") << file({"Zona", "Nome"}, {{"1", QStringLiteral("città")}});
        QTest::newRow("header only") << QByteArray("Zona;Nome\n") << file({"Zona", "Nome"}, {});
        // The first cell "1" is an integer, so the first line is data and headers are generated
        // for its three columns. The shorter second row keeps its two cells and is not padded.
        QTest::newRow("generated headers")
            << QByteArray("1;Porta;PIR\n2;Finestra\n")
            << file({"Colonna 1", "Colonna 2", "Colonna 3"}, {{"1", "Porta", "PIR"}, {"2", "Finestra"}});
        // A quote switches quoting on or off even in mid-cell and is dropped: ab"c;d"e becomes
        // abc;de, with its semicolon kept as text.
        QTest::newRow("quote inside a cell") << QByteArray("Zona;X\n1;ab\"c;d\"e\n")
                                             << file({"Zona", "X"}, {{"1", "abc;de"}});
        // Blanks are trimmed even when they stood inside the quotes, and a doubled quote gives one
        // quote character. The closing semicolon adds an empty third cell, although there are only
        // two headers.
        QTest::newRow("doubled quotes and trimmed blanks")
            << QByteArray("Zona;X\n1;\"  a \"\"b\"\" \" ;\n") << file({"Zona", "X"}, {{"1", "a \"b\"", ""}});
        // Quoting ends with the line, so one stray quote cannot swallow the rows after it. It also
        // means a quoted cell cannot span lines.
        QTest::newRow("unclosed quote takes the rest of the line")
            << QByteArray("Zona;X;Y\n1;\"a;b;c\n2;d\n") << file({"Zona", "X", "Y"}, {{"1", "a;b;c"}, {"2", "d"}});
        QTest::newRow("lone CR splits lines") << QByteArray("Zona\r1\r2") << file({"Zona"}, {{"1"}, {"2"}});
        // The value is one above the qint64 maximum, so it does not count as an integer and the
        // line is taken as headers.
        QTest::newRow("first cell 9223372036854775808 is a header")
            << QByteArray("9223372036854775808;a\n1;b\n") << file({"9223372036854775808", "a"}, {{"1", "b"}});
    }

    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ParsedZoneFile, expected);
        const ParsedZoneFile parsed = AlarmZoneImportService::parse(bytes);
        QCOMPARE(parsed.headers, expected.headers);
        QCOMPARE(parsed.rows, expected.rows);
    }

    // The most frequent candidate wins. On a tie semicolon goes before comma and comma before tab:
    // "a;b;c,d,e" has two of each and gives a semicolon, which is also the answer when no
    // candidate occurs.
    void delimiter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QChar>("expected");
        QTest::newRow("three semicolons, one comma") << "a;b;c;d,e" << QChar(u';');
        QTest::newRow("tie semicolon and comma") << "a;b;c,d,e" << QChar(u';');
        QTest::newRow("tie comma and tab") << "a,b\tc\td,e" << QChar(u',');
        QTest::newRow("two commas, one tab") << "a,b,c\td" << QChar(u',');
        QTest::newRow("pipes win") << "a|b|c;d" << QChar(u'|');
        QTest::newRow("none") << "abc" << QChar(u';');
        // Quotes are ignored while counting, so the two commas inside them outnumber the single
        // semicolon.
        QTest::newRow("quoted delimiters count") << "\"a,b,c\";d" << QChar(u',');
    }

    void delimiter()
    {
        QFETCH(QString, line);
        QFETCH(QChar, expected);
        QCOMPARE(AlarmZoneImportService::delimiter(line), expected);
    }

    void integerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "12" << true << qint64(12);
        QTest::newRow("plus sign") << "+12" << true << qint64(12);
        QTest::newRow("leading zeros are decimal") << "007" << true << qint64(7);
        QTest::newRow("hex") << "0x1F" << true << qint64(31);
        QTest::newRow("hex upper X, negative") << "-0X1f" << true << qint64(-31);
        QTest::newRow("blanks around") << "\u00A0 7 \t" << true << qint64(7);
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        // The magnitude is one larger than the maximum, so parsing it as a positive number and
        // negating afterwards would refuse this valid value.
        QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("one past the largest") << "9223372036854775808" << false << qint64(0);
        // This is 2 to the power 63, which must be refused and not wrap to a negative number.
        QTest::newRow("hex past 64 bits") << "0x8000000000000000" << false << qint64(0);
        QTest::newRow("decimal point") << "12.0" << false << qint64(0);
        QTest::newRow("trailing letter") << "12a" << false << qint64(0);
        QTest::newRow("inner blank") << "1 2" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        QTest::newRow("prefix only") << "0x" << false << qint64(0);
        QTest::newRow("non-ASCII digits") << "\u0661\u0662" << false << qint64(0);
    }

    void integerText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, value);
        const std::optional<qint64> parsed = AlarmZoneImportService::parseInteger(text);
        QCOMPARE(parsed.has_value(), valid);
        // The value column of refused rows is only a filler and is not compared.
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void numberField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 0: refused
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-2" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("hex") << "0x1F" << 31;
        // Fits a qint64 but is one above the largest 32-bit signed integer, so the limit here is
        // tighter than that of parseInteger.
        QTest::newRow("beyond the column") << "2147483648" << 0;
    }

    void numberField()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // An empty result is folded into 0, which can serve as the refusal mark because no row
        // expects 0 as an accepted number.
        QCOMPARE(AlarmZoneImportService::parseNumber(text).value_or(0), expected);
    }

    void guess()
    {
        // These are the headers exportCsv writes, so an exported file gets all five columns
        // suggested on import.
        const QStringList exported{"Zona", "Descrizione", "Tipo", "Aree", "Note"};
        QCOMPARE(AlarmZoneImportService::guess(exported, AlarmZoneImportService::kNumberKeywords), QString("Zona"));
        QCOMPARE(AlarmZoneImportService::guess(exported, AlarmZoneImportService::kDescriptionKeywords),
                 QString("Descrizione"));
        QCOMPARE(AlarmZoneImportService::guess(exported, AlarmZoneImportService::kTypeKeywords), QString("Tipo"));
        QCOMPARE(AlarmZoneImportService::guess(exported, AlarmZoneImportService::kAreaKeywords), QString("Aree"));
        QCOMPARE(AlarmZoneImportService::guess(exported, AlarmZoneImportService::kNotesKeywords), QString("Note"));
        // First header in file order, unchanged; generated headers match nothing.
        QCOMPARE(AlarmZoneImportService::guess({"N. PARTIZIONE", "Area"}, AlarmZoneImportService::kAreaKeywords),
                 QString("N. PARTIZIONE"));
        QVERIFY(!AlarmZoneImportService::guess({"Colonna 1", "Colonna 2"}, AlarmZoneImportService::kNumberKeywords));
    }

    void exportMatchesTheGoldenFile()
    {
        const QList<AlarmArea> areas{AlarmArea("a-garage", "Garage", 2), AlarmArea("a-piano", "Piano 1", 1)};
        // The id "a-gone" has no entry in areas, so the golden file also fixes what is written for
        // an unknown area, both beside known ones and alone.
        const QList<AlarmZone> zones{
            zone("z12", 12, "Finestra \"bagno\"", std::nullopt, QStringLiteral("riga uno\nriga due"),
                 {"a-piano", "a-gone", "a-garage"}),
            zone("z3", 3, QStringLiteral("Porta città"), QStringLiteral("Contatto"), std::nullopt, {"a-gone"}),
        };
        // ALARM_TEST_DATA must expand to a string literal, since it is joined to the file name at
        // compile time.
        QFile golden(QStringLiteral(ALARM_TEST_DATA "/zones_export.csv"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // Compared byte for byte, and the file is opened without text translation, so encoding,
        // quoting and line ends all count.
        QCOMPARE(AlarmZoneImportService::exportCsv(zones, areas), golden.readAll());
        // The blanks, the slash and "é" each become one underscore, and runs are not merged: " é"
        // gives two. Hyphens and underscores stay.
        QCOMPARE(AlarmZoneImportService::exportFileName(QStringLiteral("Centrale Casa/1 é-x_y")),
                 QStringLiteral("Centrale_Casa_1__-x_y_zone.csv"));
        // CR LF and lone CR inside a field also give one blank each.
        const QByteArray crlf = AlarmZoneImportService::exportCsv(
            {zone("z1", 1, "a\r\nb\rc", std::nullopt, std::nullopt, {})}, {});
        // The zone number is written bare, while the other fields are quoted even when empty.
        QCOMPARE(crlf, QByteArray("Zona;Descrizione;Tipo;Aree;Note\n1;\"a b c\";\"\";\"\";\"\"\n"));
    }

    void exportReadsBackLineForLine()
    {
        const QList<AlarmArea> areas{AlarmArea("a-garage", "Garage", 2), AlarmArea("a-piano", "Piano 1", 1)};
        const QList<AlarmZone> zones{
            zone("z12", 12, "Finestra \"bagno\"", std::nullopt, QStringLiteral("riga uno\nriga due"),
                 {"a-piano", "a-garage"}),
            zone("z3", 3, "Porta; retro", QStringLiteral("PIR"), std::nullopt, {}),
        };
        const ParsedZoneFile parsed = AlarmZoneImportService::parse(AlarmZoneImportService::exportCsv(zones, areas));
        QCOMPARE(parsed.headers, (QStringList{"Zona", "Descrizione", "Tipo", "Aree", "Note"}));
        // The line feed in the notes has become a blank, which keeps each zone on one line as the
        // parser needs. Areas follow the order of the zone's ids, not of the areas list, and an
        // absent type or note comes back as an empty cell.
        QCOMPARE(parsed.rows, (QList<QStringList>{{"12", "Finestra \"bagno\"", "", "Piano 1, Garage", "riga uno riga due"},
                                                  {"3", "Porta; retro", "PIR", "", ""}}));
        // The areas cell finds both areas again, "Piano 1" by the number its digits spell.
        QCOMPARE(AlarmZoneImportPage::resolveAreas(parsed.rows.first().at(3), areas),
                 (QStringList{"a-piano", "a-garage"}));
    }

    void resolveAreas_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("leading zeros are a number") << "01" << QStringList{"one"};
        // The number is tried before the name: digit 1 finds area "one", although another area is
        // called "Piano 1".
        QTest::newRow("digits before the name") << "piano 1" << QStringList{"one"};
        QTest::newRow("digits of a word") << "Area 2" << QStringList{"garage"};
        // The digits of a token are joined across letters, so "1a2" is read as 12.
        QTest::newRow("digits inside a word") << "1a2" << QStringList{"piano"};
        // No area has number 40, so the whole token is matched as a name, ignoring case.
        QTest::newRow("digits finding no area: the name") << "soffitta 40" << QStringList{"attic"};
        QTest::newRow("no digits: the name") << "cantina" << QStringList{"three"};
        // Results follow the order of the tokens. "01" finds area 1 again and adds no duplicate,
        // and "x" matches nothing and is skipped.
        QTest::newRow("every separator") << "1 + 3/ garage & 01,x" << QStringList{"one", "three", "garage"};
        QTest::newRow("hex prefix: its digits") << "0x3" << QStringList{"three"};
        QTest::newRow("empty tokens skipped") << " ,, / " << QStringList{};
        QTest::newRow("same name twice: the later area") << "Doppia" << QStringList{"doppia-2"};
    }

    void resolveAreas()
    {
        QFETCH(QString, cell);
        QFETCH(QStringList, expected);
        // The list makes the rules collide on purpose: "Piano 1" has number 12, "Garage " ends in
        // a blank that must not prevent a match, and two names differ only in case. Changing a
        // number or the order changes the expected rows above.
        const QList<AlarmArea> areas{AlarmArea("three", "Cantina", 3), AlarmArea("garage", "Garage ", 2),
                                     AlarmArea("piano", "Piano 1", 12), AlarmArea("one", "Casa", 1),
                                     AlarmArea("doppia-1", "doppia", 7), AlarmArea("doppia-2", "DOPPIA", 8),
                                     AlarmArea("attic", "Soffitta 40", 9)};
        QCOMPARE(AlarmZoneImportPage::resolveAreas(cell, areas), expected);
    }
};

// The .moc include after this line supplies the meta-object code for a Q_OBJECT class defined in a
// .cpp file, and the test slots are found through it.
MORVANE_TEST_MAIN(AlarmZoneFileTest)
#include "alarm_zone_file_test.moc"
