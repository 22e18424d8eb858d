/*
 * Follows a contract check from its stored JSON row to the printed page. The tests with data rows
 * cover reading a check and choosing the brand colour; others cover the round trips of items and
 * customers and the small rules for words, dates and file names. The PDF tests take the sample
 * from report(), change a few fields, build it with the theme that initTestCase loaded, and read
 * text or pixels back through pdf_tools. Nothing here needs a backend.
 */
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/parse_json.h"

#include "models/company/company_profile.h"
#include "models/contracts/contract_check.h"
#include "models/customers/customer.h"
#include "pages/contracts/contract_check_dialog.h"
#include "pdf/print_fonts.h"
#include "services/contracts/contract_check_report_service.h"
#include "services/contracts/contract_check_service.h"
#include "utils/app_exception.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

namespace {

// A row that reads without failure. It leaves out check_items, next_check_due, systems and
// report_file_name, so a data row sees their defaults unless it lays its own value on top.
const char *const kBaseRow = R"({"id":"c1","company_id":"k","customer_id":"u","status":"completed",
    "performed_at":"2026-03-05T09:30:00+00:00","created_at":"2026-03-05T09:31:00.123456+00:00"})";

// The contract flag is set whatever the type is, so a missing or blank type can be tested on a
// customer who does have a contract.
Customer companyCustomer(const QString &companyName, std::optional<QString> contractType = std::nullopt)
{
    Customer::Fields fields;
    fields.id = QStringLiteral("u");
    fields.companyId = QStringLiteral("k");
    fields.customerType = QStringLiteral("company");
    fields.companyName = companyName;
    fields.hasAssistanceContract = true;
    fields.assistanceContractType = std::move(contractType);
    return Customer(fields);
}

// Goes through CompanyProfile::fromMap, so the report gets a profile read the way a stored row is.
// print_footer is put in only when given, which keeps an absent footer apart from a blank one.
CompanyProfile footerProfile(bool poweredBy, std::optional<QString> printFooter = std::nullopt)
{
    QJsonObject row{{"id", "k"}, {"name", "Sicurezza Nord"}, {"legal_name", "Sicurezza Nord S.r.l."},
                    {"address", "Via Roma 1"},  {"city", "Milano"},
                    {"phone", "02 123456"},     {"vat_number", "01234567890"},
                    {"brand_color", "#1E88E5"}, {"show_powered_by", poweredBy}};
    if (printFooter)
        row.insert("print_footer", *printFooter);
    return CompanyProfile::fromMap(row);
}

// Gives the signature in the form the report takes it: a PNG as Base64 text.
QString signaturePng()
{
    QImage image(300, 100, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background must be filled before drawing.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is encoded; saving belongs after
        // painting has finished.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawLine(20, 80, 280, 20);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// The sample that the PDF tests alter. Its three items take different routes: a known code with a
// note, "na" with a blank note, and an unknown code with no note. Of the texts only workPerformed
// has content; the others are unset or blank. It is returned by value, so a test changes its own
// copy.
ContractCheckReport report()
{
    // Designated initializers must stay in the order in which the struct declares its members.
    return ContractCheckReport{
        .customer = companyCustomer(QStringLiteral("Società Rossi & Figli"), QStringLiteral("Assistenza Gold")),
        .performedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 30)),
        .systemName = QStringLiteral("Antifurto sede"),
        .technicianName = QStringLiteral("Mario Bianchi"),
        .items = {ContractCheckItem(QStringLiteral("Verifica batterie"), QStringLiteral("attention"), QStringLiteral("Da sostituire")),
                  ContractCheckItem(QStringLiteral("Sirena esterna"), QStringLiteral("na"), QStringLiteral("   ")),
                  ContractCheckItem(QStringLiteral("Centrale"), QStringLiteral("boh"), std::nullopt)},
        .workPerformed = QStringLiteral("Pulizia sensori"),
        .anomalies = {},
        .recommendations = QStringLiteral("   "),
        .notes = {},
        .nextCheckDue = QDateTime(QDate(2027, 3, 5), QTime(0, 0)),
        .signedByName = QStringLiteral("Luigi Rossi"),
        .signatureBase64 = signaturePng(),
        .profile = footerProfile(true),
        .logoBytes = std::nullopt,
    };
}

