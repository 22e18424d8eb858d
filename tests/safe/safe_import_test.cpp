/*
 * Checks the import of password exports from bytes to plan, without a backend. Fixtures are built
 * in memory as text, XML or zip archives, and parsed() turns the parser's table, or its failure
 * text, into one list of rows that a data row can state as its expectation. Separate tests then
 * take tables built by hand through the suggested mapping and the plan, which sorts rows into
 * entries, duplicates and rejected rows. The last one reads real files at the size limit and one
 * byte over it.
 */
#include "models/safe/safe_import_table.h"
#include "services/safe/safe_import_parser.h"
#include "services/safe/safe_import_source.h"

#include "utils/app_exception.h"

#include "../documents/workbook_files.h"
#include "runner/test_entry.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using Rows = QList<QStringList>;

namespace {

// The messages are compared whole, so a change of wording in the parser has to be repeated here.
// This one covers broken structure in all the formats.
const QString kInvalid = QStringLiteral("Formato non valido. Controlla il file esportato.");
// Used for text and workbooks; a JSON list that is too long is reported as invalid instead.
const QString kTooMany = QStringLiteral("Massimo 2000 voci e 128 colonne per importazione.");
const QString kArchiveTooLarge = QStringLiteral("Archivio troppo grande. Esporta un gruppo più piccolo.");
const QString kEncrypted = QStringLiteral("Il file è cifrato. Esporta una copia non cifrata dal programma originale.");
// Expected on the JSON, XML and 1PUX tables that parse; the workbook rows expect no such warning.
const QString kNotImported = QStringLiteral("Allegati e storico delle password non vengono importati.");

// The table as headers followed by its rows, or the failure's text.
Rows parsed(const QString &name, const QByteArray &bytes, QString *format = nullptr, QStringList *warnings = nullptr)
{
    // The headers become row 0, so 2,000 entries make 2,001 rows. On failure format and warnings
    // stay untouched, which is why callers check them only after ruling out an "error" row.
    // Another kind of exception is not caught and fails the test.
    try {
        const SafeImportTable table = SafeImportParser::parse(name, bytes);
        if (format)
            *format = table.format();
        if (warnings)
            *warnings = table.warnings();
        return Rows{table.headers()} + table.rows();
    } catch (const FormatException &error) {
        return {{QStringLiteral("error"), error.message()}};
    }
}

// Has the shape parsed() gives a failure, so one comparison serves both outcomes and a mismatch
// prints the message.
Rows failure(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}

QByteArray csvOf(int entries)
{
    QByteArray text = "title,password\n";
    // Titles count from t0, so with 2,000 entries the last row is t1999.
    for (int at = 0; at < entries; ++at)
        text += "t" + QByteArray::number(at) + ",p\n";
    return text;
}

QByteArray jsonListOf(int items)
{
    QByteArray text = "[";
    // The items are all identical, and the parser must still return each of them: duplicates are
    // dropped later, by the plan.
    for (int at = 0; at < items; ++at)
        text += (at ? "," : "") + QByteArray(R"({"title":"t","username":"","password":"p","notes":""})");
    return text + "]";
}

// The given rows go on the first sheet. Each extra sheet holds a lone "x", which would show up in
// the result if a second sheet were read.
QByteArray sheetFile(const QByteArray &rows, const QStringList &shared = {}, int sheets = 1)
{
    QList<QPair<QString, QByteArray>> all = {{QStringLiteral("Uno"), rows}};
    for (int extra = 1; extra < sheets; ++extra)
        all.append({QStringLiteral("Altro"), "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>"});
    return WorkbookFiles::workbook(all, shared);
}

// A workbook whose one sheet, xl/s.xml, is linked with `target`.
QByteArray workbookAt(const QByteArray &target)
{
    return WorkbookFiles::zip(
        {{QStringLiteral("xl/workbook.xml"),
          R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<sheets><sheet name="S" r:id="a"/></sheets></workbook>)"},
         {QStringLiteral("xl/_rels/workbook.xml.rels"),
          "<Relationships><Relationship Id=\"a\" Target=\"" + target + "\"/></Relationships>"},
         {QStringLiteral("xl/s.xml"), R"(<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>title</t></is></c>)"
                                      R"(</row><row><c r="A2"><v>1</v></c></row></sheetData></worksheet>)"}});
}

QByteArray onePassword(const QByteArray &exportData)
{
    return WorkbookFiles::zip(
        {{QStringLiteral("export.attributes"), "{}"}, {QStringLiteral("export.data"), exportData}});
}

// The id and the number are the same for every caller, since the plan tests here depend on the
// four texts alone.
SafeEntry existing(const char *title, const char *username, const char *password, const char *notes)
{
    return SafeEntry(QStringLiteral("id"), 1, morvane::safe::ReservedContent(title, username, password, notes));
}

// Joins title, username, password and notes with bars. Empty fields keep their bar, so an entry
// without notes reads "Banca|b|x|".
QStringList entryLines(const SafeImportPlan &plan)
{
    QStringList found;
    for (const morvane::safe::ReservedContent &entry : plan.entries)
        found.append(QString::fromUtf8(std::string(entry.title()) + '|' + std::string(entry.username()) + '|'
                                       + std::string(entry.password()) + '|' + std::string(entry.notes())));
    return found;
}

// The task's result; its failure is thrown here (QCoro::waitFor would wait for ever on one).
morvane::safe::SecureBuffer finished(QCoro::Task<morvane::safe::SecureBuffer> task)
{
    std::optional<morvane::safe::SecureBuffer> result;
    std::exception_ptr failure;
    bool done = false;
    // The coroutine reaches these locals through the lambda object, so the lambda is named and
    // stays alive until the wait is over; a temporary would be gone at the first suspension.
    const auto run = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            // The task that run() returns is dropped, and an exception stored in it would be lost,
            // so it is carried out by hand.
            failure = std::current_exception();
        }
        done = true;
    };
    run();
    // Turns the event loop until the flag is set or the default timeout passes. Giving up has to
    // abort: returning would leave a suspended coroutine writing to locals that no longer exist.
    if (!QTest::qWaitFor([&done] { return done; }))
        qFatal("the read never ended");
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace

