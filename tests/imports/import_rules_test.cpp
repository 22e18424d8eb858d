/*
 * Checks how import files become tables and how their headers and cells are interpreted, without
 * window or backend. The helpers assemble small sheet XML and pack it into ZIP archives in memory,
 * so each case shows its whole input. Most tests come in pairs: a _data function fills a table,
 * and the function of the same name runs once for each row, fetching columns by name and type. The
 * later tests call the static rules directly: name splitting, customer and system type, header
 * normalisation and column mapping. Expected messages are compared literally, so rewording one in
 * the program requires changing it here.
 */
#include "documents/workbook_files.h"
#include "pages/imports/import_data_page.h"
#include "runner/test_entry.h"
#include "services/customers/customer_service.h"
#include "services/imports/import_data_service.h"
#include "services/imports/import_table_reader.h"
#include "utils/app_exception.h"

#include <QTest>

namespace {

using Rows = QList<QStringList>;

// Wraps row markup in a worksheet. With the prefix "x" the elements are written as x:worksheet,
// x:sheetData, x:row and so on, bound to the same namespace, which is equally valid XML that a
// reader comparing raw tag names would miss.
QByteArray sheetXml(const QByteArray &rows, const QByteArray &prefix = {})
{
    const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ':';
    const QByteArray declaration = prefix.isEmpty() ? QByteArray(" xmlns=") : " xmlns:" + prefix + '=';
    QByteArray body = rows;
    // Plain text replacement that knows only row, c and v. A prefixed fixture therefore has to use
    // <v> values: the elements written by inlineCell would keep their is and t tags without a
    // prefix. "<c " and "<c>" are listed separately so that other tags beginning with c are left
    // alone.
    if (!prefix.isEmpty())
        body.replace("<row", "<" + p + "row").replace("</row", "</" + p + "row").replace("<c ", "<" + p + "c ")
            .replace("<c>", "<" + p + "c>").replace("</c>", "</" + p + "c>").replace("<v>", "<" + p + "v>")
            .replace("</v>", "</" + p + "v>");
    return "<?xml version=\"1.0\"?><" + p + "worksheet" + declaration
           + "\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + p + "sheetData>" + body + "</" + p
           + "sheetData></" + p + "worksheet>";
}

// The text is inserted unescaped, so callers must pass valid XML content. Without a reference the
// cell has no r attribute, and its column has to be counted from the cells before it.
QByteArray inlineCell(const QByteArray &text, const QByteArray &reference = {})
{
    const QByteArray r = reference.isEmpty() ? QByteArray() : " r=\"" + reference + '"';
    return "<c" + r + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A workbook whose first sheet's relationship has `target`; xl/worksheets/sheet1.xml holds
// another table, so a wrong fallback shows.
QByteArray workbookWithTarget(const QByteArray &target, const QByteArray &sheet)
{
    // The first sheet refers to rId7 and the second to rId1, so neither the numbering of the ids
    // nor the order of the relationships leads to the right part: only following r:id of the first
    // sheet does.
    const QByteArray book = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                            " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Primo\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"Altro\" sheetId=\"2\""
                            " r:id=\"rId1\"/></sheets></workbook>";
    // rId1 is listed first on purpose and points to the wrong table, which catches a reader that
    // simply takes the first relationship.
    const QByteArray relations = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                 "<Relationship Id=\"rId1\" Type=\"x\" Target=\"worksheets/sheet1.xml\"/>"
                                 "<Relationship Id=\"rId7\" Type=\"x\" Target=\"" + target + "\"/></Relationships>";
    return WorkbookFiles::zip({{QStringLiteral("xl/workbook.xml"), book},
                               {QStringLiteral("xl/_rels/workbook.xml.rels"), relations},
                               {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml("<row>" + inlineCell("Sbagliato") + "</row>")},
                               {QStringLiteral("xl/worksheets/sheet2.xml"), sheet}});
}

// Contains no xl/workbook.xml, so these cases also depend on the reader's fallback to
// xl/worksheets/sheet1.xml. The shared strings part is added only when strings are given.
QByteArray plainWorkbook(const QByteArray &rows, const QStringList &sharedStrings = {})
{
    QList<QPair<QString, QByteArray>> entries{{QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(rows)}};
    if (!sharedStrings.isEmpty()) {
        QByteArray xml = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        // An entry starting with "<" is taken as a complete si element, for rich text or spaces
        // that matter; other entries are wrapped as simple text.
        for (const QString &text : sharedStrings)
            xml += text.startsWith(u'<') ? text.toUtf8() : "<si><t>" + text.toUtf8() + "</t></si>";
        entries.append({QStringLiteral("xl/sharedStrings.xml"), xml + "</sst>"});
    }
    return WorkbookFiles::zip(entries);
}

} // namespace

// The CSV and XLSX readers and the import heuristics, on small fixtures.
class ImportRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void readers_data()
    {
        // Column names and types must match the QFETCH lines in readers(). Rows that expect a
        // table leave the error empty, and rows that expect a failure leave headers and rows
        // empty.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("error"); // "*": any failure