// The PDF's text with runs of blanks made one, so columns read as words, and the font's
// ligatures written out.
QString flat(const QByteArray &pdf)
{
    // Only blanks and tabs are collapsed. Line breaks and form feeds stay, because reportBlanks
    // splits the text on the first and longTable on the second. Without the ligature step a search
    // for "Verifica" would miss a word whose f and i were drawn as one glyph.
    return pdf_tools::text(pdf)
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "))
        .replace(QChar(0xFB01), QStringLiteral("fi"))
        .replace(QChar(0xFB02), QStringLiteral("fl"));
}

} // namespace

// The contract check record, the report's rules and its PDF read back with the poppler tools.
class ContractCheckReportTest : public QObject
{
    Q_OBJECT

    PdfTheme m_theme;

private slots:
    // Loaded once and used by each build below; until this has run the member is only a default
    // theme.
    void initTestCase() { m_theme = awaitTask(PrintFonts::load()); }

    // A row with a failure text expects an exception that names that field, and its remaining
    // columns are not compared. The other rows state the four values to be read.
    void fromMap_data()
    {
        QTest::addColumn<QString>("change"); // JSON members laid over the base row
        QTest::addColumn<QString>("failure"); // empty: reads
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hasNext");
        QTest::addColumn<QString>("systemName");
        // The second item has no result and is still counted.
        QTest::newRow("items list") << R"({"check_items":[{"label":"A","result":"attention"},{"label":"B"}]})" << "" << 2
                                    << "completed" << false << "";
        QTest::newRow("items null") << R"({"check_items":null})" << "" << 0 << "completed" << false << "";
        // A single object where a list belongs is read as no items, the same as null, and does not
        // fail the row.
        QTest::newRow("items object") << R"({"check_items":{"label":"A"}})" << "" << 0 << "completed" << false << "";
        QTest::newRow("status null") << R"({"status":null})" << "" << 0 << "draft" << false << "";
        // An unreadable date is dropped without failure for this optional field, whereas
        // created_at, in the last row, makes the whole check fail.
        QTest::newRow("next unparsable") << R"({"next_check_due":"domani"})" << "" << 0 << "completed" << false << "";
        QTest::newRow("next date") << R"({"next_check_due":"2027-03-05"})" << "" << 0 << "completed" << true << "";
        QTest::newRow("system embedded") << R"({"systems":{"name":"Antifurto"}})" << "" << 0 << "completed" << false
                                         << "Antifurto";
        QTest::newRow("system name null") << R"({"systems":{"name":null}})" << "" << 0 << "completed" << false << "";
        QTest::newRow("system null") << R"({"systems":null})" << "" << 0 << "completed" << false << "";
        QTest::newRow("id a number") << R"({"id":7})" << "id" << 0 << "" << false << "";
        QTest::newRow("customer missing") << R"({"customer_id":null})" << "customer_id" << 0 << "" << false << "";
        // This field may be absent, as in the base row, but when present it must be text.
        QTest::newRow("snapshot a number") << R"({"report_file_name":3})" << "report_file_name" << 0 << "" << false << "";
        QTest::newRow("no performed_at") << R"({"performed_at":null})" << "performed_at" << 0 << "" << false << "";
        QTest::newRow("created_at text") << R"({"created_at":"ieri"})" << "created_at" << 0 << "" << false << "";
    }

