/*
 * Builds the intervention report as a PDF, reads its text back and looks for the labels and
 * amounts a reader should find, or should not. Each test starts from reportedIntervention(),
 * passes it to InterventionPdfBuilder::buildPdf() with a company, a profile and a technician, and
 * searches the text that pdf_tools extracts. The fonts are the one thing the tests share: they are
 * loaded once before the first test and used by every build. Layout is checked through the page on
 * which a text lands.
 */
#include "models/company/company.h"
#include "models/company/company_profile.h"
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_time.h"
#include "pdf/intervention_pdf_builder.h"
#include "pdf/print_fonts.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/parse_json.h"
#include "utils/app_exception.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace {

// Has the id that reportedIntervention() gives as company_id, so the company and the record belong
// together.
const Company kReportCompany(QStringLiteral("c-1"), QStringLiteral("Sicur Nord"), QStringLiteral("owner"));

// Only the powered-by flag varies between tests; the rest of the letterhead stays fixed.
CompanyProfile brandedProfile(bool poweredBy)
{
    CompanyProfile::Fields fields;
    fields.name = QStringLiteral("Sicur Nord");
    fields.city = QStringLiteral("Torino");
    fields.printFooter = QStringLiteral("Sicur Nord S.r.l. - P.IVA 01234567890");
    fields.showPoweredBy = poweredBy;
    return CompanyProfile(fields);
}

// A row with a customer and a system, no plan, no start or end; each case adds what it is about.
Intervention reportedIntervention(const QJsonObject &changes = {})
{
    // Neither show_costs nor under_warranty is set, and the cost table is still expected in
    // costVariants(), so their defaults are part of what the tests cover. No hours or times are
    // given either, which makes the duration 0.00.
    QJsonObject row{
        {"id", "i-1"},
        {"company_id", "c-1"},
        {"customer_id", "k-1"},
        {"status", "in_progress"},
        {"request_received_at", "2025-03-04T08:30:00.000Z"},
        {"description", "La sirena esterna non suona."},
        {"call_cost", 50},
        {"material_cost", 20},
        {"hourly_rate", 40},
        {"vat_rate", 22},
        {"customers", QJsonObject{{"customer_type", "private"}, {"first_name", "Anna"}, {"last_name", "Rossi"}}},
        {"systems", QJsonObject{{"name", "Allarme casa"}, {"address", "Via Roma 1"}, {"postal_code", ""},
                                {"city", "Torino"}, {"province", "TO"}}},
    };
    // A change replaces the whole value under its key: passing "customers" drops the embedded
    // customer above, it does not merge into it.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    return Intervention::fromMap(row);
}

// A real PNG in Base64, so the report has an image to decode and place. Being blank, it adds no
// text that could upset the searches.
QString blankSignaturePng()
{
    QImage image(240, 80, QImage::Format_RGB32);
    // A new QImage of this format starts with undefined pixels, so it has to be filled before it
    // is saved.
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The page text with every run of spaces made one, so a row reads "Durata 0.00 ore", and the
// fonts' ligatures written out.
QString simplified(const QString &text)
{
    // Spaces and tabs only: line ends and form feeds must survive, because some tests match whole
    // lines or split the text into pages.
    static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));
    // Works on a copy of the text. Without the last two steps a word such as "verificato", drawn
    // with the "fi" ligature, would not be found.
    return QString(text)
        .replace(spaces, QStringLiteral(" "))
        .replace(QChar(0xFB01), QStringLiteral("fi"))
        .replace(QChar(0xFB02), QStringLiteral("fl"));
}

} // namespace

// The intervention report read back with poppler: rows, fallbacks, the cost variants, the
// signature, the closing line and the page count.
class InterventionReportTest : public QObject
{
    Q_OBJECT

private:
    // Filled by initTestCase() and only read afterwards; a test that built a report before that
    // would get a theme without the loaded fonts.
    PdfTheme m_theme;