// Each _data slot supplies the rows of the slot it is named after; suggestsColumns and
// readsFilesUpToTheLimit stand alone.
class SafeImportTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesDelimitedText_data();
    void parsesDelimitedText();
    void decodesLikeUtf8_data();
    void decodesLikeUtf8();
    void parsesJsonExports_data();
    void parsesJsonExports();
    void parsesXmlExports_data();
    void parsesXmlExports();
    void parsesWorkbooks_data();
    void parsesWorkbooks();
    void parsesOnePasswordArchives_data();
    void parsesOnePasswordArchives();
    void suggestsColumns();
    void plansEntries_data();
    void plansEntries();
    void refusesMappings_data();
    void refusesMappings();
    void readsFilesUpToTheLimit();
};

void SafeImportTest::parsesDelimitedText_data()
{
    // The name matters as much as the bytes, because its extension chooses the format. An empty
    // expected list means that the result is only counted.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("expected");

    // The header has two semicolons and one comma, so the semicolon separates. The quoted x;y
    // stays one cell.
    QTest::newRow("more semicolons than commas")
        << "a.csv" << QByteArray("a;b,c;d\n\"x;y\";2,3;4") << Rows{{"a", "b,c", "d"}, {"x;y", "2,3", "4"}};
    // The two commas lie inside quotes and do not count, which leaves one semicolon against none.
    QTest::newRow("quoted separators are not counted")
        << "a.csv" << QByteArray("\"t,i,t\";u\n1;2") << Rows{{"t,i,t", "u"}, {"1", "2"}};
    // One comma against one semicolon: the comma wins, so "b;c" and "2;3" remain single cells.
    QTest::newRow("a tie goes to the comma")
        << "a.txt" << QByteArray("a,b;c\n1,2;3") << Rows{{"a", "b;c"}, {"1", "2;3"}};
    // Two commas against one tab would lose a count, so the extension decides, in capitals as
    // well.
    QTest::newRow("tsv always splits on tabs")
        << "a.TSV" << QByteArray("a,b,c\td\n1,2\t3") << Rows{{"a,b,c", "d"}, {"1,2", "3"}};
    // A doubled quote becomes one, and the line break inside quotes is kept as CR LF. The last row
    // stays although its first cell is empty, because the second is not.
    QTest::newRow("doubled quotes and line breaks in a quoted cell")
        << "a.csv" << QByteArray("title,notes\n\"say \"\"hi\"\"\",\"two\r\nlines\"\n\"\",x")
        << Rows{{"title", "notes"}, {"say \"hi\"", "two\r\nlines"}, {"", "x"}};
    // The blank line before the header is passed over and " user " is trimmed. The rows "," and
    // "\"\",\"\"" hold nothing but empty cells and are dropped, while "x,y" counts without a
    // closing line break.
    QTest::newRow("blank lines and empty cells skipped, no final break")
        << "a.csv" << QByteArray("\r\ntitle, user \r\n\r\n,\n\"\",\"\"\nx,y") << Rows{{"title", "user"}, {"x", "y"}};
    // The number is the column's position from 1, not a count of empty headers. A quoted header of
    // spaces counts as empty.
    QTest::newRow("empty headers are numbered")
        << "a.csv" << QByteArray("title,,\"  \"\n1,2,3") << Rows{{"title", "Colonna 2", "Colonna 3"}, {"1", "2", "3"}};
    QTest::newRow("2,000 entries") << "a.csv" << csvOf(2000) << Rows();

    QTest::newRow("a quote inside an unquoted cell") << "a.csv" << QByteArray("title\nab\"c") << failure(kInvalid);
    QTest::newRow("text after a closing quote") << "a.csv" << QByteArray("title\n\"a\"b") << failure(kInvalid);
    QTest::newRow("an unclosed quote") << "a.csv" << QByteArray("title\n\"abc") << failure(kInvalid);
    // The blank line is not an entry, so just the header is left.
    QTest::newRow("header only") << "a.csv" << QByteArray("title,password\n\n")
                                 << failure(QStringLiteral("Il file deve contenere intestazioni e almeno una voce."));
    QTest::newRow("2,001 entries") << "a.csv" << csvOf(2001) << failure(kTooMany);
    // 128 commas separate 129 cells, one past the limit. The next row has a single cell, so this
    // also shows that the column limit is reported ahead of uneven rows.
    QTest::newRow("129 columns") << "a.csv" << QByteArray(128, ',') + "\nx" << failure(kTooMany);
    QTest::newRow("uneven rows") << "a.csv" << QByteArray("a,b\n1,2,3")
                                 << failure(QStringLiteral("Le righe non hanno lo stesso numero di colonne."));
    // The content would pass as CSV; the name alone refuses it. In the next row "csv" without a
    // dot is no extension either.
    QTest::newRow("another extension") << "a.pdf" << QByteArray("a,b\n1,2")
                                       << failure(QStringLiteral("Esporta prima in CSV, JSON, XML, XLSX o 1PUX."));
    QTest::newRow("no extension") << "csv" << QByteArray("a,b\n1,2")
                                  << failure(QStringLiteral("Esporta prima in CSV, JSON, XML, XLSX o 1PUX."));
    QTest::newRow("empty") << "a.csv" << QByteArray()
                           << failure(QStringLiteral("File vuoto o troppo grande: massimo 5 MB."));
    // 5 × 1024 × 1024 is 5,242,880, so this is one byte over.
    QTest::newRow("over 5 MB") << "a.csv" << QByteArray(5242881, 'a')
                               << failure(QStringLiteral("File vuoto o troppo grande: massimo 5 MB."));
}