        const QString unsupported = QStringLiteral("Formato non supportato. Usa CSV oppure XLSX.");
        // The extension is compared without regard to case, while the table keeps the file name as
        // it was given.
        QTest::newRow("extension in capitals") << "Clienti.CSV" << QByteArray("Nome;Email\nMario;m@x.it\n")
                                               << QStringList{"Nome", "Email"} << Rows{{"Mario", "m@x.it"}} << "";
        // The bytes would parse as CSV, so this shows that the name alone decides the format.
        QTest::newRow("no extension") << "dati" << QByteArray("a;b") << QStringList() << Rows() << unsupported;
        QTest::newRow("xls") << "dati.xls" << QByteArray("a;b") << QStringList() << Rows() << unsupported;
        // The first line has one comma and one semicolon. The semicolon wins, so "a,b" stays a
        // single header and "1,2" a single value.
        QTest::newRow("tie goes to the semicolon") << "t.csv" << QByteArray("a,b;c\n1,2;3") << QStringList{"a,b", "c"}
                                                   << Rows{{"1,2", "3"}} << "";
        // The only semicolon stands inside quotes and is not counted as a separator, which leaves
        // the comma as the winner.
        QTest::newRow("semicolon inside quotes") << "t.csv" << QByteArray("\"a;b\",c\n1,2") << QStringList{"a;b", "c"}
                                                 << Rows{{"1", "2"}} << "";
        // A line feed inside quotes belongs to the cell and does not end the row. The doubled
        // quotes become single ones, and the blanks at both ends are trimmed although they were
        // quoted.
        QTest::newRow("quoted line feed and doubled quote")
            << "t.csv" << QByteArray("A;B\n\" x\ny \"\"z\"\" \";2\n") << QStringList{"A", "B"}
            << Rows{{"x\ny \"z\"", "2"}} << "";
        // Quotes may open in the middle of a cell: they disappear from the value but still protect
        // the semicolon between them, so ab"c;d"e becomes abc;de.
        QTest::newRow("quotes inside a cell") << "t.csv" << QByteArray("A\nab\"c;d\"e\n") << QStringList{"A"}
                                              << Rows{{"abc;de"}} << "";
        // CR LF counts as one line break and a lone CR as another, and blank lines after the
        // header produce no rows.
        QTest::newRow("CR LF, lone CR, LF, blank lines") << "t.csv" << QByteArray("A\r\n1\r2\n\n3\r\n\r\n")
                                                         << QStringList{"A"} << Rows{{"1"}, {"2"}, {"3"}} << "";
        QTest::newRow("header line only") << "t.csv" << QByteArray("A;B\n") << QStringList{"A", "B"} << Rows() << "";
        // Once the mark is removed nothing is left, so the file counts as empty instead of giving
        // one unnamed column.
        QTest::newRow("byte-order mark only") << "t.csv" << QByteArray("\xEF\xBB\xBF") << QStringList() << Rows()
                                              << "Il file CSV è vuoto.";
        // In a CSV the first line is the header even when it is blank. It yields one unnamed
        // column, and the following row "x;y" is cut to that width.
        QTest::newRow("empty first line") << "t.csv" << QByteArray("\nx;y\nz\n") << QStringList{"Colonna 1"}
                                          << Rows{{"x"}, {"z"}} << "";
        // The header fixes the width: 1;2;3 loses its third value, and the single 4 is filled up
        // with an empty cell. Later code can thus index each row by header position.
        QTest::newRow("rows cut and padded") << "t.csv" << QByteArray("A;B\n1;2;3\n4\n") << QStringList{"A", "B"}
                                             << Rows{{"1", "2"}, {"4", ""}} << "";
        // The two numbers mean different things: "Colonna 3" is the position of the unnamed
        // column, while "Nome (3)" is the third occurrence of that name.
        QTest::newRow("mark dropped, repeated headers")
            << "t.csv" << QByteArray("\xEF\xBB\xBFNome;Nome;;Nome\n") << QStringList{"Nome", "Nome (2)", "Colonna 3", "Nome (3)"}
            << Rows() << "";
        // A byte that is not valid UTF-8 becomes U+FFFD and does not reject the file. Trimming
        // also covers the no-break space and U+FEFF, which spreadsheets and web pages tend to
        // leave behind.
        QTest::newRow("malformed UTF-8, no-break space and U+FEFF trimmed")
            << "t.csv" << QByteArray("A;B\n\xff;\xC2\xA0x\xEF\xBB\xBF\n") << QStringList{"A", "B"}
            << Rows{{QString(QChar(0xFFFD)), "x"}} << "";