    // The short way for tests that need nothing but the text. The technician's name is a separate
    // argument, not taken from the record.
    QString text(const Intervention &record, bool poweredBy = true, const QString &technician = QStringLiteral("Luca Bianchi"))
    {
        const QByteArray pdf = InterventionPdfBuilder::buildPdf(kReportCompany, record, std::nullopt,
                                                                brandedProfile(poweredBy), technician, m_theme);
        return simplified(pdf_tools::text(pdf));
    }

private slots:
    // Qt Test runs this slot before the tests, and skips them all if it fails.
    void initTestCase()
    {
        // Loading the fonts reports trouble by throwing. Caught here, it becomes a failure with
        // its own message instead of an exception leaving the slot.
        try {
            m_theme = awaitTask(PrintFonts::load());
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // The barest report: what the row lacks must show as "-", 0.00 or a sentence, and must not
    // leave a label out.
    void dataRowsWithFallbacks()
    {
        const QByteArray pdf = InterventionPdfBuilder::buildPdf(kReportCompany, reportedIntervention(), std::nullopt,
                                                                brandedProfile(true), "Non assegnato", m_theme);
        const QStringList size = pdf_tools::pageSize(pdf).split(QStringLiteral(" x "));
        // A4 is 210 x 297 mm, or 595.28 x 841.89 points; half a point of slack allows for
        // rounding. value() gives an empty text when a part is missing, which converts to 0 and
        // fails the check without reading past the list.
        QVERIFY2(std::abs(size.value(0).toDouble() - 595.28) < 0.5 && std::abs(size.value(1).toDouble() - 841.89) < 0.5,
                 qPrintable(pdf_tools::pageSize(pdf)));
        QCOMPARE(pdf_tools::pageCount(pdf), 1);
        const QString page = simplified(pdf_tools::text(pdf));
        // The address parts are joined by " - " on paper, while the record itself joins them with
        // a bullet. The request time goes through the same helper as the report, so the expected
        // text follows the machine's zone.
        for (const QString &expected :
             {QStringLiteral("Rapporto intervento"), QStringLiteral("RAPPORTO DI INTERVENTO TECNICO"),
              QStringLiteral("Cliente Anna Rossi"), QStringLiteral("Impianto Allarme casa"),
              QStringLiteral("Ubicazione Via Roma 1 - Torino - TO"), QStringLiteral("Tecnico Non assegnato"),
              QStringLiteral("Richiesta ricevuta ")
                  + intervention_time::date(reportedIntervention().requestReceivedAt()),
              QStringLiteral("Programmato -"), QStringLiteral("Inizio effettivo -"), QStringLiteral("Fine effettiva -"),
              QStringLiteral("Durata 0.00 ore"), QStringLiteral("La sirena esterna non suona."),
              QStringLiteral("Lavoro svolto"), QStringLiteral("Firmatario -"), QStringLiteral("Firma non acquisita."),
              QStringLiteral("Gestito con Morvane - Importi espressi in euro."), QStringLiteral("Pagina 1 di 1")})
            QVERIFY2(page.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + page));
        // The work not yet described reads "-".
        QVERIFY(page.contains(QRegularExpression(QStringLiteral("Lavoro svolto\\s*\\n\\s*-\\s*\\n"))));
        // No verification line before the office validated; optional sections left out when blank.
        QVERIFY(!page.contains(QStringLiteral("Rapporto verificato")));
        QVERIFY(!page.contains(QStringLiteral("Materiali utilizzati")));
        QVERIFY(!page.contains(QStringLiteral("Esito")));
    }

    void costVariants_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");

        // 1.5 hours x 40 = 60 of labour; with 50 and 20 the taxable is 130, 22% of it 28.60, the
        // total 158.60. The section is then titled "Costi", so the other title must be absent.
        QTest::newRow("costs shown") << parseObject(R"({"worked_hours": 1.5})")
                                     << QStringList{"Costi",
                                                    "Diritto di chiamata EUR 50.00",
                                                    "Materiale EUR 20.00",
                                                    "Costo orario EUR 40.00",
                                                    "Ore conteggiate 1.50",
                                                    "Manodopera EUR 60.00",
                                                    "Imponibile EUR 130.00",
                                                    "IVA 22% EUR 28.60",
                                                    "Totale EUR 158.60",
                                                    "Durata 1.50 ore"}
                                     << QStringList{"Condizioni economiche"};
        // Only the label loses its decimals. The amount uses the full rate: 130 x 4.2% = 5.46,
        // where 4% would give 5.20.
        QTest::newRow("fractional VAT without decimals") << parseObject(R"({"worked_hours": 1.5, "vat_rate": 4.2})")
                                                         << QStringList{"IVA 4% EUR 5.46"} << QStringList{"IVA 4.2"};
        // Warranty wins over show_costs: one sentence takes the place of the table, with no charge
        // or total left on the page.
        QTest::newRow("warranty, whatever show costs says")
            << parseObject(R"({"under_warranty": true, "show_costs": true})")
            << QStringList{"Condizioni economiche", "Intervento in garanzia - nessun costo addebitato."}
            << QStringList{"Diritto di chiamata", "Imponibile", "Totale"};
        // Has a sentence of its own, so a reader can tell hidden costs from work under warranty.
        QTest::newRow("costs hidden") << parseObject(R"({"show_costs": false})")
                                      << QStringList{"Condizioni economiche", "Costi non esposti sul rapportino."}
                                      << QStringList{"Diritto di chiamata", "Totale"};
    }