void SafeImportTest::parsesDelimitedText()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, expected);
    QString format;
    const Rows rows = parsed(name, bytes, &format);
    if (expected.isEmpty()) { // a count is enough for the big ones
        // The header plus 2,000 entries.
        QCOMPARE(rows.size(), 2001);
        QCOMPARE(rows.last(), QStringList({"t1999", "p"}));
        return;
    }
    QCOMPARE(rows, expected);
    if (rows.first().first() != QLatin1String("error"))
        QCOMPARE(format, QStringLiteral("CSV / TSV"));
}

void SafeImportTest::decodesLikeUtf8_data()
{
    // The samples cover characters of two, three and four bytes in UTF-8; the last one is a
    // surrogate pair in UTF-16.
    const QString text = QStringLiteral("\uFEFFtitolo,utente\nCafé ☕,ü𝄞\n");
    const auto encoded = [&text](QStringConverter::Encoding encoding) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::ConvertInitialBom);
        return QByteArray(encoder.encode(text));
    };
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8 with a mark") << encoded(QStringConverter::Utf8);
    // The mark takes three bytes in UTF-8, and mid(3) cuts it off.
    QTest::newRow("UTF-8 without a mark") << encoded(QStringConverter::Utf8).mid(3);
    QTest::newRow("UTF-16 little-endian") << encoded(QStringConverter::Utf16LE);
    QTest::newRow("UTF-16 big-endian") << encoded(QStringConverter::Utf16BE);
}

void SafeImportTest::decodesLikeUtf8()
{
    QFETCH(QByteArray, bytes);
    // The first header must come back as "titolo", without the mark attached to it.
    QCOMPARE(parsed(QStringLiteral("x.csv"), bytes),
             Rows({{"titolo", "utente"}, {QStringLiteral("Café ☕"), QStringLiteral("ü𝄞")}}));
}