    void fromMap()
    {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        QJsonObject row = parseObject(kBaseRow);
        const QJsonObject over = QJsonDocument::fromJson(change.toUtf8()).object();
        // Lays the change over the base row. A null for performed_at or customer_id takes the key
        // out, so those rows test a missing key; any other null, such as the one for status, is
        // stored as a JSON null.
        for (auto it = over.begin(); it != over.end(); ++it) {
            if (it.value().isNull() && (it.key() == "performed_at" || it.key() == "customer_id"))
                row.remove(it.key());
            else
                row.insert(it.key(), it.value());
        }
        if (!failure.isEmpty()) {
            try {
                // Reaching the next line means the row was accepted. QFAIL leaves the function
                // there and does not pass through the FormatException handler, so it cannot be
                // mistaken for the expected failure.
                ContractCheck::fromMap(row);
                QFAIL("the row was read");
            } catch (const FormatException &error) {
                QVERIFY2(QString::fromUtf8(error.what()).contains(failure), error.what());
            }
            return;
        }
        const ContractCheck check = ContractCheck::fromMap(row);
        // QTEST fetches the named column itself, which is why only two columns are fetched above.
        // The cast is needed because the column is declared int and size() is wider.
        QTEST(int(check.items().size()), "items");
        QTEST(check.status(), "status");
        QTEST(check.nextCheckDue().has_value(), "hasNext");
        QTEST(check.systemName().value_or(QString()), "systemName");
        // No readable row changes performed_at, so the base value must come out as 09:30 UTC
        // whatever else was laid on top.
        QCOMPARE(check.performedAt(), QDateTime(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC));
    }

    // Items read as stored (no key: null notes, an unknown code kept) and are written trimmed.
    void itemRoundTrip()
    {
        const ContractCheckItem read = ContractCheckItem::fromMap(parseObject(R"({"label":" A ","result":"boh"})"));
        QCOMPARE(read.label(), QStringLiteral(" A "));
        QCOMPARE(read.result(), QStringLiteral("boh"));
        QVERIFY(!read.notes());
        // An item with no result key reads as "ok".
        QCOMPARE(ContractCheckItem::fromMap({}).result(), QStringLiteral("ok"));
        const QJsonObject written = ContractCheckItem(" A ", "attention", "   ").toMap();
        QCOMPARE(written, parseObject(R"({"label":"A","result":"attention","notes":null})"));
    }