    void costVariants()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        const QString page = text(reportedIntervention(changes));
        // On failure the message carries the missing text and the whole page, since the page
        // cannot be seen from the test log.
        for (const QString &expected : shown)
            QVERIFY2(page.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + page));
        for (const QString &unexpected : absent)
            QVERIFY2(!page.contains(unexpected), qPrintable(unexpected));
    }

    // Wherever the request's length brings the cost table to the end of a page, the table moves
    // whole: its totals never stand alone at the top of the next page.
    void costTableKeptWithItsTotals()
    {
        // Each label at the start of a line ("Costi" alone on its line: the table's title).
        const QStringList labels{QStringLiteral("Costi\\s*$"), QStringLiteral("Diritto di chiamata"),
                                 QStringLiteral("Manodopera"), QStringLiteral("Imponibile"),
                                 QStringLiteral("IVA 22%"), QStringLiteral("Totale EUR")};
        // Guards the test itself. If no length brought the table to the page end, each check in
        // the loop would pass without having tried the move.
        bool movedToTheNextPage = false;
        // Fourteen reports, from 6 to 32 request lines. Each step pushes the table a little lower,
        // so that one of them meets the page end.
        for (int lines = 6; lines <= 32; lines += 2) {
            QStringList description;
            for (int line = 1; line <= lines; ++line)
                description.append(QStringLiteral("Riga %1 della richiesta").arg(line));
            const QByteArray pdf = InterventionPdfBuilder::buildPdf(
                kReportCompany,
                reportedIntervention(QJsonObject{{"description", description.join(u'\n')}, {"worked_hours", 1}}),
                std::nullopt, brandedProfile(true), "Luca", m_theme);
            // The extracted text has a form feed between pages, so index 0 is the first page.
            const QStringList pages = simplified(pdf_tools::text(pdf)).split(u'\f');
            // Gives the index of the first page with the label at the start of a line, or -1 if
            // there is none. The multiline option makes "^" and "$" match at each line and not
            // just at the ends of the page.
            const auto pageOf = [&pages](const QString &label) {
                const QRegularExpression line(QStringLiteral("^\\s*") + label, QRegularExpression::MultilineOption);
                for (int page = 0; page < pages.size(); ++page)
                    if (pages.at(page).contains(line))
                        return page;
                return -1;
            };
            const int tablePage = pageOf(labels.first());
            // Checked before the comparison below: if the title were missing, -1 would equal the
            // -1 of any other missing label and the check would pass.
            QVERIFY2(tablePage >= 0, qPrintable(QString::number(lines)));
            for (const QString &label : labels)
                QVERIFY2(pageOf(label) == tablePage,
                         qPrintable(QStringLiteral("%1 lines: \"%2\" on page %3, the table's title on page %4")
                                        .arg(lines)
                                        .arg(label)
                                        .arg(pageOf(label) + 1)
                                        .arg(tablePage + 1)));
            // Counts only a break right before the table: the table on the second page while
            // "Lavoro svolto" is still on the first. A request long enough to push both over would
            // prove nothing.
            movedToTheNextPage = movedToTheNextPage || (tablePage == 1 && pageOf(QStringLiteral("Lavoro svolto")) == 0);
        }
        // The lengths tried reach the end of the first page right where the table stands.
        QVERIFY(movedToTheNextPage);
    }

    // The counterpart of dataRowsWithFallbacks(): validated, signed and with the optional sections
    // filled in, except for the notes.
    void validatedSignedAndOptionalSections()
    {
        // No worked_hours here, so the duration comes from start and end: 08:10 to 09:40 is 90
        // minutes, shown as 1.50. The two lines of materials are looked for one by one, as each is
        // drawn on its own line.
        const QJsonObject changes{
            {"status", "closed"},
            {"validated_at", "2025-03-05T16:45:00.000Z"},
            {"scheduled_at", "2025-03-05T08:00:00.000Z"},
            {"started_at", "2025-03-05T08:10:00.000Z"},
            {"completed_at", "2025-03-05T09:40:00.000Z"},
            {"work_performed", "Sostituita la batteria."},
            {"materials_used", "Batteria 12V\nFascette"},
            {"outcome", "Impianto funzionante"},
            {"notes", "   "},
            {"signed_by_name", "Anna Rossi"},
            {"signature_base64", blankSignaturePng()},
        };
        const Intervention record = reportedIntervention(changes);
        const QString page = text(record);
        const QString validated = QStringLiteral("Rapporto verificato dall'amministrazione il ")
                                  + intervention_time::date(*record.validatedAt());
        for (const QString &expected :
             {validated, QStringLiteral("Durata 1.50 ore"), QStringLiteral("Sostituita la batteria."),
              QStringLiteral("Materiali utilizzati"), QStringLiteral("Batteria 12V"), QStringLiteral("Fascette"), QStringLiteral("Esito"),
              QStringLiteral("Impianto funzionante"), QStringLiteral("Firmatario Anna Rossi")})
            QVERIFY2(page.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + page));
        // The signature image leaves no text to search for, so its presence shows in the
        // missing-signature sentence being gone.
        QVERIFY(!page.contains(QStringLiteral("Firma non acquisita.")));
        // Blank notes leave their section out.
        QVERIFY(!page.contains(QRegularExpression(QStringLiteral("^\\s*Note\\s*$"), QRegularExpression::MultilineOption)));
    }

    // Two kinds of bad signature with different outcomes: text that cannot be decoded counts as no
    // signature, while bytes that decode but are no picture stop the report.
    void signatureThatIsNoImage()
    {
        // Not Base64 at all: as if none was taken.
        QVERIFY(text(reportedIntervention(parseObject(R"({"signature_base64": "non è base64!"})")))
                    .contains("Firma non acquisita."));
        // Valid Base64 of bytes that are no image: the report cannot be built.
        const Intervention broken = reportedIntervention(
            QJsonObject{{"signature_base64", QString::fromLatin1(QByteArray("testo").toBase64())}});
        // The record was built just above without trouble, so the exception must come from
        // buildPdf(): reading the row does not look inside the signature.
        QVERIFY_THROWS_EXCEPTION(AppException, InterventionPdfBuilder::buildPdf(kReportCompany, broken, std::nullopt,
                                                                                brandedProfile(true), "Luca", m_theme));
    }

    // With the flag off the closing line loses its first half, "Gestito con Morvane - ", and keeps
    // the note on the currency.
    void poweredByOff()
    {
        const QString page = text(reportedIntervention(), false);
        QVERIFY(page.contains(QStringLiteral("Importi espressi in euro.")));
        QVERIFY(!page.contains(QStringLiteral("Gestito con Morvane")));
        // The product name must not turn up after a separator either, the other form it could take
        // on the page.
        QVERIFY(!page.contains(QStringLiteral("| Morvane")));
    }

    void longReportOverTwoPages()
    {
        // A long request pushes the costs and the signature onto a second page: a first line cut
        // at its last space before 700, a second one cut at 700 and 200.
        const QString description = QString(650, u'a') + u' ' + QString(349, u'b') + u'\n' + QString(900, u'x');
        const QByteArray pdf = InterventionPdfBuilder::buildPdf(
            kReportCompany, reportedIntervention(QJsonObject{{"description", description}}), std::nullopt,
            brandedProfile(true), "Luca", m_theme);
        // Exactly two: one page would mean the text did not reach the break this test is about,
        // and three that space was wasted.
        QCOMPARE(pdf_tools::pageCount(pdf), 2);
        // The raw text is enough here, since the searches below count letters or look for plain
        // labels.
        const QString pages = pdf_tools::text(pdf);
        QVERIFY(pages.contains(QStringLiteral("Pagina 1 di 2")));
        QVERIFY(pages.contains(QStringLiteral("Pagina 2 di 2")));
        // Every page carries the letterhead.
        QCOMPARE(pages.count(QStringLiteral("Rapporto intervento")), 2);
        // Nothing of the long lines is lost to the cuts, nor to the page break inside the second.
        QString letters = pages;
        // Dropping all but "a" and "b" also removes line wraps and the space at the cut, so the
        // 650 and 349 letters must follow each other without a gap. Other words leave letters
        // around them, hence a search and not an equality.
        letters.remove(QRegularExpression(QStringLiteral("[^ab]")));
        QVERIFY(letters.contains(QString(650, u'a') + QString(349, u'b')));
        // An exact count works only while no other text on the pages has a lower-case "x"; adding
        // such a word to the report would break it.
        QCOMPARE(pages.count(u'x'), 900);
    }
};

// Not the GUILESS variant the other two tests use: this one loads fonts and puts an image on the
// page.
MORVANE_TEST_MAIN(InterventionReportTest)
#include "intervention_report_test.moc"