void SafeImportTest::parsesJsonExports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<QStringList>("warnings");

    // Added three times below; with the deleted login that makes the four excluded items named in
    // the warning.
    const QByteArray card = R"({"id":"c","type":3,"name":"Carta","card":{"number":"4111"}})";
    // The four standard columns come first, then whatever else the kept items carry. Fields inside
    // login get columns of their own, lists and objects stay as compact JSON text, and an item
    // without a field has an empty cell there. The id, type and revision date get no column, nor
    // does the null totp; null notes become an empty cell.
    QTest::newRow("logins and notes; cards and deleted items left out")
        << R"({"encrypted":false,"folders":[],"items":[)" + card + "," + card + "," + card + ","
               + R"({"id":"d","type":1,"name":"Vecchio","deletedDate":"2024-01-01","login":{"password":"x"}},
                    {"id":"1","type":1,"name":"Posta","notes":null,"favorite":false,"revisionDate":"r",
                     "login":{"uris":[{"match":null,"uri":"https://posta.example"}],"username":"anna",
                              "password":"pw","totp":null}},
                    {"id":"2","type":2,"name":"Nota","notes":"testo","secureNote":{"type":0}}]})"
        << Rows{{"title", "username", "password", "notes", "favorite", "uris", "secureNote"},
                {"Posta", "anna", "pw", "", "false", R"([{"match":null,"uri":"https://posta.example"}])", ""},
                {"Nota", "", "", "testo", "", "", R"({"type":0})"}}
        << QStringList{kNotImported,
                       QStringLiteral("4 elementi eliminati o di tipo diverso da password e note esclusi.")};
    // The items may be the root list itself; with no further fields the table stays at four
    // columns.
    QTest::newRow("our own export read back")
        << QByteArray(R"([{"title":"a","username":"u","password":"p","notes":"n"}])")
        << Rows{{"title", "username", "password", "notes"}, {"a", "u", "p", "n"}} << QStringList{kNotImported};
    // user, name and note land in the username, title and notes columns. The password column
    // exists although no item has one, and the number 1.5 becomes text.
    QTest::newRow("older names of the fields")
        << QByteArray(R"({"entries":[{"user":"u","name":"t","note":"n","extra":1.5}]})")
        << Rows{{"title", "username", "password", "notes", "extra"}, {"t", "u", "", "n", "1.5"}}
        << QStringList{kNotImported};
    QTest::newRow("encrypted") << QByteArray(R"({"encrypted":true,"items":[]})") << failure(kEncrypted)
                               << QStringList();
    // The flag is false and the file is refused all the same, so its value is not what decides.
    QTest::newRow("password protected") << QByteArray(R"({"passwordProtected":false,"data":"x"})")
                                        << failure(kEncrypted) << QStringList();
    // 2,000 items pass and 2,001 do not, the same limit as for text but with the general message.
    QTest::newRow("2,000 items") << jsonListOf(2000) << Rows() << QStringList();
    QTest::newRow("2,001 items") << jsonListOf(2001) << failure(kInvalid) << QStringList();
    // One bad item refuses the whole file; it is not skipped.
    QTest::newRow("an item that is no object")
        << QByteArray(R"([{"title":"a"},"b"])") << failure(kInvalid) << QStringList();
    // A well-formed file with nothing to import has its own message, apart from the one for broken
    // files.
    QTest::newRow("no items") << QByteArray(R"({"items":[]})")
                              << failure(QStringLiteral("Nessuna password o nota importabile nel file."))
                              << QStringList();
    QTest::newRow("items not a list") << QByteArray(R"({"items":{}})") << failure(kInvalid) << QStringList();
    QTest::newRow("malformed") << QByteArray(R"([{"title":"a"})") << failure(kInvalid) << QStringList();
    // A hundred thousand open brackets must end as an ordinary format failure, not use up the
    // stack.
    QTest::newRow("nested past any export") << QByteArray(100000, '[') << failure(kInvalid) << QStringList();
}

void SafeImportTest::parsesJsonExports()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, expected);
    QFETCH(QStringList, warnings);
    QString format;
    QStringList found;
    const Rows rows = parsed(QStringLiteral("export.json"), bytes, &format, &found);
    if (expected.isEmpty()) {
        QCOMPARE(rows.size(), 2001);
        return;
    }
    QCOMPARE(rows, expected);
    // Failure rows give no warnings, and that also skips the format, which parsed() leaves unset
    // for them.
    if (!warnings.isEmpty()) {
        QCOMPARE(found, warnings);
        QCOMPARE(format, QStringLiteral("JSON / Bitwarden"));
    }
}

