/*
 * Checks the section list PDF at two levels: the text rules are called directly with small inputs,
 * and whole documents are built as bytes and read back through pdf_tools as text, metadata, font
 * names or page images. Where a test has a matching _data function, Qt Test calls it once per row,
 * so the rows hold the rules and the test body holds the comparison. initTestCase must load the
 * fonts first, because the build helper passes that shared theme to the builder. The last test
 * moves the font directory and has to put it back.
 */
#include "models/company/company_profile.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "utils/invalid_argument_exception.h"
#include "pdf/pdf_safe_text.h"
#include "pdf/print_fonts.h"
#include "pdf/section_pdf_builder.h"
#include "services/printing/section_print_service.h"
#include "support/await.h"
#include "support/logo_files.h"
#include "support/screenshots.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

// Lists of records travel through addColumn and QFETCH, which need the type registered with Qt's
// meta-type system.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

QString repeated(QChar c, int n) { return QString(n, c); }

QString lines(int count, const QString &text = QStringLiteral("riga"))
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += text + QString::number(i) + u'\n';
    return result;
}

// Takes UTF-16 units as numbers, which keeps invisible and look-alike characters readable in the
// test rows. A character beyond U+FFFF would have to be given as its two surrogates.
QString chars(std::initializer_list<char16_t> points)
{
    QString text;
    for (char16_t point : points)
        text.append(QChar(point));
    return text;
}

// A fixed moment, so the expected headings can spell out the printed date as day/month/year.
const QDateTime kNow(QDate(2026, 5, 13), QTime(10, 30));

// The footer is optional because an unset footer and one made of blanks are separate cases in the
// footer test.
CompanyProfile profile(std::optional<QString> footer, bool poweredBy, std::optional<QString> logoPath = std::nullopt)
{
    CompanyProfile::Fields fields;
    fields.name = QStringLiteral("Sicur Nord");
    fields.legalName = QStringLiteral("Sicur Nord S.r.l.");
    fields.vatNumber = QStringLiteral("01234567890");
    fields.city = QStringLiteral("Torino");
    fields.phone = QStringLiteral("011 555 0101");
    fields.printFooter = std::move(footer);
    fields.showPoweredBy = poweredBy;
    fields.logoPath = std::move(logoPath);
    return CompanyProfile(fields);
}

// Same 2:1 shape and same red as the PNG in the logo test, so one pixel check serves both formats.
QByteArray svg()
{
    return QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                             "<rect width='200' height='100' fill='#d00000'/></svg>");
}

// How many pixels of the logo's box (at 72 dpi: 32..102 x 32..76) are strongly red.
int redPixelsInLogoBox(const QImage &page)
{
    // The page must be a valid image of at least 100 x 74 pixels, since pixelColor needs
    // coordinates inside it; the logo test checks for a null image before calling.
    int red = 0;
    // Starting 2 pixels inside the box keeps blended edge pixels out. The loops cover 66 x 40 =
    // 2640 pixels.
    for (int y = 34; y < 74; ++y) {
        for (int x = 34; x < 100; ++x) {
            const QColor c = page.pixelColor(x, y);
            // The logos are filled with red 208 and no green or blue; the margins allow for small
            // changes from scaling and rendering.
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
    }
    return red;
}

} // namespace

// The section list PDF: cutting long cells, continuation rows, checks, orientation, and the
// document itself read back with poppler.
class SectionPrintTest : public QObject
{
    Q_OBJECT

private:
    // Loaded once by initTestCase and then shared by the documents built here; the last test also
    // compares against its font family.
    PdfTheme m_theme;

    // The defaults let a test name just the inputs it cares about. A single table and a list of
    // tables are separate arguments, and lines are the plain text alternative to both.
    QByteArray build(const QString &title, const QStringList &lines, std::optional<SectionPrintTable> table,
                     std::optional<CompanyProfile> profile = std::nullopt, std::optional<QByteArray> logo = std::nullopt,
                     std::optional<QList<SectionPrintTable>> tables = std::nullopt)
    {
        // The builder takes the logo before the profile, the reverse of this helper's order. The
        // company name passed here is what the letterhead falls back to when there is no profile.
        return SectionPdfBuilder::build(QStringLiteral("Impianti Rossi"), title, lines, logo, profile, table, tables,
                                        m_theme, kNow);
    }

private slots:
    void initTestCase()
    {
        try {
            m_theme = awaitTask(PrintFonts::load());
        } catch (const std::exception &error) {
            // A failure in initTestCase keeps Qt Test from running the test functions, so missing
            // fonts show up as one message instead of one failure per document.
            QFAIL(error.what());
        }
    }

