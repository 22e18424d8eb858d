/*
 * Tests the path from file bytes to widgets for CSV files and for workbooks in the zipped XML and
 * binary .xls forms. Decoder cases build their input in memory or patch the bytes of listino.xls,
 * then check either the decoded sheets or the exact message of the AppException. Viewer cases skip
 * the decoder: they hand rows or a ready Workbook to a widget and read the result back through
 * child widgets found by object name and through a few accessors. Those object names and the
 * Italian texts are therefore part of what is tested. Slots ending in _data fill the table that
 * the slot of the same name fetches row by row.
 */
#include "workbook_files.h"

#include "pages/documents/document_viewer_page.h"
#include "runner/test_entry.h"
#include "services/documents/workbook_decoder.h"
#include "services/documents/workbook_number_format.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/bounded_archive.h"
#include "widgets/documents/column_name.h"
#include "widgets/documents/csv_viewer.h"
#include "widgets/documents/excel_card_list.h"
#include "widgets/documents/excel_table_grid.h"
#include "widgets/documents/excel_table_model.h"
#include "widgets/documents/excel_workbook_viewer.h"
#include "widgets/documents/simple_table_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtEndian>

using WorkbookFiles::workbook;

namespace {

// Bytes written over a file, at their offsets.
using Patches = QList<std::pair<int, QByteArray>>;

// Returns the message of the AppException that the work throws, or an empty string when it
// finishes normally, so an expected message of QString() means "must succeed". Any other exception
// type passes through and fails the test.
QString messageOfFailure(const std::function<void()> &work)
{
    try {
        work();
    } catch (const AppException &error) {
        return error.message();
    }
    return {};
}

// Collects the texts of the labels with this object name at any depth below root, in the order
// findChildren() yields them. Callers that take first() or last() depend on that order matching
// the order on screen.
QStringList labelTexts(const QWidget *root, const QString &objectName)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>(objectName))
        texts.append(label->text());
    return texts;
}

// Two sheets with known counts: the first has 4 rows, heading included, and 2 columns, the second
// a single cell. The last row of the first sheet has one cell, so code that reads it by column
// must cope with a short row.
Workbook people()
{
    return Workbook{{{QStringLiteral("Clienti"),
                      {{QStringLiteral("Nome"), QStringLiteral("Telefono")},
                       {QStringLiteral("Mario Rossi"), QStringLiteral("333")},
                       {QStringLiteral("Anna"), QString()},
                       {QStringLiteral("Luigi Bianchi")}}},
                     {QStringLiteral("Note"), {{QStringLiteral("x")}}}}};
}

} // namespace

