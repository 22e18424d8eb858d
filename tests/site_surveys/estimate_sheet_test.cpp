/*
 * Checks the estimate sheet's rules and its PDF without a backend. Most tests are tables: a
 * function ending in _data supplies the rows, and Qt Test runs the function of the same name once
 * for each. They cover file names, text cleaning, lenient reading, statuses, the answers of the
 * conversion and the transmission, and the contact line. The PDF tests build whole documents from
 * the shared sample sheet, extract their text and look for phrases in it, so they depend on
 * wording and not on exact positions.
 */
#include "printing/pdf_tools.h"
#include "support/await.h"

#include "models/site_surveys/estimate_request.h"
#include "pdf/estimate_request_pdf_builder.h"
#include "runner/test_entry.h"
#include "services/site_surveys/site_survey_estimate_request_service.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// QJsonDocument parses only an object or an array at the top level, so the value is wrapped in
// brackets and taken out again: "Cavo" is parsed as ["Cavo"]. Malformed text leaves an empty
// array, whose first value is undefined.
QJsonValue jsonOf(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return document.array().first();
}

// The page's text with runs of blanks made one, so a table's columns read as one line.
QString squeezed(const QString &text)
{
    // Line breaks and form feeds are left alone, so phrases are matched within one line. The copy
    // is needed because replace() changes the string it is called on.
    return QString(text).replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

EstimateSheet sheet()
{
    EstimateSheet s;
    s.companyName = QStringLiteral("Sicurezza Nord");
    // The odd values are deliberate inputs for sheetText: a blank province, a null mobile next to
    // a phone, and a request with typographic quotes, a dash and an ellipsis.
    s.survey = QJsonDocument::fromJson(R"({"id":"s1","company_name":"Rossi & Figli","address":"Via Roma 1",
        "postal_code":"20100","city":"Milano","province":" ","mobile":null,"phone":"02 123","email":"a@b.it",
        "request":"Impianto “nuovo” – sede…"})")
                   .object();
    return s;
}

} // namespace