void SafeImportTest::parsesXmlExports_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("expected");

    // The entry under History is skipped together with its protected value, which would otherwise
    // refuse the file. Banca is found in the nested group. Text and CDATA join into "p<w>", a key
    // without a value gives an empty cell, and URL keeps its own name as a fifth column.
    QTest::newRow("entries with history imported once") << QByteArray(R"(<?xml version="1.0"?>
<KeePassFile><Root><Group><Name>G</Name>
 <Entry><String><Key>Title</Key><Value>Posta</Value></String>
  <String><Key>UserName</Key><Value>anna</Value></String>
  <String><Key>Password</Key><Value Protected="False">p<![CDATA[<w>]]></Value></String>
  <String><Key>URL</Key><Value>https://x</Value></String>
  <String><Key>Notes</Key></String>
  <History><Entry><String><Key>Title</Key><Value>Vecchia</Value></String>
   <String><Key>Password</Key><Value Protected="True">old</Value></String></Entry></History>
 </Entry>
 <Group><Entry><String><Key>Title</Key><Value>Banca</Value></String></Entry></Group>
</Group></Root></KeePassFile>)")
                                                        << Rows{{"title", "username", "password", "notes", "URL"},
                                                                {"Posta", "anna", "p<w>", "", "https://x"},
                                                                {"Banca", "", "", "", ""}};
    // Fields are elements here instead of key and value pairs. The first title wins over "second",
    // and the group's name gets no column.
    QTest::newRow("older flat layout") << QByteArray(R"(<pwlist><pwentry><group>G</group><title>T</title>
<username>u</username><password>p</password><url>w</url><title>second</title></pwentry></pwlist>)")
                                       << Rows{{"title", "username", "password", "notes", "url"},
                                               {"T", "u", "p", "", "w"}};
    // The attribute counts in capitals too. A protected value refuses the file, so its encoded
    // text is not imported as if it were the password.
    QTest::newRow("a protected value") << QByteArray(R"(<KeePassFile><Root><Entry><String><Key>Password</Key>
<Value Protected="TRUE">c2VncmV0bw==</Value></String></Entry></Root></KeePassFile>)")
                                       << failure(kEncrypted);
    // Refused in lower case as well, with the same message as broken XML, so the entity it
    // declares does not end up in a title.
    QTest::newRow("a document type") << QByteArray(R"(<?xml version="1.0"?><!doctype KeePassFile [
<!ENTITY x "y">]><KeePassFile><Root><Entry><String><Key>Title</Key><Value>&x;</Value></String></Entry></Root></KeePassFile>)")
                                     << failure(kInvalid);
    // Well-formed XML that contains an Entry, but under a root that is neither of the two layouts.
    QTest::newRow("another root") << QByteArray("<Database><Entry/></Database>") << failure(kInvalid);
    QTest::newRow("malformed") << QByteArray("<KeePassFile><Root>") << failure(kInvalid);
}

void SafeImportTest::parsesXmlExports()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, expected);
    QStringList warnings;
    QCOMPARE(parsed(QStringLiteral("kp.xml"), bytes, nullptr, &warnings), expected);
    if (expected.first().first() != QLatin1String("error"))
        QCOMPARE(warnings, QStringList{kNotImported});
}