        // The header jumps from A1 to C1, so column 2 gets a generated name, and the cell without
        // reference continues after C as D. In the second row B2 sets the position, the next value
        // lands in C, and the untouched columns A and D are empty.
        QTest::newRow("xlsx gap and cells after it")
            << "t.xlsx"
            << plainWorkbook("<row>" + inlineCell("A", "A1") + inlineCell("C", "C1") + inlineCell("D") + "</row>"
                             "<row><c r=\"B2\"><v>1</v></c><c><v>2</v></c></row>")
            << QStringList{"A", "Colonna 2", "C", "D"} << Rows{{"", "1", "2", ""}} << "";
        // Shared string 1 joins its rich text runs and the phonetic text after them. Index 7 has
        // no entry, so the cell keeps its raw "7"; string 2 is trimmed. Booleans become TRUE and
        // FALSE, the styled number 45123 stays a number and is not turned into a date, and the
        // formula cell supplies its stored result.
        QTest::newRow("xlsx values as stored")
            << "t.xlsx"
            << plainWorkbook("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>0</v></c>"
                             "<c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>"
                             "<row><c t=\"s\"><v>7</v></c><c t=\"s\"><v>2</v></c><c t=\"b\"><v>1</v></c>"
                             "<c t=\"b\"><v>0</v></c><c s=\"3\"><v>45123</v></c><c><f>A1*2</f><v>3.14159</v></c></row>",
                             {"X", "<si><r><t>Ro</t></r><r><t>ssi</t></r><rPh><t>ロ</t></rPh></si>", "<si><t>  Bianchi </t></si>"})
            << QStringList{"X", "Rossiロ", "X (2)", "X (3)", "X (4)", "X (5)"}
            << Rows{{"7", "Bianchi", "TRUE", "FALSE", "45123", "3.14159"}} << "";
        // Unlike a CSV, a sheet may begin with blank rows, and the first row with content is the
        // header. Suffixes count equal names only: the second A becomes "A (2)", while the literal
        // "A (2)" is the first of its own name and stays as it is.
        QTest::newRow("xlsx header after blank rows")
            << "t.xlsx" << plainWorkbook("<row>" + inlineCell(" ") + "</row><row/><row>" + inlineCell("A") + inlineCell("A")
                                         + inlineCell("A (2)") + "</row><row>" + inlineCell("1") + "</row><row/>")
            << QStringList{"A", "A (2)", "A (2)"} << Rows{{"1", "", ""}} << "";
        QTest::newRow("xlsx prefixed elements") << "t.xlsx" << WorkbookFiles::zip({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                                                                    sheetXml("<row><c><v>H</v></c></row><row><c><v>v</v></c></row>", "x")}})
                                                << QStringList{"H"} << Rows{{"v"}} << "";
        // The table that must be found. Its header differs from the one in sheet1.xml, so a reader
        // that picks the wrong part fails the header comparison.
        const QByteArray second = sheetXml("<row>" + inlineCell("Giusto") + "</row>");
        // Four spellings of the same part: absolute from the package root, relative to xl/,
        // relative with a step upwards, and with a backslash. Each has to end at
        // xl/worksheets/sheet2.xml.
        for (const char *target : {"/xl/worksheets/sheet2.xml", "worksheets/sheet2.xml", "../xl/worksheets/sheet2.xml",
                                   "worksheets\\sheet2.xml"})
            QTest::addRow("xlsx relationship %s", target) << "t.xlsx" << workbookWithTarget(target, second)
                                                          << QStringList{"Giusto"} << Rows() << "";
        QTest::newRow("xlsx without workbook reads sheet1")
            << "t.xlsx" << plainWorkbook("<row>" + inlineCell("Uno") + "</row>") << QStringList{"Uno"} << Rows() << "";
        // When the relationship names a part that is not in the archive, reading fails. It does
        // not fall back to sheet1.xml, which exists here and would silently import another sheet.
        QTest::newRow("xlsx sheet missing") << "t.xlsx" << workbookWithTarget("worksheets/sheet9.xml", second)
                                            << QStringList() << Rows()
                                            << "Il file Excel non contiene un foglio leggibile.";
        QTest::newRow("xlsx empty sheet") << "t.xlsx" << plainWorkbook("<row>" + inlineCell("") + "</row><row/>")
                                          << QStringList() << Rows() << "Il primo foglio Excel è vuoto.";
        // Untrusted workbooks: the bounded reading refuses instead of growing without end.
        QTest::newRow("xlsx column beyond XFD") << "t.xlsx" << plainWorkbook("<row><c r=\"XFE1\"><v>1</v></c></row>")
                                                << QStringList() << Rows() << "*";
        // XFD is index 16383, the last column of the format. The second cell has no reference, so
        // its counted position is 16384, and the limit has to apply to counted positions as well
        // as written ones.
        QTest::newRow("xlsx counted columns beyond XFD")
            << "t.xlsx" << plainWorkbook("<row><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>") << QStringList() << Rows() << "*";
        // A document type declaration is refused as a whole, so entities defined in it are never
        // expanded into cell text.
        QTest::newRow("xlsx with a DTD")
            << "t.xlsx"
            << WorkbookFiles::zip({{QStringLiteral("xl/worksheets/sheet1.xml"),
                                    "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaa\">]><worksheet><sheetData>"
                                    "<row><c><v>&a;</v></c></row></sheetData></worksheet>"}})
            << QStringList() << Rows() << "*";
        // The extension selects the XLSX reader, which then fails on the archive; the content is
        // not tried as CSV instead.
        QTest::newRow("xlsx not an archive") << "t.xlsx" << QByteArray("Nome;Email\n") << QStringList() << Rows() << "*";
    }

    // Handles both outcomes in one body. If read() returns, the row must not have expected an
    // error; if it throws, the message is compared.
    void readers()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, headers);
        QFETCH(Rows, rows);
        QFETCH(QString, error);
        try {
            const ImportTable table = ImportTableReader::read(fileName, bytes);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("expected failure: ") + error));
            QCOMPARE(table.fileName, fileName);
            QCOMPARE(table.headers, headers);
            QCOMPARE(table.rows, rows);
        } catch (const AppException &failure) {
            // For a row that expected a table the error is empty, so an unexpected exception fails
            // at this comparison and its message appears in the output. "*" skips the comparison
            // where the wording is not fixed.
            if (error != u"*")
                QCOMPARE(failure.message(), error);
            // The message is what a user gets to see, so even the cases marked "*" must carry some
            // text.
            QVERIFY(!failure.message().isEmpty());
        }
    }

    void firstWorksheetFallsBackOnBrokenParts()
    {
        // Builds the part lookup that firstWorksheetPath expects: the workbook path yields the
        // first argument and any other path the second. An absent part is passed as nullopt.
        const auto reader = [](std::optional<QString> book, std::optional<QString> relations) {
            return [book, relations](const QString &path) -> std::optional<QString> {
                return path == u"xl/workbook.xml" ? book : relations;
            };
        };
        const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
        // A missing or truncated workbook part leads to the usual path and not to an exception, so
        // simple files can still be read.
        QCOMPARE(ImportTableReader::firstWorksheetPath(reader(std::nullopt, QStringLiteral("<Relationships/>"))), fallback);
        QCOMPARE(ImportTableReader::firstWorksheetPath(reader(QStringLiteral("<workbook><sheet"), QStringLiteral("<x/>"))), fallback);
        // Only an attribute whose local name is "id" refers to the relationship, not sheetId.
        QCOMPARE(ImportTableReader::firstWorksheetPath(
                     reader(QStringLiteral("<workbook><sheets><sheet sheetId=\"rId1\"/></sheets></workbook>"),
                            QStringLiteral("<Relationships><Relationship Id=\"rId1\" Target=\"a.xml\"/></Relationships>"))),
                 fallback);
        // The prefix is q and not r, so the attribute is recognised by its local name. The target
        // already begins with xl/ and is not prefixed a second time.
        QCOMPARE(ImportTableReader::firstWorksheetPath(
                     reader(QStringLiteral("<workbook><sheets><sheet q:id=\"r2\"/></sheets></workbook>"),
                            QStringLiteral("<Relationships><Relationship Id=\"r2\" Target=\"xl/fogli/a.xml\"/></Relationships>"))),
                 QStringLiteral("xl/fogli/a.xml"));
    }

    // Indexes are zero-based and computed in base 26 with A as 1. AA gives 1*26 + 1 - 1 = 26, and
    // XFD gives 24*676 + 6*26 + 4 - 1 = 16383. Digits are ignored, and a reference without letters
    // gives 0.
    void columnIndex_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("index");
        QTest::newRow("A1") << "A1" << 0;
        QTest::newRow("C7") << "C7" << 2;
        QTest::newRow("aa10 lower case") << "aa10" << 26;
        QTest::newRow("no letter") << "12" << 0;
        QTest::newRow("XFD") << "XFD1" << 16383;
    }

    void columnIndex()
    {
        QFETCH(QString, reference);
        QFETCH(int, index);
        QCOMPARE(ImportTableReader::xlsxColumnIndex(reference), index);
    }

    // The rows follow the strength of the hints: a comma, then a matching tax code, then the flags
    // taken from the header or a surname in capitals, and otherwise the first word as the first
    // name.
    void splitFullName_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<bool>("nameFirst");
        QTest::addColumn<bool>("surnameFirst");
        QTest::addColumn<QString>("taxCode");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Its first six letters are RSS for the surname Rossi and MRA for the first name Mario,
        // the code that nameCodes() checks. Comparing them with the words of a name tells which
        // word is which.
        const QString rossi = QStringLiteral("RSSMRA80A01H501U");
        QTest::newRow("comma") << "Rossi,  Mario" << false << false << "" << "Mario" << "Rossi";
        // Everything after the first comma belongs to the first name. The pieces are trimmed,
        // empty ones are dropped, and the rest is joined with single spaces.
        QTest::newRow("names after two commas") << "Rossi, Maria , Luisa,," << false << false << "" << "Maria Luisa" << "Rossi";
        QTest::newRow("tax code, name first") << "Mario Rossi" << false << false << rossi << "Mario" << "Rossi";
        QTest::newRow("tax code, surname first") << "Rossi Mario" << false << false << rossi << "Mario" << "Rossi";
        // The flag says the name comes first, but the code matches Rossi as the surname, and the
        // code wins.
        QTest::newRow("tax code beats the flag") << "Rossi Mario" << true << false << rossi << "Mario" << "Rossi";
        QTest::newRow("capital surname first") << "ROSSI Mario" << false << false << "" << "Mario" << "ROSSI";
        QTest::newRow("capital surname last") << "Mario Luigi ROSSI" << false << false << "" << "Mario Luigi" << "ROSSI";
        // Without any hint the first word is the first name and all the rest is the surname, which
        // keeps "De Rossi" together.
        QTest::newRow("two-word surname") << "Mario De Rossi" << false << false << "" << "Mario" << "De Rossi";
        // With surnameFirst the split comes after the first word, so "De" alone is the surname and
        // the other two words form the first name.
        QTest::newRow("surname-first header") << "De Rossi Mario" << false << true << "" << "Rossi Mario" << "De";
        // A single word is stored as the first name and the surname stays empty.
        QTest::newRow("one word") << "Mario" << false << false << "" << "Mario" << "";
        QTest::newRow("blank") << " \u00a0 " << false << false << "" << "" << "";
    }

    void splitFullName()
    {
        QFETCH(QString, full);
        QFETCH(bool, nameFirst);
        QFETCH(bool, surnameFirst);
        QFETCH(QString, taxCode);
        QFETCH(QString, first);
        QFETCH(QString, last);
        // The pair comes back as first name and then surname, whatever the order in the text was.
        const auto [gotFirst, gotLast] = ImportDataService::splitFullName(full, nameFirst, surnameFirst, taxCode);
        QCOMPARE(gotFirst, first);
        QCOMPARE(gotLast, last);
    }

    // Mario has only the consonants M and R, so the vowel A completes MRA. Gianfranco has more
    // than three: a first name then takes the first, third and fourth (G, F, R), a surname the
    // first three (G, N, F). X fills a code that stays short of three letters.
    void nameCodes()
    {
        using R = ImportDataService::NameRule;
        QCOMPARE(ImportDataService::nameCode(QStringLiteral("Mario"), R::firstName), QStringLiteral("MRA"));
        QCOMPARE(ImportDataService::nameCode(QStringLiteral("Gianfranco"), R::firstName), QStringLiteral("GFR"));
        QCOMPARE(ImportDataService::nameCode(QStringLiteral("Gianfranco"), R::surname), QStringLiteral("GNF"));
        QCOMPARE(ImportDataService::nameCode(QStringLiteral("Fò"), R::surname), QStringLiteral("FXX"));
    }

    // The rows go down the order of precedence, and each gives the weaker hints the opposite
    // meaning where it can, so a changed order shows up: VAT number, personal tax code, type cell,
    // company name, first name, words in the full name, and last the default.
    void customerType_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("typeCell");
        QTest::addColumn<QString>("defaultType");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("taxCode");
        QTest::addColumn<QString>("vatNumber");
        QTest::addColumn<QString>("type");
        QTest::newRow("VAT number first") << "" << "Privato" << "private" << "" << "Mario" << "RSSMRA80A01H501U" << "IT1" << "company";
        QTest::newRow("personal tax code") << "Alfa" << "Azienda" << "company" << "" << "" << "RSSMRA80A01H501U" << "" << "private";
        QTest::newRow("type cell company") << "" << " Società " << "private" << "" << "Mario" << "" << "" << "company";
        QTest::newRow("type cell private") << "Alfa" << "Persona fisica" << "company" << "" << "" << "" << "" << "private";
        // A type cell with an unknown word is treated as if it were empty, so the decision passes
        // to the company name and not straight to the default.
        QTest::newRow("unknown type cell, company name") << "Alfa" << "altro" << "private" << "" << "" << "" << "" << "company";
        QTest::newRow("first name") << "" << "" << "company" << "" << "Mario" << "" << "" << "private";
        QTest::newRow("legal form in the full name") << "" << "" << "private" << "Ferramenta Bianchi S.r.l." << "" << ""
                                                     << "" << "company";
        QTest::newRow("studio as a word") << "" << "" << "private" << "Studio Verdi" << "" << "" << "" << "company";
        // "Clemente" contains "ente". Such keywords count only as whole words, otherwise people
        // would be imported as companies.
        QTest::newRow("ente inside a word") << "" << "" << "private" << "Clemente Rossi" << "" << "" << "" << "private";
        QTest::newRow("default") << "" << "" << "company" << "Rossi, Mario" << "" << "" << "" << "company";
    }

    void customerType()
    {
        QFETCH(QString, company);
        QFETCH(QString, typeCell);
        QFETCH(QString, defaultType);
        QFETCH(QString, full);
        QFETCH(QString, first);
        QFETCH(QString, taxCode);
        QFETCH(QString, vatNumber);
        QFETCH(QString, type);
        // The argument order differs from the column order above: the first name comes before the
        // full name. All of them are strings, so swapping two would still compile.
        QCOMPARE(ImportDataService::detectCustomerType(company, typeCell, defaultType, first, full, QString(), taxCode,
                                                       vatNumber),
                 type);
    }

    // The fallback passed in systemType() is "fire", so the rows with "Planimetria", "Altro" and
    // an empty cell show the default and not a match.
    void systemType_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("type");
        QTest::newRow("antifurto") << "Antifurto" << "intrusion";
        QTest::newRow("video") << "Videosorveglianza IP" << "cctv";
        QTest::newRow("fire") << "Rilevazione incendio" << "fire";
        QTest::newRow("access") << "Controllo accessi" << "access_control";
        QTest::newRow("lan") << " LAN " << "network";
        // "Planimetria" contains "lan", which counts only as a separate word.
        QTest::newRow("lan inside a word") << "Planimetria" << "fire";
        QTest::newRow("voip") << "Centralino VoIP" << "voice";
        QTest::newRow("domotica") << "Domotica" << "home_automation";
        // Both the network and the video keywords match here; video is tested first and decides.
        QTest::newRow("video before rete") << "Rete dati e videocitofonia" << "cctv";
        QTest::newRow("unknown") << "Altro" << "fire";
        QTest::newRow("empty") << "" << "fire";
    }

    void systemType()
    {
        QFETCH(QString, cell);
        QFETCH(QString, type);
        QCOMPARE(ImportDataService::normalizeSystemType(cell, QStringLiteral("fire")), type);
    }

    void normalisers()
    {
        // Two functions share the name normalizeHeader but treat the slash differently: the
        // service turns it into a space, the page keeps it. The page's mapping rules rely on that,
        // so the two are not interchangeable.
        QCOMPARE(ImportDataService::normalizeHeader(QStringLiteral("  Note/Annotazioni ")), QStringLiteral("note annotazioni"));
        QCOMPARE(ImportDataPage::normalizeHeader(QStringLiteral("  Note/Annotazioni ")), QStringLiteral("note/annotazioni"));
        // Accents are removed, and any run of underscores, hyphens or blanks, including no-break
        // spaces, shrinks to one space.
        QCOMPARE(ImportDataPage::normalizeHeader(QStringLiteral("Città__di--Resid\u00a0\u00a0enza")),
                 QStringLiteral("citta di resid enza"));
        // Only separators are removed; the country prefix stays part of the number.
        QCOMPARE(CustomerService::normalizeVatNumber(QStringLiteral("IT 012-345")), QStringLiteral("IT012345"));
    }

    // Columns are mapped from left to right and a field is given out once, so a later header that
    // would fit the same field stays without one. The first column selects the entity type,
    // because the same header can mean different fields.
    void automaticMapping_data()
    {
        QTest::addColumn<bool>("systems");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("keys"); // "" for none
        QTest::newRow("names, city, e-mail") << false << QStringList{"Cognome", "Nome", "Città", "E-mail"}
                                             << QStringList{"last_name", "first_name", "city", "email"};
        // A header naming both parts is mapped to the surname field, not to the first name.
        QTest::newRow("both name parts") << false << QStringList{"Nome e cognome"} << QStringList{"last_name"};
        QTest::newRow("second phone ignored") << false << QStringList{"Telefono", "Tel. ufficio"} << QStringList{"phone", ""};
        QTest::newRow("slash keeps notes, date nothing") << false << QStringList{"Note/Annotazioni", "Data/ora"}
                                                         << QStringList{"notes", ""};
        QTest::newRow("company name for customers") << false << QStringList{"Ragione sociale"} << QStringList{"company_name"};
        // The word order matters: "Cliente ID" is the identifier, while "ID cliente" is read as
        // the customer's name.
        QTest::newRow("customer id and id cliente") << true << QStringList{"Cliente ID", "ID cliente"}
                                                    << QStringList{"customer_id", "customer_name"};
        // "Indirizzo impianto" comes first and takes the name field, so "Nome impianto" finds it
        // occupied and gets nothing.
        QTest::newRow("system address is the name") << true << QStringList{"Indirizzo impianto", "Nome impianto"}
                                                     << QStringList{"name", ""};
        QTest::newRow("company name for systems") << true << QStringList{"Ragione sociale"} << QStringList{"customer_name"};
    }

    void automaticMapping()
    {
        QFETCH(bool, systems);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, keys);
        const auto mapping = ImportDataPage::automaticMapping(headers, systems ? ImportEntityType::systems : ImportEntityType::customers);
        QStringList got;
        // Unmapped columns become empty strings, so the result can be compared with the plain list
        // of keys and keeps one entry for each column.
        for (const auto &key : mapping)
            got.append(key.value_or(QString()));
        QCOMPARE(got, keys);
    }

    // reverseMapping turns the list of fields by column into a lookup of columns by field, which
    // is possible only if no field occurs twice. The message names the label "Telefono" that the
    // user sees, not the key "phone".
    void reverseMappingRefusesAFieldTwice()
    {
        const QList<std::optional<QString>> mapping{QStringLiteral("phone"), std::nullopt, QStringLiteral("phone")};
        try {
            ImportDataPage::reverseMapping(mapping, ImportEntityType::customers);
            // Reached only if no exception was thrown; without it the test would pass when the
            // duplicate is accepted.
            QFAIL("a field on two columns was accepted");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Il campo \"Telefono\" è associato a più colonne."));
        }
        const auto reversed = ImportDataPage::reverseMapping({std::nullopt, QStringLiteral("name")}, ImportEntityType::systems);
        // The default -1 separates a missing key from column 0, which is a valid position. The
        // unmapped first column adds no entry but still counts, so "name" points to column 1.
        QCOMPARE(reversed.value(QStringLiteral("name"), -1), 1);
        QCOMPARE(reversed.size(), 1);
    }
};

MORVANE_TEST_MAIN(ImportRulesTest)
#include "import_rules_test.moc"