    // A piece holds at most 220 characters and at most nine line breaks. In each row the pieces
    // joined together give the input back, so cutting neither trims nor drops anything.
    void cutCell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        const QString fiveHundred = repeated(u'a', 500);
        // With no blank to cut at, the limit itself decides: 220 + 220 + 60 characters.
        QTest::newRow("500 without spaces") << fiveHundred
                                            << QStringList{fiveHundred.left(220), fiveHundred.mid(220, 220), fiveHundred.mid(440)};
        // Eight breaks are one short of the nine that force a cut, so the text comes back as one
        // piece.
        QTest::newRow("220 with 8 line breaks stays whole")
            << lines(8, repeated(u'x', 20)).left(212) + repeated(u'y', 8)
            << QStringList{lines(8, repeated(u'x', 20)).left(212) + repeated(u'y', 8)};
        const QString twelve = lines(12);
        // Each search starts just after the previous hit, and -1 makes the first one start at 0.
        // The nine lines before the cut take 9 x 6 = 54 characters, so the ninth break is at index
        // 53 and the first piece is left(54).
        const qsizetype ninth = [&] { qsizetype at = -1; for (int i = 0; i < 9; ++i) at = twelve.indexOf(u'\n', at + 1); return at; }();
        QTest::newRow("12 short lines cut after the 9th break") << twelve
                                                                << QStringList{twelve.left(ninth + 1), twelve.mid(ninth + 1)};
        // The cut falls right after the ninth break even when no text follows it, and the empty
        // remainder is kept as a piece of its own.
        QTest::newRow("exactly nine ended lines leave an empty piece") << lines(9) << QStringList{lines(9), QString()};
        // 150 + 1 + 70 = 221 characters, one over the limit. The space at index 150 is past the
        // halfway mark of 110, so the cut goes there and the space opens the second piece.
        const QString spaced = repeated(u'a', 150) + u' ' + repeated(u'b', 70);
        QTest::newRow("221 chars, space at 150: cut before it") << spaced
                                                                << QStringList{spaced.left(150), spaced.mid(150)};
        // The space at index 50 is below 110. Cutting there would leave a very short piece, so the
        // text is cut at 220 and the other 81 characters follow.
        const QString earlySpace = repeated(u'a', 50) + u' ' + repeated(u'b', 250);
        QTest::newRow("space below half the limit is ignored") << earlySpace
                                                               << QStringList{earlySpace.left(220), earlySpace.mid(220)};
        // Unlike a space, a line break stays with the piece it ends: the break at index 180 makes
        // a first piece of 181 characters, and the 100 after it form the second.
        const QString breakThenText = repeated(u'a', 180) + u'\n' + repeated(u'b', 100);
        QTest::newRow("a line break before the limit closes the piece")
            << breakThenText << QStringList{breakThenText.left(181), breakThenText.mid(181)};
        QTest::newRow("short text") << QStringLiteral("Centrale") << QStringList{QStringLiteral("Centrale")};
    }

    void cutCell()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(SectionPdfBuilder::cutCell(text), pieces);
    }

    // A wrapped line that would cut an e-mail address mid-word ends after its last "@" or "."
    // instead; other cuts stay where the layout put them.
    void addressLineEnd_data()
    {
        // start is the index of the line's first character and end the index just past its last,
        // both counted in the whole text. An expected value equal to end means that the cut stays
        // where it was.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("expected");
        // In these 24 characters the first dot is at index 5, the "@" at 11 and the last dot at
        // 21. A line that ends after a mark therefore ends at 6, 12 or 22.
        const QString mail = QStringLiteral("mario.rossi@sicurnord.it");
        QTest::newRow("inside the domain") << mail << 0 << 15 << 12;     // "mario.rossi@" | "sicu..."
        QTest::newRow("inside the local part") << mail << 0 << 8 << 6;   // "mario." | "rossi@..."
        QTest::newRow("already after the at") << mail << 0 << 12 << 12;
        // Positions stay relative to the whole text on later lines: with start 6, the "@" at 11
        // still gives 12.
        QTest::newRow("second line") << mail << 6 << 14 << 12;
        // Without a mark to fall back to, moving the end would leave an empty line, so the cut
        // stays at 8.
        QTest::newRow("no mark on the line") << QStringLiteral("verylonglocalpart@x.it") << 0 << 8 << 8;
        // The "@" at 11 belongs to the previous line. Using it would give an end of 12, equal to
        // start, and the layout would make no progress.
        QTest::newRow("mark only before the line") << mail << 12 << 18 << 18;
        // There is a dot at index 8, but a word without "@" is left alone.
        QTest::newRow("not an address") << QStringLiteral("impianto.antintrusione.completo") << 0 << 15 << 15;
        // Index 11 is where the address begins, so the cut splits no word.
        QTest::newRow("cut between words") << QStringLiteral("Scrivere a mario@x.it") << 0 << 11 << 11;
        // The address starts at 7 and its first dot is at 12, so the line ends at 13 and the word
        // before the address stays on it.
        QTest::newRow("address after a word") << QStringLiteral("Email: mario.rossi@x.it") << 0 << 16 << 13;
        // end equals the text length, so nothing is cut, although the line does contain a dot at
        // 21.
        QTest::newRow("last line") << mail << 12 << 24 << 24;
    }

    void addressLineEnd()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, expected);
        QCOMPARE(SectionPdfBuilder::addressLineEnd(text, start, end), expected);
    }

    // In a narrow column the printed address reads in whole parts, each line ending at "@" or ".".
    void narrowColumn_wrapsAddressAtItsMarks()
    {
        const QString mail = QStringLiteral("installazioni.tecniche@sicurezzanord.example.it");
        QStringList columns{QStringLiteral("Email")};
        QStringList record{mail};
        // Eight columns are the most the builder accepts, which squeezes the address column enough
        // to force wrapping.
        for (int c = 1; c < 8; ++c) {
            columns << QStringLiteral("x");
            record << QStringLiteral("x");
        }
        const QString text = pdf_tools::text(build(QStringLiteral("Clienti"), {}, SectionPrintTable(columns, {record})));
        QStringList parts;
        QString joined;
        // The layout text mixes the wrapped address with the other cells, so the address is put
        // together again from whitespace-separated tokens.
        for (const QString &token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            // Skips page header, heading and column titles until a token matches the beginning of
            // the address.
            if (joined.isEmpty() && !mail.startsWith(token))
                continue;
            // The seven filler cells share a text line with part of the address and would
            // otherwise end up inside it.
            if (token == u"x")
                continue;
            parts << token;
            joined += token;
            // Stopping at the full length keeps the page footer out of the comparison.
            if (joined.size() >= mail.size())
                break;
        }
        // Equality shows that wrapping neither lost nor added a character, such as a hyphen at the
        // line end.
        QCOMPARE(joined, mail);
        QVERIFY2(parts.size() > 1, qPrintable(parts.join(u'|'))); // the column is narrower than the address
        // The last part is left out because it ends with the address itself, not at a wrap.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            QVERIFY2(parts[i].endsWith(u'@') || parts[i].endsWith(u'.'), qPrintable(parts.join(u'|')));
    }

    // Characters unsuitable for a file name, together with the blanks around them, shrink to one
    // space, and none is left before the date.
    void jobName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("section") << "Clienti" << "Clienti 2026-05-13.pdf";
        QTest::newRow("separators and reserved marks") << "Clienti / Impianti: \"Nord\"?" << "Clienti Impianti Nord 2026-05-13.pdf";
        QTest::newRow("control characters") << "Elenco\tclienti\n" << "Elenco clienti 2026-05-13.pdf";
        // When the title leaves nothing, the name is the bare date, without a leading space.
        QTest::newRow("nothing left") << " / " << "2026-05-13.pdf";
    }

    void jobName()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(SectionPrintService::jobName(title, QDate(2026, 5, 13)), expected);
    }

    // A record becomes as many printed rows as its longest-cut cell has pieces. firstCells lists
    // the first column of those rows, and recordIndexes the 0-based source record of each.
    void expandRecords_marksContinuations_data()
    {
        QTest::addColumn<QList<QStringList>>("records");
        QTest::addColumn<QStringList>("firstCells");
        QTest::addColumn<QList<int>>("recordIndexes");
        // Cut into 220 + 220 + 60, so it makes three rows of whichever record holds it.
        const QString long500 = repeated(u'z', 500);
        // The original row keeps the cell with its blanks, while the repeated label is trimmed.
        // The indexes 0, 1, 1, 1 are one row for the first record and three for the second.
        QTest::newRow("short first cell repeated with (segue)")
            << QList<QStringList>{{QStringLiteral("A1"), QStringLiteral("ok")}, {QStringLiteral("  Cliente  "), long500}}
            << QStringList{QStringLiteral("A1"), QStringLiteral("  Cliente  "), QStringLiteral("Cliente\n(segue)"),
                           QStringLiteral("Cliente\n(segue)")}
            << QList<int>{0, 1, 1, 1};
        // The label counts records from 1, although the index of the same record is 0.
        QTest::newRow("empty first cell gives the record number")
            << QList<QStringList>{{QString(), long500}}
            << QStringList{QString(), QStringLiteral("Voce 1 (segue)"), QStringLiteral("Voce 1 (segue)")} << QList<int>{0, 0, 0};
        // At 101 characters the cell is too long to repeat as a label, so the record number stands
        // in, here 2 for index 1.
        QTest::newRow("first cell over 100 characters")
            << QList<QStringList>{{QStringLiteral("x"), QStringLiteral("y")}, {repeated(u'c', 101), long500}}
            << QStringList{QStringLiteral("x"), repeated(u'c', 101), QStringLiteral("Voce 2 (segue)"), QStringLiteral("Voce 2 (segue)")}
            << QList<int>{0, 1, 1, 1};
        // 300 characters give pieces of 220 and 80. The second row has to show the remaining text,
        // so the label appears only in the third, where the first cell has nothing left.
        QTest::newRow("first cell cut itself")
            << QList<QStringList>{{repeated(u'd', 300), long500}}
            << QStringList{repeated(u'd', 220), repeated(u'd', 80), QStringLiteral("Voce 1 (segue)")} << QList<int>{0, 0, 0};
    }

    void expandRecords_marksContinuations()
    {
        QFETCH(QList<QStringList>, records);
        QFETCH(QStringList, firstCells);
        QFETCH(QList<int>, recordIndexes);
        const QList<SectionPrintRow> rows = SectionPdfBuilder::expandRecords(records);
        QStringList firsts;
        QList<int> indexes;
        for (const SectionPrintRow &row : rows) {
            // Continuation rows keep the full column count, with a cell even where a column has no
            // more text.
            QCOMPARE(row.cells.size(), records.first().size());
            firsts.append(row.cells.first());
            indexes.append(row.recordIndex);
        }
        QCOMPARE(firsts, firstCells);
        QCOMPARE(indexes, recordIndexes);
    }

    // Covers two steps whose order matters: text that was UTF-8 but decoded as Windows-1252 is
    // repaired first, then typographic signs are replaced by plain ones.
    void pdfSafeText_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The en dash is the bytes E2 80 93, and 80 reads as the euro sign in Windows-1252. Were
        // the euro replaced first, the sequence would no longer be recognised and "EUR" would
        // appear in the middle of it.
        QTest::newRow("mis-decoded en dash before the euro rule") << QStringLiteral("a ") + chars({0xE2, 0x20AC, 0x201C}) + QStringLiteral(" b")
                                                                  << QStringLiteral("a - b");
        QTest::newRow("mis-decoded apostrophe") << QStringLiteral("l") + chars({0xE2, 0x20AC, 0x2122}) + QStringLiteral("impianto")
                                                << QStringLiteral("l'impianto");
        // C3 80 is the UTF-8 form of this letter, so its second half also looks like a euro sign.
        QTest::newRow("mis-decoded capital A grave is not EUR") << chars({0xC3, 0x20AC}) << QStringLiteral("À");
        QTest::newRow("mis-decoded e grave") << QStringLiteral("perch") + chars({0xC3, 0xA8}) << QStringLiteral("perchè");
        QTest::newRow("euro sign") << QStringLiteral("12") + chars({0x20AC}) << QStringLiteral("12EUR");
        QTest::newRow("zero-width space and BOM vanish") << chars({0xFEFF}) + QStringLiteral("ab") + chars({0x200B}) + QStringLiteral("c")
                                                         << QStringLiteral("abc");
        // In order: opening quote, ellipsis, closing quote, no-break space, arrow, check mark,
        // multiplication sign and replacement character. The space in the expected text comes from
        // the no-break space.
        QTest::newRow("typographic signs") << chars({0x201C, 0x2026, 0x201D, 0x00A0, 0x2192, 0x2714, 0x00D7, 0xFFFD})
                                           << QStringLiteral("\"...\" ->OKx?");
        QTest::newRow("accented letters kept") << QStringLiteral("Città è più") << QStringLiteral("Città è più");
    }

    void pdfSafeText()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The leading :: is needed because the test function has the same name and would hide the
        // free function.
        QCOMPARE(::pdfSafeText(input), expected);
    }

    // Column errors and width errors have their own messages. Each width row uses valid columns
    // and no records, so nothing but the widths can be at fault.
    void invalidTables_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<double>>("widths"); // empty: none given
        QTest::addColumn<QString>("message");
        const QString columnsMessage = QStringLiteral("Colonne di stampa non coerenti");
        const QString widthsMessage = QStringLiteral("Larghezze di stampa non valide");
        QTest::newRow("no column") << QStringList{} << QList<QStringList>{} << QList<double>{} << columnsMessage;
        // One more than the eight columns that the orientation test prints successfully.
        QTest::newRow("nine columns") << QStringList(9, QStringLiteral("c")) << QList<QStringList>{} << QList<double>{} << columnsMessage;
        QTest::newRow("a cell too many") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                         << QList<QStringList>{{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}}
                                         << QList<double>{} << columnsMessage;
        QTest::newRow("a zero width") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QList<QStringList>{}
                                      << QList<double>{1, 0} << widthsMessage;
        // A NaN makes every ordered comparison false, so a test for "zero or less" alone would let
        // it through.
        QTest::newRow("a NaN width") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QList<QStringList>{}
                                     << QList<double>{1, std::nan("")} << widthsMessage;
        QTest::newRow("an infinite width") << QStringList{QStringLiteral("a")} << QList<QStringList>{}
                                           << QList<double>{std::numeric_limits<double>::infinity()} << widthsMessage;
        QTest::newRow("widths count differs") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QList<QStringList>{}
                                              << QList<double>{1} << widthsMessage;
    }

    void invalidTables()
    {
        QFETCH(QStringList, columns);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<double>, widths);
        QFETCH(QString, message);
        // Both tables are made outside the try block: constructing a bad one must succeed, and the
        // error has to come from build.
        const SectionPrintTable bad(columns, rows, widths.isEmpty() ? std::nullopt : std::optional<QList<double>>(widths));
        const SectionPrintTable good({QStringLiteral("x")}, {{QStringLiteral("1")}});
        // Alone, and behind a good table: one bad table stops the whole document.
        for (const auto &tables : {QList<SectionPrintTable>{bad}, QList<SectionPrintTable>{good, bad}}) {
            try {
                build(QStringLiteral("Elenco"), {}, std::nullopt, std::nullopt, std::nullopt, tables);
                // Reached when build returns normally, which means that the bad table was
                // accepted.
                QFAIL("no error");
            } catch (const InvalidArgumentException &error) {
                QCOMPARE(error.message(), message);
                // The exception carries the bare message; errorText is what adds the prefix.
                QCOMPARE(errorText(error), QStringLiteral("Invalid argument(s): ") + message);
            }
        }
    }

    // Up to four columns print upright and five or more sideways; the rows sit on both sides of
    // that change and at both ends of the range.
    void orientation_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("1 column portrait") << 1 << false;
        QTest::newRow("4 columns portrait") << 4 << false;
        QTest::newRow("5 columns landscape") << 5 << true;
        QTest::newRow("8 columns landscape") << 8 << true;
    }

    void orientation()
    {
        QFETCH(int, columns);
        QFETCH(bool, landscape);
        QStringList names;
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            names << QStringLiteral("Col%1").arg(c);
            cells << QStringLiteral("v%1").arg(c);
        }
        const QByteArray pdf = build(QStringLiteral("Elenco"), {}, SectionPrintTable(names, {cells}));
        const QStringList size = pdf_tools::pageSize(pdf).split(QStringLiteral(" x "));
        const double width = size.value(0).toDouble();
        const double height = size.value(1).toDouble();
        // Comparing the shorter and the longer side checks for A4 in either orientation, with half
        // a point of tolerance for rounding; the next check then decides the orientation.
        QVERIFY2(std::abs(std::min(width, height) - 595.28) < 0.5 && std::abs(std::max(width, height) - 841.89) < 0.5,
                 qPrintable(pdf_tools::pageSize(pdf)));
        QCOMPARE(width > height, landscape);
    }

    // With neither lines nor a table the builder still makes a complete page, with a count of zero
    // and a message in place of the rows.
    void emptyList_printsHeadingCountAndMessage()
    {
        const QByteArray pdf = build(QStringLiteral("Elenco clienti"), {}, std::nullopt);
        QCOMPARE(pdf_tools::pageCount(pdf), 1);
        const QString text = pdf_tools::text(pdf);
        QVERIFY2(text.contains(QStringLiteral("0 voci | 13/05/2026")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Nessun dato da stampare.")));
        QCOMPARE(text.count(QStringLiteral("Elenco clienti")), 2); // page header title and heading
        QVERIFY(text.contains(QStringLiteral("Impianti Rossi"))); // no profile: the company name argument
        QVERIFY(text.contains(QStringLiteral("Morvane")));
        QVERIFY(text.contains(QStringLiteral("Pagina 1 di 1")));
    }

    // Lines are printed through a table of their own: each gets its number, starting at 1, beside
    // its text, and the heading counts them.
    void lines_printAsNumberedTwoColumnList()
    {
        const QByteArray pdf = build(QStringLiteral("Note"), {QStringLiteral("Prima nota"), QStringLiteral("Seconda nota")}, std::nullopt);
        const QString text = pdf_tools::text(pdf);
        QVERIFY2(text.contains(QStringLiteral("2 voci | 13/05/2026")), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("N\\.?\\s+Dettaglio|Dettaglio"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("1\\s+Prima nota"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("2\\s+Seconda nota"))));
        QVERIFY(pdf_tools::fonts(pdf).contains(QStringLiteral("Roboto")));
        // The line break in the pattern requires the title to end there, so a longer one that
        // merely starts with this word would not pass.
        QVERIFY(pdf_tools::info(pdf).contains(QRegularExpression(QStringLiteral("Title:\\s+Note\n"))));
        // The company name is looked up in the XMP metadata, as a list entry, which the plain
        // pdfinfo call does not print.
        const QString meta = pdf_tools::info(pdf, true);
        QVERIFY2(meta.contains(QStringLiteral("<rdf:li>Impianti Rossi</rdf:li>")), qPrintable(meta));
    }

    void longTable_repeatsHeaderAndNumbersPages()
    {
        QList<QStringList> rows;
        // The code is padded to four digits, C0001 to C0150, so no code is contained in another
        // and the count further down stays exact.
        for (int i = 1; i <= 150; ++i)
            rows.append({QStringLiteral("C%1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("Cliente numero %1").arg(i),
                         QStringLiteral("Via Roma %1, Torino").arg(i)});
        rows[3][2] = repeated(u'w', 500); // one record over three printed rows
        const QByteArray pdf = build(QStringLiteral("Clienti"), {}, SectionPrintTable({QStringLiteral("Codice"), QStringLiteral("Nome"), QStringLiteral("Indirizzo")}, rows));
        const int pages = pdf_tools::pageCount(pdf);
        // Three pages or more give at least one middle page, where a header or page number could
        // go missing unnoticed.
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        QVERIFY(saveScreenshot(pdf_tools::page(pdf, 1, 110), QStringLiteral("section-pdf-table")));
        // pdftotext ends each page with a form feed, so the split leaves an empty last part that
        // has to be skipped before comparing with the page count.
        const QStringList pageTexts = pdf_tools::text(pdf).split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pageTexts.size(), pages);
        for (int p = 0; p < pages; ++p) {
            QVERIFY2(pageTexts[p].contains(QRegularExpression(QStringLiteral("Codice\\s+Nome\\s+Indirizzo"))), qPrintable(pageTexts[p]));
            QVERIFY(pageTexts[p].contains(QStringLiteral("Pagina %1 di %2").arg(p + 1).arg(pages)));
        }
        const QString all = pageTexts.join(QString());
        // The heading counts records, not printed rows: 150, although the cut record brings the
        // rows to 152.
        QVERIFY(all.contains(QStringLiteral("150 voci | 13/05/2026")));
        // The cut record's two continuation rows repeat its short code with "(segue)".
        QCOMPARE(all.count(QStringLiteral("C0004")), 3);
        QCOMPARE(all.count(QStringLiteral("(segue)")), 2);
        // The character after the number matters: without it, looking for client 1 would also
        // succeed on 10 or 100.
        for (int i = 1; i <= 150; ++i)
            QVERIFY2(all.contains(QStringLiteral("Cliente numero %1 ").arg(i)) || all.contains(QStringLiteral("Cliente numero %1\n").arg(i)),
                     qPrintable(QString::number(i)));
    }

    // Both tables are small enough for one page, so the second page comes from the break between
    // tables and not from lack of room.
    void severalTables_eachStartsItsOwnPageAndOrientation()
    {
        const SectionPrintTable narrow({QStringLiteral("A")}, {{QStringLiteral("uno")}}, std::nullopt, QStringLiteral("Nota sotto"), QStringLiteral("Parte uno"));
        const SectionPrintTable wide(QStringList(6, QStringLiteral("B")), {QStringList(6, QStringLiteral("due"))}, std::nullopt, std::nullopt, QStringLiteral("Parte due"));
        // Lines are passed along with the tables to show that the tables take their place and the
        // lines are not printed.
        const QByteArray pdf = build(QStringLiteral("Statistiche"), {QStringLiteral("ignored line")}, std::nullopt, std::nullopt, std::nullopt, QList<SectionPrintTable>{narrow, wide});
        QCOMPARE(pdf_tools::pageCount(pdf), 2);
        const QStringList pages = pdf_tools::text(pdf).split(u'\f', Qt::SkipEmptyParts);
        QVERIFY(pages[0].contains(QStringLiteral("Parte uno")) && pages[0].contains(QStringLiteral("Nota sotto")));
        QVERIFY(pages[1].contains(QStringLiteral("Parte due")) && !pages[1].contains(QStringLiteral("Parte uno")));
        QVERIFY(!pages.join(QString()).contains(QStringLiteral("ignored line")));
        QVERIFY(pages[1].contains(QStringLiteral("Pagina 2 di 2")));
    }

    // The custom text comes first and the application name second, joined by " | " when both are
    // present.
    void footer_data()
    {
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<QString>("printFooter"); // empty: none
        QTest::addColumn<bool>("poweredBy");
        QTest::addColumn<QString>("expected");
        // Without a profile there is no switch to read, so the application name is printed.
        QTest::newRow("no profile") << false << QString() << true << QStringLiteral("Morvane");
        // Both parts are missing, so the footer is an empty string with no separator left over.
        QTest::newRow("switch off, no footer") << true << QString() << false << QString();
        // A footer made of blanks counts as none, so no separator precedes the application name.
        QTest::newRow("blank footer, switch on") << true << QStringLiteral("   ") << true << QStringLiteral("Morvane");
        QTest::newRow("footer and switch on") << true << QStringLiteral("  Iscr. albo 42  ") << true << QStringLiteral("Iscr. albo 42 | Morvane");
        QTest::newRow("footer, switch off") << true << QStringLiteral("Iscr. albo 42") << false << QStringLiteral("Iscr. albo 42");
    }

    void footer()
    {
        QFETCH(bool, withProfile);
        QFETCH(QString, printFooter);
        QFETCH(bool, poweredBy);
        QFETCH(QString, expected);
        // An empty string in the row stands for an unset footer, while the three blanks of the
        // third row are passed on as they are.
        const std::optional<CompanyProfile> chosen =
            withProfile ? std::optional(profile(printFooter.isEmpty() ? std::nullopt : std::optional(printFooter), poweredBy)) : std::nullopt;
        QCOMPARE(SectionPdfBuilder::footerText(chosen), expected);
        const QString text = pdf_tools::text(build(QStringLiteral("Elenco"), {}, std::nullopt, chosen));
        // Checked in both directions: with the switch off, the application name must not appear
        // anywhere in the document's text.
        QCOMPARE(text.contains(QStringLiteral("Morvane")), expected.contains(QStringLiteral("Morvane")));
        if (!expected.isEmpty())
            QVERIFY2(text.contains(expected), qPrintable(text));
    }

    void letterhead_showsProfileLines()
    {
        const QString text = pdf_tools::text(build(QStringLiteral("Elenco"), {}, std::nullopt, profile(std::nullopt, true)));
        QVERIFY2(text.contains(QStringLiteral("Sicur Nord S.r.l.")), qPrintable(text));
        // The legal name from the profile replaces the company name argument, which must not be
        // printed beside it.
        QVERIFY(!text.contains(QStringLiteral("Impianti Rossi")));
        QVERIFY(text.contains(QStringLiteral("P.IVA 01234567890")));
        QVERIFY(text.contains(QStringLiteral("Torino")));
        QVERIFY(text.contains(QStringLiteral("011 555 0101")));
    }

    // Both image formats must be drawn, while bytes that cannot be decoded leave the logo out and
    // still give a valid document.
    void logo_drawnForRasterAndSvg_skippedWhenUnreadable_data()
    {
        QTest::addColumn<QByteArray>("logo");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("PNG") << logo_files::png(QColor(0xd0, 0, 0), 200, 100) << true;
        QTest::newRow("SVG") << svg() << true;
        QTest::newRow("unreadable bytes") << QByteArrayLiteral("not an image") << false;
    }

    void logo_drawnForRasterAndSvg_skippedWhenUnreadable()
    {
        QFETCH(QByteArray, logo);
        QFETCH(bool, drawn);
        const QByteArray pdf = build(QStringLiteral("Elenco"), {}, std::nullopt, profile(std::nullopt, true), logo);
        // At 72 dpi one pixel is one PDF point, so positions in the layout can be used directly as
        // pixel coordinates.
        const QImage page = pdf_tools::page(pdf, 1, 72);
        QVERIFY(!page.isNull());
        // 500 of the 2640 sampled pixels is well above stray colour, yet leaves room for a logo
        // that fills just part of its box.
        QCOMPARE(redPixelsInLogoBox(page) > 500, drawn);
        // The row name becomes part of the file name, with hyphens for blanks: "unreadable bytes"
        // is saved as section-pdf-unreadable-bytes.
        QVERIFY(saveScreenshot(pdf_tools::page(pdf, 1, 110),
                               QStringLiteral("section-pdf-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'))));
    }

    // The fonts are already loaded at this point, so the expected failure also shows that a change
    // of directory makes load look at the files again.
    void fonts_missingAssetsFail()
    {
        QTemporaryDir empty;
        PrintFonts::setDataDirectory(empty.path());
        bool failed = false;
        try {
            awaitTask(PrintFonts::load());
        } catch (const AppException &error) {
            // The message has to name the missing file; any other wording leaves failed at false.
            failed = error.message().contains(QStringLiteral("roboto-regular.ttf"));
        }
        // Restored before the check, because a failing QVERIFY returns at once and would leave the
        // empty directory set for whatever runs next.
        PrintFonts::setDataDirectory(qEnvironmentVariable("MORVANE_DATA_DIR"));
        QVERIFY(failed);
        // A second load must succeed after the failed one, so the error is not remembered.
        QCOMPARE(awaitTask(PrintFonts::load()).baseFamily, m_theme.baseFamily);
    }
};

MORVANE_TEST_MAIN(SectionPrintTest)
#include "section_print_test.moc"