void SafeImportTest::parsesWorkbooks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<QStringList>("warnings");

    // Nothing stands at B1, so that header is numbered by position. The empty row 2 and row 4,
    // whose value is empty, are dropped. The two text runs join into "Banca", and the row that
    // stops at column B is filled up to three cells, where a short CSV row would be refused.
    QTest::newRow("shared and inline strings, gaps and short rows")
        << sheetFile(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>
<row r="2"/><row r="3"><c r="A3" t="inlineStr"><is><r><t>Ba</t></r><r><t>nca</t></r></is></c><c r="B3"><v>42</v></c></row>
<row r="4"><c r="A4"><v></v></c></row>)",
                 {QStringLiteral("title"), QStringLiteral("password")})
        << Rows{{"title", "Colonna 2", "password"}, {"Banca", "42", ""}} << QStringList();
    // These rows carry no number of their own and are accepted. The second sheet leads to the
    // warning and leaves no cell in the table.
    QTest::newRow("two sheets") << sheetFile(R"(<row><c r="A1" t="inlineStr"><is><t>title</t></is></c></row>
<row><c r="A2"><v>1</v></c></row>)",
                                         {}, 2)
                                << Rows{{"title"}, {"1"}}
                                << QStringList{QStringLiteral(
                                       "Importato solo il primo foglio. Esporta gli altri fogli separatamente.")};
    // The stored result 2 is there, yet the sheet is refused instead of importing it.
    QTest::newRow("a formula")
        << sheetFile(R"(<row><c r="A1"><v>1</v></c></row><row><c r="A2"><f>A1+1</f><v>2</v></c></row>)")
        << failure(QStringLiteral("Il foglio contiene formule: esporta i valori in CSV prima di importare."))
        << QStringList();
    // D is 4 and Y is 25, so DY is 4 × 26 + 25 = 129, one column past the limit.
    QTest::newRow("a cell at column DY") << sheetFile(
        R"(<row><c r="DY1"><v>1</v></c></row><row><c r="A2"><v>1</v></c></row>)")
                                         << failure(kTooMany) << QStringList();
    // Fourteen letters already exceed 64 bits, so the limit has to be noticed while the letters
    // are being read; a number that wrapped round could look like a valid column.
    QTest::newRow("a column past any number")
        << sheetFile(R"(<row><c r="ZZZZZZZZZZZZZZZZZZZZZZZZ1"><v>1</v></c></row>)") << failure(kTooMany)
        << QStringList();
    // Without letters the cell has no known place, and it is refused, not placed by guesswork.
    QTest::newRow("a cell without a column")
        << sheetFile(R"(<row><c r="1"><v>1</v></c></row>)") << failure(kInvalid) << QStringList();
    // The list has one string, so 0 is the last valid index.
    QTest::newRow("a shared string past the list")
        << sheetFile(R"(<row><c r="A1" t="s"><v>1</v></c></row>)", {"a"}) << failure(kInvalid) << QStringList();
    // A leading slash counts from the archive's root, so this reaches the same xl/s.xml.
    QTest::newRow("a sheet named from the archive's root")
        << workbookAt("/xl/s.xml") << Rows{{"title"}, {"1"}} << QStringList();
    // Resolved, this path would lead to the sheet that exists; stepping up with ".." is refused
    // whatever it leads to.
    QTest::newRow("a sheet outside the workbook") << workbookAt("../xl/s.xml") << failure(kInvalid) << QStringList();
    QTest::newRow("a sheet behind a backslash") << workbookAt("s\\..xml") << failure(kInvalid) << QStringList();
    // The bytes start with the zip signature, which is not enough to make an archive.
    QTest::newRow("not an archive") << QByteArray("PK\x03\x04 no zip") << failure(kInvalid) << QStringList();
}

void SafeImportTest::parsesWorkbooks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, expected);
    QFETCH(QStringList, warnings);
    QString format;
    QStringList found;
    QCOMPARE(parsed(QStringLiteral("book.xlsx"), bytes, &format, &found), expected);
    if (expected.first().first() != QLatin1String("error")) {
        QCOMPARE(found, warnings);
        QCOMPARE(format, QStringLiteral("Excel XLSX"));
    }
}