// Qt Test runs the private slots in order of declaration, starting with initTestCase(). A slot
// with a _data partner runs once for each row of that table; the row's name identifies the failing
// case.
class DocumentViewerTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other slots, so the widgets they build find the theme already applied to the
    // application.
    void initTestCase() { MorvaneTheme::light().applyToApplication(); }

    void columnNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        // Letters count without a zero digit: 26 single names take indexes 0 to 25 and 676 double
        // names take 26 to 701, so 702 starts the triples. XFD is 24*676 + 6*26 + 4 = 16384
        // counted from one, hence index 16383.
        QTest::newRow("first") << 0 << "A";
        QTest::newRow("last single") << 25 << "Z";
        QTest::newRow("first double") << 26 << "AA";
        QTest::newRow("AZ") << 51 << "AZ";
        QTest::newRow("BA") << 52 << "BA";
        QTest::newRow("last double") << 701 << "ZZ";
        QTest::newRow("first triple") << 702 << "AAA";
        QTest::newRow("XFD") << 16383 << "XFD";
    }

    void columnNames()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(columnName(index), name);
        // Checks the way back as well: the letters with a row number appended, such as "AZ7", must
        // give index 51 again, so the parser has to stop at the first digit.
        QCOMPARE(WorkbookDecoder::columnOfReference(name + QStringLiteral("7")), index);
    }

    // The delimiter is judged on the line; the cells come from it with that delimiter.
    void csvLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("cells");
        // The candidate with the most occurrences wins. On equal counts comma comes before
        // semicolon and tab before pipe; a line with none of them is taken as comma separated.
        QTest::newRow("semicolons only") << "a;b;c" << ";" << QStringList{"a", "b", "c"};
        QTest::newRow("tie goes to comma") << "a,b;c" << "," << QStringList{"a", "b;c"};
        QTest::newRow("tab beats pipe on tie") << "a|b\tc" << "\t" << QStringList{"a|b", "c"};
        QTest::newRow("quoted comma") << "\"Rossi, Mario\",12" << "," << QStringList{"Rossi, Mario", "12"};
        QTest::newRow("doubled quote") << "\"di \"\"Mario\"\"\",x" << "," << QStringList{"di \"Mario\"", "x"};
        QTest::newRow("empty cells kept") << "a,,b," << "," << QStringList{"a", "", "b", ""};
        QTest::newRow("no candidate") << "solo testo" << "," << QStringList{"solo testo"};
        // Counting sees two semicolons against one comma although the semicolons are quoted, so
        // semicolon wins. Splitting does respect the quotes, finds no semicolon outside them and
        // returns one cell, a;b;c,d.
        QTest::newRow("quotes ignored when counting") << "\"a;b;c\",d" << ";" << QStringList{"a;b;c,d"};
        QTest::newRow("cells not trimmed") << " a | b " << "|" << QStringList{" a ", " b "};
    }

    void csvLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, cells);
        // The split uses the detected delimiter, not the expected one, so the two functions are
        // tested in the chain the viewer relies on.
        const QChar detected = CsvViewer::detectDelimiter(line);
        QCOMPARE(QString(detected), delimiter);
        QCOMPARE(CsvViewer::splitCsvLine(line, detected), cells);
    }

    void csvViewer()
    {
        // Text made of nothing but blank lines counts as empty: a message label takes the place of
        // the grid, which must not exist at all.
        CsvViewer empty(QStringLiteral("\n  \r\n\t\r"));
        QCOMPARE(labelTexts(&empty, QStringLiteral("csvEmpty")), QStringList{QStringLiteral("Il file CSV è vuoto.")});
        QVERIFY(!empty.findChild<SimpleTableGrid *>());

        // Lone CR, CRLF and LF all end lines; blank lines go; short rows are padded.
        CsvViewer viewer(QStringLiteral("Nome;Città\r\nRossi;Roma\rBianchi\n\n"));
        auto *grid = viewer.findChild<SimpleTableGrid *>();
        QVERIFY(grid);
        // The first line stays an ordinary row, so names and data give 3 rows. The column headers
        // are letters instead, as the "B" below shows.
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("B"));
        QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("Città"));
        // "Bianchi" has no second cell. Padding must still create an item there, since item()
        // returns null for an unset cell and text() would then be called on a null pointer.
        QCOMPARE(grid->item(2, 1)->text(), QString());
        QVERIFY(grid->columnWidth(0) <= SimpleTableGrid::kMaxColumnWidth);

        // One line a cell past the limit: never built, the reason shown instead.
        CsvViewer tooLarge(QString(int(CsvViewer::kMaxCells), u';'));
        // A line of kMaxCells semicolons splits into kMaxCells + 1 empty cells, the smallest input
        // over the limit.
        QCOMPARE(labelTexts(&tooLarge, QStringLiteral("csvTooLarge")),
                 QStringList{QStringLiteral("Il file CSV è troppo grande per essere mostrato.")});
        QVERIFY(!tooLarge.findChild<SimpleTableGrid *>());
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mimeType");
        // The kind travels as an int and is cast back for the comparison, so a failure prints two
        // plain numbers.
        QTest::addColumn<int>("kind");
        using Kind = DocumentViewerPage::Kind;
        // Name and MIME type are both matched without regard to case, and either can settle the
        // kind when the other says nothing useful: here the name does, in the next row the type.
        QTest::newRow("upper-case pdf name") << "Listino.PDF" << "application/octet-stream" << int(Kind::Pdf);
        QTest::newRow("pdf by type") << "senza" << "Application/PDF" << int(Kind::Pdf);
        QTest::newRow("heic by type") << "foto.heic" << "image/heic" << int(Kind::Image);
        QTest::newRow("webp by name") << "foto.WEBP" << "" << int(Kind::Image);
        // The Excel type outranks the .csv ending, so this file goes to the workbook decoder's
        // kind. With text/plain the same name falls to Csv, as a row below shows.
        QTest::newRow("csv with excel type") << "dati.csv" << "application/vnd.ms-excel" << int(Kind::Spreadsheet);
        QTest::newRow("xlsm") << "calcolo.xlsm" << "application/octet-stream" << int(Kind::Spreadsheet);
        QTest::newRow("csv") << "dati.csv" << "text/plain" << int(Kind::Csv);
        QTest::newRow("csv by type") << "dati" << "application/csv" << int(Kind::Csv);
        QTest::newRow("docx") << "Offerta.docx" << "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
                              << int(Kind::Other);
    }

    void kinds()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, mimeType);
        QFETCH(int, kind);
        QCOMPARE(int(DocumentViewerPage::kindOf(fileName, mimeType)), kind);
    }

    void numberFormats_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("text");
        // General keeps at most 11 significant digits. 1/3 shows eleven threes, and a 15-digit
        // number turns to scientific notation with one digit before the point and ten after it.
        QTest::newRow("general integer") << 42.0 << 0 << "" << false << "42";
        QTest::newRow("general 11 digits") << 1.0 / 3.0 << 0 << "" << false << "0.33333333333";
        QTest::newRow("general large") << 123456789012345.0 << 0 << "" << false << "1.2345678901E+14";
        QTest::newRow("general negative fraction") << -2.5 << 0 << "General" << false << "-2.5";
        // Serial dates count days. The 1900 system includes a 29 February 1900 that did not exist,
        // at serial 60, so serials below it need a base one day later than those above: 59 is
        // 28/02/1900 and 45292 is 01/01/2024. The 1904 system has no such gap and starts at 0.
        QTest::newRow("built-in date 1900") << 45292.0 << 14 << "" << false << "01/01/2024";
        QTest::newRow("before the missing leap day") << 59.0 << 14 << "" << false << "28/02/1900";
        QTest::newRow("date 1904") << 0.0 << 14 << "" << true << "01/01/1904";
        // 31/12/9999 is the last date that can be shown. One day more, or a value far beyond any
        // integer type such as 1e300, is written as a General number instead of being converted to
        // a date.
        QTest::newRow("last date") << 2958465.0 << 14 << "" << false << "31/12/9999";
        QTest::newRow("past the last date") << 2958466.0 << 14 << "" << false << "2958466";
        QTest::newRow("date past 64 bits") << 1e300 << 14 << "" << false << "1E+300";
        // The fraction is the part of the day: 0.75 * 24 = 18, hence 18:00.
        QTest::newRow("custom date and time") << 45292.75 << 164 << "dd/mm/yyyy hh:mm" << false << "01/01/2024 18:00";
        QTest::newRow("month name") << 45323.0 << 164 << "d mmmm yyyy" << false << "1 febbraio 2024";
        // mm means months in a date but minutes after an hour field. 0.5104166667 * 24 is 12.25
        // hours, so the minutes are 15.
        QTest::newRow("minutes after hours") << 0.5104166667 << 164 << "h:mm:ss" << false << "12:15:00";
        QTest::newRow("twelve hour") << 0.75 << 18 << "" << false << "6:00 PM";
        // Elapsed time does not wrap at midnight: 1.5 days are 36 hours, not 12.
        QTest::newRow("elapsed hours") << 1.5 << 46 << "" << false << "36:00:00";
        QTest::newRow("percentage") << 0.125 << 10 << "" << false << "12.50%";
        QTest::newRow("whole percentage") << 0.5 << 9 << "" << false << "50%";
        QTest::newRow("fixed decimals") << 3.14159 << 164 << "0.000" << false << "3.142";
        QTest::newRow("thousands") << 1234567.891 << 4 << "" << false << "1,234,567.89";
        // A second section formats the negative value without its sign, because the parentheses
        // stand for it. With a single section, as in the last row, the minus is kept.
        QTest::newRow("negative section") << -1234.5 << 164 << "#,##0.00;(#,##0.00)" << false << "(1,234.50)";
        // Of the bracketed part the currency symbol alone is shown. Its locale code does not
        // change the separators: the decimal mark stays a point.
        QTest::newRow("currency literal") << 9.5 << 164 << "[$€-410] #,##0.00" << false << "€ 9.50";
        QTest::newRow("quoted unit") << 12.0 << 164 << "0\" pz\"" << false << "12 pz";
        QTest::newRow("negative sign kept") << -3.0 << 2 << "" << false << "-3.00";
    }

    void numberFormats()
    {
        QFETCH(double, value);
        QFETCH(int, id);
        QFETCH(QString, code);
        QFETCH(bool, date1904);
        QFETCH(QString, text);
        QCOMPARE(WorkbookNumberFormat::format(value, id, code, date1904), text);
    }

    // Two sheets whose tab order is not their file order, every kind of cell value, formats.
    void decodesWorkbook()
    {
        // Leaves holes on purpose: B1 and the whole of row 2 are absent. C1 splits its inline text
        // over two runs that must be joined. t="s" values are indexes into the shared strings;
        // s="1" and s="2" pick the first and second custom format passed to workbook(), 0 being
        // the default style.
        const QByteArray first = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" "
                                 "t=\"inlineStr\"><is><r><t>In</t></r><r><t>linea</t></r></is></c></row>"
                                 "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"b\"><v>0</v></c>"
                                 "<c r=\"C3\" s=\"1\"><v>45292</v></c><c r=\"D3\" s=\"2\"><v>0.25</v></c>"
                                 "<c r=\"E3\"><f>SUM(A1:A2)</f><v>3</v></c><c r=\"F3\" t=\"e\"><v>#DIV/0!</v></c>"
                                 "<c r=\"G3\"><v>2.5</v></c><c r=\"H3\" t=\"str\"><v>testo</v></c></row>";
        const QByteArray second = "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
        const Workbook decoded = WorkbookDecoder::decode(
            workbook({{QStringLiteral("Riepilogo"), first}, {QStringLiteral("Dati 2024"), second}},
                     {QStringLiteral("Nome & cognome"), QStringLiteral("Città")}, {QStringLiteral("dd/mm/yyyy"), QStringLiteral("0%")}));
        QCOMPARE(decoded.sheets.size(), 2);
        QCOMPARE(decoded.sheets.at(0).name, QStringLiteral("Riepilogo"));
        QCOMPARE(decoded.sheets.at(1).name, QStringLiteral("Dati 2024"));
        const QList<QStringList> rows = decoded.sheets.at(0).rows;
        QCOMPARE(rows.size(), 3);
        // The absent B1 becomes an empty cell so that C1 keeps its column. Rows end at their last
        // cell and are not padded to the widest row of the sheet.
        QCOMPARE(rows.at(0), (QStringList{"Nome & cognome", "", "Inlinea"}));
        // The absent row 2 is kept as an empty list; dropping it would shift the row numbers below
        // it.
        QCOMPARE(rows.at(1), QStringList());
        // A formula cell shows the formula text, not the stored result 3. Booleans become TRUE and
        // FALSE, and an error value keeps its own text.
        QCOMPARE(rows.at(2), (QStringList{"TRUE", "FALSE", "01/01/2024", "25%", "SUM(A1:A2)", "#DIV/0!", "2.5", "testo"}));
        QCOMPARE(decoded.sheets.at(1).rows, (QList<QStringList>{{"", "Città"}}));

        // Serial 1 in the 1904 system is the second day, 2 January 1904, because that system
        // starts at 0. The flag must travel from the workbook to each formatted cell.
        const Workbook in1904 = WorkbookDecoder::decode(
            workbook({{QStringLiteral("S"), "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>"}}, {},
                     {QStringLiteral("yyyy-mm-dd")}, true));
        QCOMPARE(in1904.sheets.at(0).rows.at(0).at(0), QStringLiteral("1904-01-02"));
    }

    // Each refusal names its reason; the small caps stand in for the default ones.
    void refusesHostileFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // 4 MiB of one repeated byte deflate to a small archive, yet exceed the 1 MiB caps set in
        // the test below.
        const QByteArray zeros(4 * 1024 * 1024, '0');
        const QByteArray bomb = WorkbookFiles::zip({{QStringLiteral("xl/workbook.xml"), zeros}});
        QTest::newRow("declared size over the cap") << bomb << "Il file è troppo grande una volta decompresso (xl/workbook.xml).";
        // Inflating stops at the declared size; the entry then fails its check instead of growing.
        QTest::newRow("lying declared size") << WorkbookFiles::withDeclaredSize(bomb, 100)
                                             << "Elemento danneggiato nell'archivio: xl/workbook.xml";
        // Each entry of 600000 bytes fits the cap of 1048576 by itself; together they make
        // 1200000. The message names b, the entry that crosses the total.
        QTest::newRow("many entries over the total")
            << WorkbookFiles::zip({{QStringLiteral("a"), zeros.left(600000)}, {QStringLiteral("b"), zeros.left(600000)}})
            << "Il file è troppo grande una volta decompresso (b).";
        // ACOF is column 1*17576 + 3*676 + 15*26 + 6 = 20000, past the 16384 columns that end at
        // XFD.
        QTest::newRow("column beyond XFD")
            << workbook({{QStringLiteral("S"), "<row r=\"1\"><c r=\"ACOF1\"><v>1</v></c></row>"}})
            << "Il foglio usa colonne oltre XFD.";
        // Only 400 cells are written, but each sits in the last column. Filling the gaps before
        // them would give 400 * 16384 = 6553600 cells, so the limit has to count the padding and
        // not just the cells present.
        QByteArray sparse;
        for (int row = 1; row <= 400; ++row)
            sparse += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"XFD" + QByteArray::number(row) + "\"><v>1</v></c></row>";
        QTest::newRow("sparse cells padding past the cell cap")
            << workbook({{QStringLiteral("S"), sparse}}) << "Il foglio è troppo grande per essere mostrato.";
        // Once an overflow: the row number less one went below the smallest int.
        QTest::newRow("row number at the bottom of int")
            << workbook({{QStringLiteral("S"), "<row r=\"-2147483648\"><c r=\"A-2147483648\"><v>1</v></c></row>"}})
            << "Riga 0 fuori posto o oltre il limite del foglio.";
        // The DTD itself is the reason for refusal, whatever its entities would expand to.
        QTest::newRow("DTD with entities")
            << WorkbookFiles::zip({{QStringLiteral("xl/workbook.xml"),
                                    "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                    "<workbook><sheets><sheet name=\"&b;\"/></sheets></workbook>"}})
            << "Il file contiene una DTD, che non è ammessa.";
        // Plain text has neither a zip nor a .xls signature, so it is not recognised. The next row
        // starts with the zip signature and thus gets the archive message; its length of 11 is ten
        // characters plus the literal's closing NUL.
        QTest::newRow("not a workbook") << QByteArray("Nome,Telefono\nAnna,333\n") << "Il file non è un foglio di calcolo riconosciuto.";
        QTest::newRow("damaged archive") << QByteArray("PK\x03\x04 rotto", 11) << "Il file non è un archivio valido.";
    }

    void refusesHostileFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        // The caps are low enough for small test data to cross them, while the sheets built for
        // the row, column and DTD cases stay well below and reach the check each is meant for.
        BoundedArchive::Limits limits;
        limits.maxEntryBytes = 1024 * 1024;
        limits.maxTotalBytes = 1024 * 1024;
        QCOMPARE(messageOfFailure([&] { WorkbookDecoder::decode(file, limits); }), message);
    }

    void decodesBinaryWorkbook()
    {
        QFile fixture(QStringLiteral(MORVANE_FIXTURES "/listino.xls"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // decode() gets bytes and no file name, so it has to tell the binary form from the zipped
        // one by content.
        const Workbook decoded = WorkbookDecoder::decode(fixture.readAll());
        QCOMPARE(decoded.sheets.size(), 2);
        QCOMPARE(decoded.sheets.at(0).name, QStringLiteral("Clienti"));
        QCOMPARE(decoded.sheets.at(0).rows,
                 (QList<QStringList>{{"Nome", "Importo"}, {"Mario Rossi", "12.5"}, {"Anna", "3"}}));
        QCOMPARE(decoded.sheets.at(1).name, QStringLiteral("Note"));
        QCOMPARE(decoded.sheets.at(1).rows, (QList<QStringList>{{"Città"}}));
    }

    // The .xls reader would size its cells from these declarations unchecked (the rows times the
    // columns wrapping past 32 bits to a block it writes past), trusts a record's length and the
    // lengths of the strings in it, and reads the container its own way: all are refused before it
    // reads past its buffers.
    void refusesBinaryDeclarationsPastLimits_data()
    {
        // In listino.xls: the header, the directory (Root Entry, then Workbook) and the Workbook
        // stream (a FORMAT record, the SST and its EOF, the first sheet's DIMENSION and cells).
        QTest::addColumn<Patches>("patches");
        QTest::addColumn<QString>("message");
        // Two kinds of refusal: a sheet that declares too many cells is too large, whereas
        // lengths, counts or chains that contradict the file make it damaged.
        const QString tooLarge = QStringLiteral("Il foglio è troppo grande per essere mostrato.");
        const QString damaged = QStringLiteral("Il file .xls è danneggiato o non supportato.");
        // The file stores its integers little-endian; converting explicitly gives the same patch
        // on any host.
        const auto le32 = [](quint32 value) {
            QByteArray bytes(4, '\0');
            qToLittleEndian(value, bytes.data());
            return bytes;
        };
        // 0x64E holds the end row of the first sheet's DIMENSION record. 0x01000000 is 16777216
        // rows, beyond any sheet.
        QTest::newRow("rows past the last") << Patches{{0x64E, le32(0x01000000)}} << tooLarge;
        // Each number is within bounds: 0x00100000 is 1048576 rows and 0x4000 is 16384 columns.
        // Their product is 2^34, which is 0 in 32 bits, so the check has to multiply in a wider
        // type.
        QTest::newRow("rows times columns past 32 bits")
            << Patches{{0x64E, le32(0x00100000) + QByteArray("\0\0\0\x40", 4)}} << tooLarge;
        // 0x4001 is 16385 columns, one more than XFD allows.
        QTest::newRow("columns past XFD")
            << Patches{{0x654, QByteArray("\x01\x40", 2)}} << QStringLiteral("Il foglio usa colonne oltre XFD.");
        // Overwrites the count of distinct strings in the SST with 4294967295, far more than the
        // bytes left could hold.
        QTest::newRow("more shared strings than bytes") << Patches{{0x5B8, le32(0xFFFFFFFF)}} << damaged;
        // 0x648 is the length field of the DIMENSION record. The bytes read 0x2021, or 8225, one
        // above the 8224 data bytes a BIFF8 record may have.
        QTest::newRow("record longer than the format allows") << Patches{{0x648, QByteArray("\x21\x20", 2)}} << damaged;
        // 0x14F4 is the Workbook entry's first sector; the new number points far beyond the end of
        // the file.
        QTest::newRow("sector chain past the file") << Patches{{0x14F4, le32(0x00FFFFFF)}} << damaged;
        // 65535 two-byte characters declared in a 12-byte FORMAT record.
        QTest::newRow("format text past its record") << Patches{{0x3C5, QByteArray("\xFF\xFF\x01", 3)}} << damaged;
        // A cell's shared string reference turned into a LABEL record declaring 65535 characters.
        QTest::newRow("label text past its record")
            << Patches{{0x71C, QByteArray::fromHex("04020a00000000001100ffff0100")}} << damaged;
        // A second string whose length and flags are the SST record's last three bytes: the
        // formatting fields the flags announce, and its text, lie past the record.
        QTest::newRow("shared string header past its record")
            << Patches{{0x5BC, QByteArray("\x28\0\0", 3) + QByteArray(40, 'a') + QByteArray("\xFF\xFF\x0D", 3)}}
            << damaged;
        // The last string split at the SST's end, and the EOF after it turned into an empty
        // CONTINUE record that should hold the rest.
        QTest::newRow("split shared string past its continuation")
            << Patches{{0x5E2, QByteArray::fromHex("ffff0143697474e03c000000")}} << damaged;
        // The length becomes 0x1000, or 4096 bytes, while a directory entry has 64 bytes for its
        // name.
        QTest::newRow("directory name longer than its field")
            << Patches{{0x14C0, QByteArray("\x00\x10", 2)}} << damaged;
        // With a mini FAT, the stream (within the cutoff) is read from the start of the mini stream,
        // which the root entry makes shorter than the stream.
        QTest::newRow("stream longer than the mini stream")
            << Patches{{0x3C, le32(1) + le32(1)}, {0x1474, le32(0) + le32(3600)}} << damaged;
        // The Workbook's size cut to 16 bytes over its chain of eight sectors: the reader's end of
        // the stream wraps around after the second sector, and it reads on as records.
        QTest::newRow("sector chain longer than its stream") << Patches{{0x14F8, le32(16)}} << damaged;
    }

    void refusesBinaryDeclarationsPastLimits()
    {
        // The offsets fit the exact bytes of listino.xls. Saving that fixture again may move its
        // records, and the patches would then hit other fields.
        QFETCH(Patches, patches);
        QFile fixture(QStringLiteral(MORVANE_FIXTURES "/listino.xls"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QByteArray file = fixture.readAll();
        // Each patch replaces as many bytes as it brings, so the file keeps its length and later
        // offsets stay right.
        for (const auto &[offset, value] : patches)
            file.replace(offset, value.size(), value);
        // QTEST compares with the named column of the current row, so message needs no QFETCH.
        QTEST(messageOfFailure([&] { WorkbookDecoder::decode(file); }), "message");
    }

    // The reader keeps the formats of the first 8192 XF records and counts on: a cell's format
    // index past them would be read from past its table.
    void refusesFormatsPastTheBinaryReadersTable_data()
    {
        QTest::addColumn<int>("formats");
        QTest::addColumn<QString>("message");
        // The empty message means the file must decode without an AppException: the limit is
        // inclusive.
        QTest::newRow("as many as it keeps") << 8192 << QString();
        QTest::newRow("one more") << 8193 << QStringLiteral("Il file .xls è danneggiato o non supportato.");
    }

    void refusesFormatsPastTheBinaryReadersTable()
    {
        QFETCH(int, formats);
        // Builds one BIFF record: a two-byte type, a two-byte data length, then the data.
        const auto record = [](quint16 type, const QByteArray &data) {
            QByteArray bytes(4, '\0');
            qToLittleEndian(type, bytes.data());
            // The cast fixes how many bytes are written. A wider integer would run past the
            // four-byte header.
            qToLittleEndian(quint16(data.size()), bytes.data() + 2);
            return bytes + data;
        };
        // The stream must open with a BOF record and close with EOF; between them stand just the
        // repeated XF records, so their number is the single difference between the two cases.
        QByteArray stream = record(0x0809, QByteArray::fromHex("00060500bb0dcc070000000006000000"));
        const QByteArray format = record(0x00E0, QByteArray::fromHex("0600a400f5ff200000f40000000000000000c020"));
        for (int i = 0; i < formats; ++i)
            stream += format;
        stream += record(0x000A, {});
        QTEST(messageOfFailure([&] { WorkbookDecoder::decode(WorkbookFiles::binaryWorkbook(stream)); }), "message");
    }

    void filterRows_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("count");
        QTest::newRow("case ignored") << "ROSSI" << 1;
        // The filter is trimmed before use, so spaces alone act like no filter and return all 4
        // rows, heading included.
        QTest::newRow("spaces show all") << "   " << 4;
        QTest::newRow("trimmed") << "  anna " << 1;
        QTest::newRow("no match") << "zzz" << 0;
    }

    void filterRows()
    {
        QFETCH(QString, filter);
        QFETCH(int, count);
        // The heading row gets no special treatment: "ROSSI" yields 1 row, not that row plus the
        // heading.
        QCOMPARE(ExcelWorkbookViewer::filterRows(people().sheets.first().rows, filter).size(), count);
    }

    void workbookViewer()
    {
        ExcelWorkbookViewer viewer(people());
        // At this width the viewer shows the grid, so the button that switches to cards stays
        // hidden. show() matters: before it, isVisible() is false for every child and the check
        // below would prove nothing.
        viewer.resize(1000, 700);
        viewer.show();
        auto *search = viewer.findChild<QLineEdit *>(QStringLiteral("sheetSearch"));
        auto *summary = viewer.findChild<QLabel *>(QStringLiteral("sheetSummary"));
        QCOMPARE(search->placeholderText(), QStringLiteral("Cerca nel foglio"));
        QCOMPARE(summary->text(), QStringLiteral("4 righe · 2 colonne · Tocca una cella per leggerla per intero"));
        QVERIFY(!viewer.findChild<QToolButton *>(QStringLiteral("viewToggle"))->isVisible());

        search->setText(QStringLiteral("ROSSI"));
        QCOMPARE(summary->text(), QStringLiteral("1 righe · 2 colonne · Tocca una cella per leggerla per intero"));
        // Looked up after the search, so the pointer is to the grid now in place even if filtering
        // rebuilt it. Row 0 of its model is the first match, not the first row of the sheet.
        auto *grid = viewer.findChild<ExcelTableGrid *>();
        QCOMPARE(grid->model()->text(0, 0), QStringLiteral("Mario Rossi"));

        // Another sheet clears the filter and the field.
        auto *picker = viewer.findChild<QComboBox *>(QStringLiteral("sheetPicker"));
        QCOMPARE(picker->count(), 2);
        // The second sheet holds just "x". Had "ROSSI" survived the switch, the summary would
        // count 0 rows instead of 1.
        viewer.selectSheet(1);
        QCOMPARE(viewer.filter(), QString());
        QCOMPARE(search->text(), QString());
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(summary->text(), QStringLiteral("1 righe · 1 colonne · Tocca una cella per leggerla per intero"));
    }

    void zoomStopsAtItsBounds()
    {
        ExcelWorkbookViewer viewer(people());
        viewer.resize(1000, 700);
        viewer.show();
        auto *zoomIn = viewer.findChild<QToolButton *>(QStringLiteral("zoomIn"));
        auto *zoomOut = viewer.findChild<QToolButton *>(QStringLiteral("zoomOut"));
        auto *label = viewer.findChild<QLabel *>(QStringLiteral("zoomLabel"));
        QCOMPARE(label->text(), QStringLiteral("100%"));
        // Zoom moves in tenths: six presses go from 10 to 16, the upper bound, where the button
        // disables itself.
        for (int press = 0; press < 6; ++press)
            QTest::mouseClick(zoomIn, Qt::LeftButton);
        QCOMPARE(label->text(), QStringLiteral("160%"));
        QVERIFY(!zoomIn->isEnabled());
        // Calls the method directly because a disabled button swallows clicks; zoomIn() has to
        // hold the bound by itself.
        viewer.zoomIn();
        QCOMPARE(viewer.zoomTenths(), 16);
        auto *table = viewer.findChild<ExcelTableGrid *>()->table();
        // Zoom must reach the table's sections and not just the label. These are the pixel sizes
        // at 160%.
        QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 352);
        QCOMPARE(table->verticalHeader()->defaultSectionSize(), 150);
        // 16 - 9 = 7 tenths, so the ninth step lands exactly on the lower bound.
        for (int press = 0; press < 9; ++press)
            viewer.zoomOut();
        QCOMPARE(label->text(), QStringLiteral("70%"));
        QVERIFY(!zoomOut->isEnabled());
        QVERIFY(zoomIn->isEnabled());
    }

    void cardViewOnlyWhenNarrow()
    {
        // The phone value is two spaces. It counts as blank, so the card below shows no "Telefono"
        // line.
        Workbook book{{{QStringLiteral("S"), {{QStringLiteral("Nome"), QStringLiteral("Telefono")},
                                                {QStringLiteral("Anna"), QStringLiteral("  ")}}}}};
        ExcelWorkbookViewer viewer(book);
        // 600 pixels count as narrow and make the toggle visible; the 900 used further down count
        // as wide.
        viewer.resize(600, 700);
        viewer.show();
        auto *toggle = viewer.findChild<QToolButton *>(QStringLiteral("viewToggle"));
        QVERIFY(toggle->isVisible());
        // The tooltip names the view a click leads to, not the one on show, so it flips after the
        // click.
        QCOMPARE(toggle->toolTip(), QStringLiteral("Vista scheda"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Vista griglia"));
        auto *cards = viewer.findChild<ExcelCardList *>();
        QVERIFY(cards);
        QVERIFY(!viewer.findChild<QToolButton *>(QStringLiteral("zoomIn"))->isVisible());
        // Cards appear once the event loop has run, hence the retry. The number is the row's place
        // in the sheet counted from 1; row 1 supplies the labels, so the first card is row 2.
        QTRY_COMPARE(labelTexts(cards, QStringLiteral("cardHeading")), QStringList{QStringLiteral("Riga 2")});
        QCOMPARE(labelTexts(cards, QStringLiteral("cardLabel")), QStringList{QStringLiteral("Nome")});
        QCOMPARE(labelTexts(cards, QStringLiteral("cardValue")), QStringList{QStringLiteral("Anna")});

        // Wide again: the grid, whatever the flag says.
        viewer.resize(900, 700);
        // Retried because the swap of views may need the event loop. The card list must be gone,
        // not merely hidden, since findChild() also finds hidden widgets.
        QTRY_VERIFY(viewer.findChild<ExcelTableGrid *>());
        QVERIFY(!viewer.findChild<ExcelCardList *>());
        QVERIFY(!toggle->isVisible());
    }

    void cardsLabelledByLettersAndBuiltOnScreenOnly()
    {
        // The first heading is blank, so its column has to be labelled with the letter A. With 200
        // data rows below it the sheet ends at row 201.
        QList<QStringList> rows{{QStringLiteral(" "), QStringLiteral("Tel")}};
        for (int i = 0; i < 200; ++i)
            rows.append({QStringLiteral("r%1").arg(i), QString()});
        // Takes the rows to show, the heading row, the whole sheet and the column count. The cards
        // start at the second row, yet their numbers must follow the whole sheet.
        ExcelCardList cards(rows.mid(1), rows.first(), rows, 2);
        cards.resize(400, 600);
        cards.show();
        QTRY_VERIFY(cards.builtCards() > 0);
        QVERIFY(cards.builtCards() < 20); // a screenful, not the sheet
        QCOMPARE(labelTexts(&cards, QStringLiteral("cardLabel")).first(), QStringLiteral("A"));
        QCOMPARE(labelTexts(&cards, QStringLiteral("cardHeading")).first(), QStringLiteral("Riga 2"));
        QScrollBar *bar = cards.scrollArea()->verticalScrollBar();
        // The scroll range is known after layout. Without the wait, maximum() could still be 0 and
        // the jump to the end would go nowhere.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(labelTexts(&cards, QStringLiteral("cardHeading")).last(), QStringLiteral("Riga 201"));
        // The bound must also hold at the end of the list: jumping there may not build the cards
        // passed on the way.
        QVERIFY(cards.builtCards() < 20);

        // With no rows and no heading the list shows a message instead of cards.
        ExcelCardList none({}, std::nullopt, {}, 0);
        QCOMPARE(labelTexts(&none, QStringLiteral("cardsEmpty")), QStringList{QStringLiteral("Nessun risultato.")});
    }

    void gridCellsAndDialog()
    {
        ExcelTableGrid empty({}, 0, 1.0);
        QCOMPARE(labelTexts(&empty, QStringLiteral("sheetEmpty")), QStringList{QStringLiteral("Il foglio è vuoto.")});

        // Three columns are declared although the rows have one and two cells, so the model has to
        // answer for cells its rows lack.
        ExcelTableGrid grid({{QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("Testo lungo")}}, 3, 1.0);
        grid.resize(800, 500);
        grid.show();
        ExcelTableModel *model = grid.model();
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("C"));
        // Row 0 ends before column 1; the model returns an empty text rather than indexing past
        // the row.
        QCOMPARE(model->text(0, 1), QString());
        // The first row is set apart from the rows under it by its background.
        QVERIFY(model->data(model->index(0, 0), Qt::BackgroundRole) != model->data(model->index(1, 0), Qt::BackgroundRole));
        QCOMPARE(grid.table()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(grid.table()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // An empty cell has nothing to read: openCell() returns false and must not leave a dialog
        // behind.
        QVERIFY(!grid.openCell(0, 1));
        QVERIFY(!grid.findChild<QDialog *>());
        // The dialog has to open without blocking, since the test goes on to inspect it after
        // openCell() returns.
        QVERIFY(grid.openCell(1, 1));
        auto *dialog = grid.findChild<QDialog *>(QStringLiteral("cellDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("cellDialogTitle"))->text(), QStringLiteral("Colonna B"));
        QCOMPARE(dialog->findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("Testo lungo"));
        dialog->close();
    }
};

// The class is declared in a .cpp file, so the .moc include must follow it here; without it the
// meta-object that Qt Test uses to find the slots would be undefined at link time.
MORVANE_TEST_MAIN(DocumentViewerTest)
#include "document_viewer_test.moc"