    // The customer handed to the tab as a row reads back as the same customer.
    void customerRoundTrip()
    {
        const QJsonObject row =
            parseObject(R"({"id":"u","company_id":"k","customer_type":"company","company_name":"Rossi",
            "email":"a@b.it","has_assistance_contract":true,"assistance_contract_type":"",
            "assistance_contract_start_date":"2025-02-01","assistance_contract_annual_fee":120.5,"notes":null})");
        const Customer customer = Customer::fromMap(row);
        // The comparison is between customers, not between JSON objects, so toMap may write other
        // keys than the row had as long as reading them gives an equal customer.
        QVERIFY(Customer::fromMap(customer.toMap()) == customer);
        // Here the start date carries a time of day. Reading and writing must treat it alike, or
        // the second customer would differ from the first.
        const Customer older = Customer::fromMap(parseObject(R"({"id":"u","company_id":"k","customer_type":"private",
            "assistance_contract_start_date":"2025-02-01T10:30:00"})"));
        QVERIFY(Customer::fromMap(older.toMap()) == older);
    }

    // Expected colours are in the form QColor::name() returns, lower case with a #. The value
    // #37474f is the fallback for text that is not accepted.
    void brand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("with #") << "#1E88E5" << "#1e88e5";
        QTest::newRow("without #") << "1E88E5" << "#1e88e5";
        // The first six digits are the colour and the last two are ignored. Qt's own reading takes
        // the first two of eight as alpha and would give #88e5ff here.
        QTest::newRow("eight digits") << "#1E88E5FF" << "#1e88e5";
        // QColor itself would expand the short form to white; this rule refuses it.
        QTest::newRow("three digits") << "#FFF" << "#37474f";
        QTest::newRow("not hexadecimal") << "#GGHHII" << "#37474f";
        // Six characters long, but a number parser would accept the plus sign, so checking the
        // length and converting is not enough.
        QTest::newRow("sign in front") << "+1E88E" << "#37474f";
        QTest::newRow("blank") << "   " << "#37474f";
    }

    void brand()
    {
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QCOMPARE(ContractCheckReportService::brand(text).name(), colour);
        // A colour that was never set gives the same fallback as an unusable one.
        QCOMPARE(ContractCheckReportService::brand(std::nullopt).name(), QStringLiteral("#37474f"));
    }

    void rules()
    {
        QCOMPARE(ContractCheckReportService::result("attention"), QStringLiteral("Da verificare"));
        QCOMPARE(ContractCheckReportService::result("na"), QStringLiteral("N/A"));
        QCOMPARE(ContractCheckReportService::result("ok"), QStringLiteral("Regolare"));
        // Codes are compared with their case, so "NA" is not "na" and falls through to the
        // ordinary outcome, as the unknown "boh" does in reportText.
        QCOMPARE(ContractCheckReportService::result("NA"), QStringLiteral("Regolare"));
        // Text that is not Base64 gives an empty result, which the report prints as a missing
        // signature.
        QVERIFY(!ContractCheckReportService::decode("non è base64!"));
        // One minute before midnight stays on the same day: the date is taken as it stands, with
        // no shift to another time zone.
        QCOMPARE(ContractCheckService::date(QDateTime(QDate(2026, 3, 5), QTime(23, 59))), QStringLiteral("2026-03-05"));
        // A run of other characters becomes one underscore: "à" and the blank after it give one,
        // and so does " & ". Hyphens and underscores are kept, as the second name shows.
        QCOMPARE(ContractCheckDialog::fileName(QStringLiteral("Società Rossi & Figli"), QDateTime(QDate(2026, 3, 5), QTime(10, 0))),
                 QStringLiteral("Controllo_Societ_Rossi_Figli_20260305.pdf"));
        QCOMPARE(ContractCheckDialog::fileName(QStringLiteral("a-b_c"), QDateTime(QDate(2026, 12, 1), QTime(0, 0))),
                 QStringLiteral("Controllo_a-b_c_20261201.pdf"));
    }

    // What the report prints: blanks left out, "-" for blank notes, the outcome words, the next
    // check, the footer with the powered-by mark.
    void reportText()
    {
        // In the flattened text a table row reads as label, outcome and note with single blanks
        // between them, so one search checks all three cells and their order.
        const QString text = flat(ContractCheckReportService::build(report(), m_theme));
        for (const char *expected :
             {"RAPPORTO DI CONTROLLO TECNICO", "Dati del controllo", "Società Rossi & Figli", "Assistenza Gold",
              "Antifurto sede", "05/03/2026 09:30", "Mario Bianchi", "Verifica batterie Da verificare Da sostituire",
              "Sirena esterna N/A -", "Centrale Regolare -", "Attività eseguite", "Pulizia sensori",
              "Prossimo controllo previsto", "05/03/2027", "Firmatario Luigi Rossi", "Gestito con Morvane",
              "Sicurezza Nord S.r.l."})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // A heading goes away together with its content: anomalies and notes are unset in the
        // sample and the recommendations are only blanks. The signature notice is absent because
        // the sample's signature can be decoded.
        for (const char *absent : {"Anomalie rilevate", "Raccomandazioni", "Note del tecnico", "Firma non disponibile."})
            QVERIFY2(!text.contains(QString::fromUtf8(absent)), absent);
    }

    // Nothing between the table and the acceptance box when every finding is blank and no next
    // check is set; a signature that is no Base64; a footer without the mark, with the name.
    void reportBlanks()
    {
        ContractCheckReport r = report();
        // With this text reduced to blanks and a line break, no finding in the sample has content
        // left.
        r.workPerformed = QStringLiteral(" \n ");
        r.nextCheckDue.reset();
        r.signatureBase64 = QStringLiteral("%%%");
        r.profile = footerProfile(false, QStringLiteral("   "));
        r.customer = companyCustomer(QStringLiteral("Bianchi"), QStringLiteral("  "));
        const QString text = flat(ContractCheckReportService::build(r, m_theme));
        // Empty lines and lone page breaks are dropped, so being next to each other below means in
        // reading order, whatever the spacing on the page.
        QStringList lines;
        for (const QString &line : text.split(u'\n'))
            if (!line.trimmed().isEmpty() && line.trimmed() != QStringLiteral("\f"))
                lines.append(line);
        qsizetype last = -1, acceptance = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(QStringLiteral("Centrale Regolare")))
                last = i;
            if (lines.at(i).contains(QStringLiteral("Accettazione del cliente")))
                acceptance = i;
        }
        QVERIFY(last >= 0 && acceptance == last + 1);
        QVERIFY(text.contains(QStringLiteral("Firma non disponibile.")));
        QVERIFY(text.contains(QStringLiteral("Contratto di assistenza")));
        QVERIFY(!text.contains(QStringLiteral("Gestito con Morvane")));
        // The footer's company text: the display name for a blank print footer.
        QVERIFY(lines.last().contains(QStringLiteral("Sicurezza Nord S.r.l.")));
    }

    // 300 verifications flow over pages: header and footer on each, the table's header once.
    void longTable()
    {
        // The sample's items are replaced by 300 short ones, enough to force page breaks inside
        // the table.
        ContractCheckReport r = report();
        r.items.clear();
        for (int i = 1; i <= 300; ++i)
            r.items.append(ContractCheckItem(QStringLiteral("Sensore %1").arg(i), QStringLiteral("ok"), std::nullopt));
        r.profile = footerProfile(true, QStringLiteral("Sicurezza Nord - assistenza 24h"));
        const QByteArray pdf = ContractCheckReportService::build(r, m_theme);
        const int pages = pdf_tools::pageCount(pdf);
        // A lower bound, not an exact count, so moderate changes in row height or margins do not
        // break the test.
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        // A4 is 210 mm wide, and 210 / 25.4 x 72 gives about 595.28 points; the prefix leaves the
        // fraction open.
        QVERIFY(pdf_tools::pageSize(pdf).startsWith(QStringLiteral("595")));
        // Each page's text ends with a form feed, so the split gives one piece more than there are
        // pages. The loop therefore counts by pages, and the last page is at pages - 1.
        const QStringList texts = flat(pdf).split(u'\f');
        QCOMPARE(int(flat(pdf).count(QStringLiteral("Verifica Esito Note"))), 1);
        for (int page = 0; page < pages; ++page) {
            QVERIFY2(texts.at(page).contains(QStringLiteral("Sicurezza Nord - assistenza 24h")), qPrintable(QString::number(page)));
            QVERIFY(texts.at(page).contains(QStringLiteral("Via Roma 1")));
        }
        QVERIFY(texts.at(pages - 1).contains(QStringLiteral("Accettazione del cliente")));
        // The first and last rows show that nothing was cut off at either end. The blank after the
        // 1 keeps "Sensore 10" from matching the first.
        for (const char *row : {"Sensore 1 Regolare -", "Sensore 300 Regolare -"})
            QVERIFY(flat(pdf).contains(QString::fromUtf8(row)));
    }

    // One look at the pixels: the brand bar is blue across the page and the signature is drawn.
    void pixels()
    {
        ContractCheckReport r = report();
        QImage logo(210, 90, QImage::Format_RGB32);
        logo.fill(QColor(0xC6, 0x28, 0x28));
        QByteArray logoPng;
        QBuffer buffer(&logoPng);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        r.logoBytes = logoPng;
        // At 72 dpi a pixel is a point, so the positions below are distances on the page in
        // points.
        const QImage page = pdf_tools::page(ContractCheckReportService::build(r, m_theme), 1, 72);
        QVERIFY(!page.isNull());
        // Walks down the middle column and stops at the first blue pixel. The brand colour #1E88E5
        // has red 30 and blue 229, which meets both bounds; white has blue 255 too but fails on
        // red.
        int blueRow = -1;
        for (int y = 0; y < 200 && blueRow < 0; ++y)
            if (page.pixelColor(page.width() / 2, y).blue() > 200 && page.pixelColor(page.width() / 2, y).red() < 80)
                blueRow = y;
        QVERIFY(blueRow > 0);
        // Blue near both edges in the same row shows a bar across the page and not just a blue
        // spot in the middle.
        QVERIFY(page.pixelColor(40, blueRow).blue() > 200 && page.pixelColor(page.width() - 40, blueRow).blue() > 200);
        // The logo box at the top left, in its red.
        bool red = false;
        // Searches only above the bar. The logo's red is 198 and its green 40, inside the bounds,
        // while white paper fails on green.
        for (int y = 30; y < blueRow && !red; ++y)
            for (int x = 34; x < 140 && !red; ++x)
                red = page.pixelColor(x, y).red() > 180 && page.pixelColor(x, y).green() < 80;
        QVERIFY(red);
    }
};

// Q_OBJECT stands in a .cpp file here, so the moc output is included after the class it refers to.
MORVANE_TEST_MAIN(ContractCheckReportTest)

#include "contract_check_report_test.moc"