void SafeImportTest::parsesOnePasswordArchives_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("expected");

    // Posta and Wifi are kept, and Wifi shows that an item without a state counts as active. The
    // archived item and the one of category 002 are left out, which makes the two in the warning.
    const QByteArray data = R"({"accounts":[{"vaults":[{"items":[
 {"state":"active","categoryUuid":"001","overview":{"title":"Posta","urls":[{"url":"https://p"}]},
  "details":{"notesPlain":"n","loginFields":[{"designation":"username","value":"anna"},
   {"designation":"password","value":"pw"},{"designation":"","value":"x"}],
   "sections":[{"title":"Extra","fields":[{"id":"password","title":"PIN","value":{"concealed":"1234"}},
    {"id":"q","title":"Domanda","value":{"string":"blu"}}]}]}},
 {"state":"archived","categoryUuid":"001","overview":{"title":"Vecchio"},"details":{}},
 {"categoryUuid":"002","overview":{"title":"Carta"},"details":{}},
 {"categoryUuid":"005","overview":{"title":"Wifi","url":"w"},
  "details":{"sections":[{"title":"S","fields":[{"id":"password","title":"P","value":{"concealed":"k"}}]}]}}]}]}]})";
    // Posta's password comes from its login fields, so the section field with the id "password"
    // becomes the column "Extra / PIN". Wifi has no login fields, and there the same id fills the
    // password column and adds no "S / P". The login field with an empty designation is dropped.
    // URL holds the list as JSON where there is one, otherwise the plain address.
    QTest::newRow("logins, notes and passwords")
        << onePassword(data)
        << Rows{{"title", "username", "password", "notes", "Extra / PIN", "Extra / Domanda", "URL"},
                {"Posta", "anna", "pw", "n", "1234", "blu", R"([{"url":"https://p"}])"},
                {"Wifi", "", "k", "", "", "", "w"}};
    QList<QPair<QString, QByteArray>> many;
    // A thousand tiny files plus export.data: the number of entries refuses the archive, although
    // its size is small and its data good.
    for (int at = 0; at < 1000; ++at)
        many.append({QStringLiteral("files/%1").arg(at), "x"});
    many.append({QStringLiteral("export.data"), data});
    QTest::newRow("1,001 entries") << WorkbookFiles::zip(many) << failure(kArchiveTooLarge);
    // 21 × 1024 × 1024 is 22,020,096. Just the declared size is altered, so the refusal rests on
    // the declaration, not on what inflating would give.
    QTest::newRow("an entry declaring 21 MB")
        << WorkbookFiles::withDeclaredSize(WorkbookFiles::zip({{QStringLiteral("export.data"), data}}), 22020096)
        << failure(kArchiveTooLarge);
    // The declared size is ten bytes short here and ten too long in the next row. Either way the
    // content disagrees with it and the archive is invalid, not cut or padded.
    QTest::newRow("an entry inflating beyond its declared size") << WorkbookFiles::withDeclaredSize(
        WorkbookFiles::zip({{QStringLiteral("export.data"), data}}), quint32(data.size() - 10))
                                                                 << failure(kInvalid);
    QTest::newRow("an entry inflating short of its declared size") << WorkbookFiles::withDeclaredSize(
        WorkbookFiles::zip({{QStringLiteral("export.data"), data}}), quint32(data.size() + 10))
                                                                   << failure(kInvalid);
    QTest::newRow("no export data") << WorkbookFiles::zip({{QStringLiteral("other"), data}}) << failure(kInvalid);
}

void SafeImportTest::parsesOnePasswordArchives()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, expected);
    QStringList warnings;
    // The extension is in capitals, which must not matter.
    QCOMPARE(parsed(QStringLiteral("Export.1PUX"), bytes, nullptr, &warnings), expected);
    if (expected.first().first() != QLatin1String("error"))
        QCOMPARE(warnings,
                 QStringList({kNotImported, QStringLiteral("2 elementi archiviati o di altre categorie esclusi.")}));
}

void SafeImportTest::suggestsColumns()
{
    // Case and outer spaces are ignored when headers are compared. The username goes to column 2
    // although "user" stands before it at 1, so the first likely column does not simply win.
    // Nothing suits the notes, which -1 expresses.
    const SafeImportTable table({"Nome", "user", " NOME UTENTE ", "Pwd", "Login"}, {}, "CSV / TSV", {});
    const SafeImportMapping expected = {{"title", 0}, {"username", 2}, {"password", 3}, {"notes", -1}};
    QCOMPARE(table.suggestedMapping(), expected);
}

void SafeImportTest::plansEntries_data()
{
    // entries are written as entryLines() prints them. rejected holds row numbers as a spreadsheet
    // shows them: the header is row 1, so the first data row is 2.
    QTest::addColumn<SafeImportMapping>("mapping");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("duplicates");
    QTest::addColumn<QList<int>>("rejected");

    const SafeImportMapping all = {{"title", 0}, {"username", 1}, {"password", 2}, {"notes", 3}};
    // Both Posta rows equal the entry already in the area once the title is trimmed, and the
    // second Banca repeats the first: three duplicates. A different password makes a separate
    // entry.
    QTest::newRow("duplicates of the area and within the file")
        << all
        << Rows{{" Posta ", "anna", "pw", "n"},
                {"Posta", "anna", "pw", "n"},
                {"Banca", "b", "x", ""},
                {"Banca", "b", "x", ""},
                {"Banca", "b", "y", ""}}
        << QStringList{"Banca|b|x|", "Banca|b|y|"} << 3 << QList<int>();
    // Data rows 1, 2, 3 and 5 are refused, hence 2, 3, 4 and 6. A title of spaces counts as empty,
    // 500 characters still fit where 501 do not, and notes of 65,536 characters are too long. The
    // good rows around them are still planned.
    QTest::newRow("rows that cannot be stored")
        << all
        << Rows{{"", "u", "p", ""},
                {"   ", "u", "p", ""},
                {QString(501, 'x'), "", "", ""},
                {QString(500, 'x'), "", "", ""},
                {"big", "", "", QString(65536, 'n')},
                {"ok", "", "", ""}}
        << QStringList{QString(500, 'x') + "|||", "ok|||"} << 0 << QList<int>{2, 3, 4, 6};
    // Values from unmapped columns are added to the notes as "header: value", one per line. Empty
    // ones are left out, so Posta gets no pin line, and without notes of its own Banca's text
    // starts with the pin, not with a line break.
    QTest::newRow("notes from the columns not mapped")
        << SafeImportMapping{{"title", 0}, {"notes", 3}}
        << Rows{{"Posta", "https://p", "", "nota"}, {"Banca", "", "1234", ""}}
        << QStringList{"Posta|||nota\nurl: https://p", "Banca|||pin: 1234"} << 0 << QList<int>();
}