// What the estimate sheet reads, writes and names, and the sheet's PDF as pdftotext reads it.
class EstimateSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void fileNames_data()
    {
        QTest::addColumn<QString>("prospect");
        QTest::addColumn<QString>("file");
        // A run of characters that are not kept becomes one underscore, so " & " gives a single
        // one, while each dot of "S.r.l." stands alone and gives its own, the last just before
        // ".pdf".
        QTest::newRow("punctuation runs") << "Rossi & Figli S.r.l." << "Scheda_preventivazione_Rossi_Figli_S_r_l_.pdf";
        // Only the accented letter is replaced: accented letters are not among the characters
        // kept.
        QTest::newRow("accented letter") << "Società" << "Scheda_preventivazione_Societ_.pdf";
        QTest::newRow("kept marks") << "Bianchi_Impianti-2" << "Scheda_preventivazione_Bianchi_Impianti-2.pdf";
        // "../" is one run of three characters and gives one underscore. With the prefix's own
        // underscore that makes two, and no path separator reaches the name.
        QTest::newRow("path signs") << "../etc/passwd" << "Scheda_preventivazione__etc_passwd.pdf";
    }

    void fileNames()
    {
        QFETCH(QString, prospect);
        QFETCH(QString, file);
        QCOMPARE(EstimateRequestRules::fileName(prospect), file);
    }

    void safeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("safe");
        // Each typographic sign has a plain replacement; the bullet and both dashes all become a
        // hyphen.
        QTest::newRow("bullet and dashes") << QStringLiteral("\u2022 a \u2013 b \u2014 c") << "- a - b - c";
        QTest::newRow("quotes") << QStringLiteral("l\u2019uso \u201Cvero\u201D") << "l'uso \"vero\"";
        QTest::newRow("ellipsis") << QStringLiteral("poi\u2026") << "poi...";
        // These are the UTF-8 bytes of a bullet and of a right quote read as Windows-1252, three
        // characters for each sign. The whole sequence has to become the one plain sign.
        QTest::newRow("misread UTF-8") << QStringLiteral("\u00E2\u20AC\u00A2 x \u00E2\u20AC\u2122") << "- x '";
        // The euro sign is also the middle character of the misread sequences above, so on its own
        // it must come through unchanged.
        QTest::newRow("euro kept") << QStringLiteral("10 \u20AC") << QStringLiteral("10 \u20AC");
    }

    void safeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, safe);
        QCOMPARE(EstimateRequestPdfBuilder::safe(text), safe);
    }

    void lenientRows_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("row");
        // Missing fields and null ones read alike: quantity "1", unit "pz", and empty description
        // and notes.
        QTest::newRow("nothing") << "{}" << QStringList{"1", "pz", "", ""};
        QTest::newRow("nulls") << R"({"quantity":null,"unit":null,"description":null,"notes":null})"
                               << QStringList{"1", "pz", "", ""};
        // Numbers and booleans are turned into text; a whole number gets no decimals, so 2 reads
        // as "2".
        QTest::newRow("numbers") << R"({"quantity":2,"unit":"m","description":12.5,"notes":true})"
                                 << QStringList{"2", "m", "12.5", "true"};
        // A value that is not an object gives the default row instead of an error, so one bad
        // entry does not prevent reading a sheet.
        QTest::newRow("not a map") << R"("Cavo")" << QStringList{"1", "pz", "", ""};
    }

    void lenientRows()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, row);
        const EstimateRow read = EstimateRow::fromMap(jsonOf(json.toUtf8().constData()));
        QCOMPARE((QStringList{read.quantity, read.unit, read.description, read.notes}), row);
    }

    // Only described rows are written, trimmed, in order; a stored non-list holds no rows.
    void serialized()
    {
        // Three rows go in and two come out: the middle one has no description. The last one keeps
        // its place after it although its quantity is empty.
        const QList<EstimateRow> rows{EstimateRow{" 3 ", " m ", " Cavo ", " schermato "}, EstimateRow{},
                                      EstimateRow{QString(), QStringLiteral("pz"), QStringLiteral("Sirena"), QString()}};
        const QJsonArray written = EstimateRequestRules::serialize(rows);
        QCOMPARE(written.size(), 2);
        QCOMPARE(written[0].toObject(), (QJsonObject{{"quantity", "3"}, {"unit", "m"}, {"description", "Cavo"},
                                                     {"notes", "schermato"}}));
        // The empty quantity stays empty when written; the default of "1" belongs to reading.
        QCOMPARE(written[1].toObject().value("quantity").toString(), QString());
        QVERIFY(EstimateRequestRules::rowsOf(QJsonValue(QStringLiteral("x"))).isEmpty());
    }

    void statuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("saved");
        QTest::newRow("draft") << "draft" << "Bozza" << "draft";
        QTest::newRow("submitted kept") << "submitted" << "Trasmesso ad amministrazione" << "submitted";
        // "sent" and "ready" have labels of their own but are saved as "draft". An unknown status
        // is both shown and saved as a draft.
        QTest::newRow("sent back to draft") << "sent" << "Preventivo inviato" << "draft";
        QTest::newRow("ready back to draft") << "ready" << "Preventivo pronto" << "draft";
        QTest::newRow("unknown") << "archived" << "Bozza" << "draft";
    }

    void statuses()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, saved);
        QCOMPARE(EstimateRequestRules::statusLabel(status), label);
        QCOMPARE(EstimateRequestRules::saveStatus(status), saved);
    }

    void conversionAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("workOrder");
        QTest::newRow("id") << R"({"work_order_id":"w1"})" << false << "w1";
        QTest::newRow("null id") << R"({"work_order_id":null})" << false << "";
        QTest::newRow("no id") << "{}" << false << "";
        // The list is refused as a whole, even though its element would be a valid answer.
        QTest::newRow("list") << R"([{"work_order_id":"w1"}])" << true << "";
        // A numeric id is an error and is not turned into text, unlike the lenient reading of a
        // sheet's rows.
        QTest::newRow("number id") << R"({"work_order_id":7})" << true << "";
    }

    void conversionAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(QString, workOrder);
        // Both ways out are checked: getting past the call must mean that no failure was expected,
        // and landing in the catch that one was.
        try {
            const std::optional<QString> id =
                SiteSurveyEstimateRequestService::convertedWorkOrder(jsonOf(answer.toUtf8().constData()));
            QVERIFY(!fails);
            QCOMPARE(id.value_or(QString()), workOrder);
            // An empty string in the table stands for no id, so this tells a missing id from one
            // that is present but empty.
            QCOMPARE(id.has_value(), !workOrder.isEmpty());
        } catch (const std::exception &) {
            QVERIFY(fails);
        }
    }

    void transmissionFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("success") << 200 << R"({"sent":2})" << "";
        QTest::newRow("error text") << 500 << R"({"error":"quota"})" << "quota";
        // The body is a JSON string and has no "error" field, so the message falls back to the
        // HTTP status. A null "error" is treated the same way.
        QTest::newRow("plain body") << 500 << R"("Internal Server Error")" << "Invio amministrazione non riuscito (500).";
        QTest::newRow("null error") << 429 << R"({"error":null})" << "Invio amministrazione non riuscito (429).";
    }

    void transmissionFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, failure);
        // No failure comes back as an empty optional, which the table writes as an empty string.
        QCOMPARE(SiteSurveyEstimateRequestService::sendFailure(status, jsonOf(body.toUtf8().constData())).value_or(QString()),
                 failure);
    }

    // Header, data table with the phone standing in for a missing mobile, rows, cleaned text and
    // the empty labour section.
    void sheetText()
    {
        EstimateSheet s = sheet();
        // The first row has a description but no quantity and must print. The second has a
        // quantity and a unit but only blanks as its description and must not.
        s.materials = {EstimateRow{QString(), QStringLiteral("pz"), QStringLiteral("Rilevatore “doppia tecnologia”"),
                                   QStringLiteral("parete")},
                       EstimateRow{QStringLiteral("9"), QStringLiteral("m"), QStringLiteral("  "), QString()}};
        // A single row without a description counts as none, so the labour section has to print
        // its "Nessuna voce indicata" line.
        s.labour = {EstimateRow{}};
        s.adminNotes = QStringLiteral("Preventivo entro venerdì");
        const QByteArray pdf = awaitTask(EstimateRequestPdfBuilder::buildPdf(s));
        // The size is in PDF points, 1/72 inch; 595 x 842 is an A4 page in portrait.
        QCOMPARE(pdf_tools::pageSize(pdf), QStringLiteral("595 x 842"));
        const QString text = squeezed(pdf_tools::text(pdf));
        // The place line shows the blank province skipped without leaving a stray separator, and
        // the request line shows the quotes, dash and ellipsis replaced by plain signs.
        for (const QString &expected :
             {QStringLiteral("Sicurezza Nord"), QStringLiteral("ALDERMOOR & PARTNERS"),
              QStringLiteral("SCHEDA TECNICA PER PREVENTIVAZIONE"), QStringLiteral("Documento interno - non destinato al prospect"),
              QStringLiteral("Prospect Rossi & Figli"), QStringLiteral("Luogo sopralluogo Via Roma 1 - 20100 - Milano"),
              QStringLiteral("Contatti 02 123 - a@b.it"), QStringLiteral("Richiesta Impianto \"nuovo\" - sede..."),
              QStringLiteral("Materiali previsti"), QStringLiteral("Q.tà U.M. Descrizione Note"),
              QStringLiteral("pz Rilevatore \"doppia tecnologia\" parete"), QStringLiteral("Lavorazioni previste"),
              QStringLiteral("Nessuna voce indicata"), QStringLiteral("Indicazioni per amministrazione"),
              QStringLiteral("Preventivo entro venerdì"), QStringLiteral("Pagina 1/1")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" missing in:\n") + text));
        // A row without a description is not printed; blank notes print no heading.
        QVERIFY(!text.contains(QStringLiteral(" 9 m")));
        // The sample sheet sets neither of these two notes, so their headings must be missing too.
        QVERIFY(!text.contains(QStringLiteral("Note tecniche")));
        QVERIFY(!text.contains(QStringLiteral("Mezzi / attrezzature")));
        QVERIFY(pdf_tools::fonts(pdf).contains(QStringLiteral("Roboto")));
    }

    void contacts_data()
    {
        QTest::addColumn<QString>("survey");
        QTest::addColumn<QString>("line");
        QTest::newRow("mobile first") << R"({"mobile":"333 1","phone":"02 1","email":"x@y.it"})" << "333 1 - x@y.it";
        QTest::newRow("phone for a null mobile") << R"({"mobile":null,"phone":"02 1"})" << "02 1";
        // Only a null or missing mobile lets the phone stand in. A blank one is still chosen and
        // then dropped as empty, so "02 1" does not appear.
        QTest::newRow("blank mobile stays") << R"({"mobile":" ","phone":"02 1","email":"x@y.it"})" << "x@y.it";
        QTest::newRow("only an e-mail") << R"({"mobile":null,"phone":null,"email":"x@y.it"})" << "x@y.it";
    }

    void contacts()
    {
        QFETCH(QString, survey);
        QFETCH(QString, line);
        QCOMPARE(EstimateRequestRules::contactLine(QJsonDocument::fromJson(survey.toUtf8()).object()), line);
    }

    // No described row anywhere: both sections say so; many rows run over to a numbered page.
    void sectionsAndPages()
    {
        EstimateSheet empty = sheet();
        // Materials hold one row without a description and labour holds no row at all: two kinds
        // of empty list that have to print the same sentence.
        empty.materials = {EstimateRow{}};
        const QString emptyText = pdf_tools::text(awaitTask(EstimateRequestPdfBuilder::buildPdf(empty)));
        QCOMPARE(emptyText.count(QStringLiteral("Nessuna voce indicata")), 2);

        EstimateSheet longer = sheet();
        // Thirty rows are more than one page holds but fit on two.
        for (int i = 1; i <= 30; ++i)
            longer.materials.append(EstimateRow{QString::number(i), QStringLiteral("pz"),
                                                QStringLiteral("Voce %1").arg(i), QString()});
        const QByteArray pdf = awaitTask(EstimateRequestPdfBuilder::buildPdf(longer));
        QCOMPARE(pdf_tools::pageCount(pdf), 2);
        // pdftotext ends each page with a form feed, so the split gives one entry for each page,
        // in order.
        const QStringList pages = pdf_tools::text(pdf).split(u'\f');
        QVERIFY(pages[0].contains(QStringLiteral("Pagina 1/2")));
        QVERIFY(pages[1].contains(QStringLiteral("Pagina 2/2")));
        // The header is on every page.
        QVERIFY(pages[1].contains(QStringLiteral("ALDERMOOR & PARTNERS")));
        // The last row has to arrive on the second page, so the break does not cut the table
        // short.
        QVERIFY(pages[1].contains(QStringLiteral("Voce 30")));
    }
};

MORVANE_TEST_MAIN(EstimateSheetTest)
#include "estimate_sheet_test.moc"