void SafeImportTest::plansEntries()
{
    QFETCH(SafeImportMapping, mapping);
    QFETCH(Rows, rows);
    QFETCH(QStringList, entries);
    QFETCH(int, duplicates);
    QFETCH(QList<int>, rejected);
    // The first two rows map the url and pin columns to username and password; the header names
    // show up just in the third, as labels in the notes.
    const SafeImportTable table({"title", "url", "pin", "notes"}, rows, "CSV / TSV", {});
    const SafeImportPlan plan = table.plan(mapping, {existing("Posta", "anna", "pw", "n")});
    QCOMPARE(entryLines(plan), entries);
    QCOMPARE(plan.duplicates, duplicates);
    QCOMPARE(plan.rejected, rejected);
}

void SafeImportTest::refusesMappings_data()
{
    QTest::addColumn<SafeImportMapping>("mapping");
    QTest::addColumn<QString>("error");
    const QString once = QStringLiteral("Associa ogni colonna a un solo campo.");
    const QString title = QStringLiteral("Seleziona la colonna del titolo.");
    QTest::newRow("one column mapped twice")
        << SafeImportMapping{{"title", 0}, {"username", 1}, {"password", 1}} << once;
    // The table has columns 0 and 1, so 2 does not exist. The message is the same as for a column
    // used twice.
    QTest::newRow("a column past the table") << SafeImportMapping{{"title", 0}, {"notes", 2}} << once;
    // -1 means unmapped and is treated like a field that is absent from the mapping.
    QTest::newRow("the title unmapped") << SafeImportMapping{{"title", -1}, {"username", 1}} << title;
    QTest::newRow("the title missing") << SafeImportMapping{{"username", 1}} << title;
}

void SafeImportTest::refusesMappings()
{
    QFETCH(SafeImportMapping, mapping);
    QFETCH(QString, error);
    const SafeImportTable table({"a", "b"}, {{"x", "y"}}, "CSV / TSV", {});
    // A bad mapping refuses the plan as a whole, even though the table's one row could be stored.
    try {
        table.plan(mapping, {});
        QFAIL("planned");
    } catch (const FormatException &failure) {
        QCOMPARE(failure.message(), error);
    }
}

void SafeImportTest::readsFilesUpToTheLimit()
{
    QTemporaryDir dir;
    // resize() gives the file its exact size without filling a buffer first, and the file is
    // closed when the lambda returns, before anything reads it. Every call rewrites the same path.
    const auto source = [&dir](qint64 size) {
        QFile file(dir.filePath(QStringLiteral("export.csv")));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot write the fixture");
        return SafeImportSource::fromPath(file.fileName());
    };
    const SafeImportSource fits = source(SafeImportSource::kMaximumBytes);
    QCOMPARE(fits.name(), QStringLiteral("export.csv"));
    // Read before source() is called again, because that call makes the same file one byte larger.
    const morvane::safe::SecureBuffer bytes = finished(fits.read());
    QCOMPARE(qint64(bytes.size()), SafeImportSource::kMaximumBytes);
    try {
        // The source is built inside the try as well, so the refusal may come from either step;
        // finished() throws the read's failure here, where the catch can see it.
        finished(source(SafeImportSource::kMaximumBytes + 1).read());
        QFAIL("read a file over the limit");
    } catch (const FormatException &error) {
        QCOMPARE(error.message(), QStringLiteral("File troppo grande: massimo 5 MB."));
    }
}

MORVANE_TEST_GUILESS_MAIN(SafeImportTest)
#include "safe_import_test.moc"
