/*
 * Checks how a document row becomes an AppDocument, how DocumentService names, types and reads
 * files, and how the ordered JSON and UUID helpers behave. Qt Test runs the private slots in
 * order; one ending in _data fills a table, and the slot it is named after runs once per row.
 * Record tests lay a little JSON over a valid base row, so each case states only what differs. The
 * capture and picking tests install fakes in Platform, run the service's tasks with awaitTask, and
 * clear the fakes before comparing results.
 */
#include "backend_client/backend_client.h"
#include "models/documents/app_document.h"
#include "platform/platform.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_image_picker.h"
#include "utils/app_exception.h"
#include "utils/ordered_json.h"
#include "utils/uuid_v4.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts from a row that has the three required keys and puts the keys of json over it. A key can
// be replaced but not removed, so a case blanks a required one with null. Text that does not parse
// as a JSON object adds nothing and leaves the plain base row.
QJsonObject documentRow(const QString &json)
{
    QJsonObject base = QJsonDocument::fromJson(
                           R"({"id":"d1","company_id":"c1","storage_path":"c1/u/file.pdf"})")
                           .object();
    const QJsonObject extra = QJsonDocument::fromJson(json.toUtf8()).object();
    // insert() replaces the value of a key that is already there, so {"id":null} turns the base id
    // "d1" into null.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

// The document record, the file helpers and the small utilities the storages share.
class DocumentRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void fromMapDefaultsAndLabels_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected"); // "<null>" for none

        // A null title gets the default, while the next row shows that an empty title is a value
        // and stays empty.
        QTest::newRow("null title") << R"({"title":null})" << "title" << "Documento";
        QTest::newRow("empty title kept") << R"({"title":""})" << "title" << "";
        QTest::newRow("missing category") << "{}" << "category" << "altro";
        QTest::newRow("missing area") << "{}" << "documentArea" << "customer";
        QTest::newRow("missing mime") << "{}" << "mimeType" << "application/octet-stream";
        QTest::newRow("missing file name") << "{}" << "fileName" << "documento";
        // The fraction is cut off, not rounded: 1234.9 gives 1234, not 1235.
        QTest::newRow("fraction size") << R"({"file_size":1234.9})" << "fileSize" << "1234";
        QTest::newRow("missing size") << "{}" << "fileSize" << "0";
        // A company name of blanks counts as absent, so the name is built from the parts that are
        // left. With last_name null, only "Mario" remains, with no trailing space.
        QTest::newRow("blank company, first name")
            << R"({"customers":{"company_name":"  ","first_name":"Mario","last_name":null}})" << "customerName"
            << "Mario";
        QTest::newRow("all blank customer")
            << R"({"customers":{"company_name":" ","first_name":" ","last_name":""}})" << "customerName" << "<null>";
        QTest::newRow("company name trimmed")
            << R"({"customers":{"company_name":" Alfa Srl ","first_name":"Mario"}})" << "customerName" << "Alfa Srl";
        // An embedded record of the wrong type is treated as absent, unlike a plain text field of
        // the wrong type, which makes fromMap throw.
        QTest::newRow("embedded not a map") << R"({"customers":"x"})" << "customerName" << "<null>";
        QTest::newRow("intervention falls back to description")
            << R"({"interventions":{"work_performed":"","description":"  Sostituzione batteria  "}})"
            << "interventionSummary" << "Sostituzione batteria";
        QTest::newRow("intervention work first")
            << R"({"interventions":{"work_performed":" Cambio sirena ","description":"x"}})" << "interventionSummary"
            << "Cambio sirena";
        QTest::newRow("blank system name") << R"({"systems":{"name":"  "}})" << "systemName" << "<null>";
        QTest::newRow("site name trimmed") << R"({"sites":{"name":" Sede "}})" << "siteName" << "Sede";
    }

    void fromMapDefaultsAndLabels()
    {
        QFETCH(QString, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const AppDocument d = AppDocument::fromMap(documentRow(json));
        // Turns an empty optional into the marker "<null>", so that one text column can tell "no
        // value" from an empty string.
        const auto shown = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("<null>"); };
        const QMap<QString, QString> fields{
            {"title", d.title()},
            {"category", d.category()},
            {"documentArea", d.documentArea()},
            {"mimeType", d.mimeType()},
            {"fileName", d.fileName()},
            {"fileSize", QString::number(d.fileSize())},
            {"customerName", shown(d.customerName())},
            {"interventionSummary", shown(d.interventionSummary())},
            {"systemName", shown(d.systemName())},
            {"siteName", shown(d.siteName())},
        };
        // The field column must be one of the map's keys. value() returns an empty string for an
        // unknown key, which would equal the expected text of the "empty title kept" row and pass
        // without testing anything.
        QCOMPARE(fields.value(field), expected);
    }

    // The first three rows break required keys of the base row, by null or by a wrong type. The
    // last two show that an optional text field may be missing but must not hold another type.
    void fromMapRefusesMalformedRows_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("no id") << R"({"id":null})";
        QTest::newRow("numeric company") << R"({"company_id":5})";
        QTest::newRow("no storage path") << R"({"storage_path":null})";
        QTest::newRow("description not text") << R"({"description":true})";
        QTest::newRow("manual brand not text") << R"({"manual_brand":3})";
    }

    void fromMapRefusesMalformedRows()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(FormatException, AppDocument::fromMap(documentRow(json)));
    }

    // The two flags exclude each other in these rows: a past date is expired but not soon. The
    // 30-day window is open at its far end, so 29 days ahead is soon and exactly 30 is not. A date
    // that cannot be read counts as no expiry and does not make fromMap throw.
    void expiry_data()
    {
        QTest::addColumn<QString>("expiresAt"); // relative: "+29d", "-1d"; or raw text
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("soon");
        QTest::newRow("in 29 days") << "+29d" << false << true;
        QTest::newRow("in exactly 30 days") << "+30d" << false << false;
        QTest::newRow("yesterday") << "-1d" << true << false;
        QTest::newRow("unparsable") << "domani" << false << false;
        QTest::newRow("none") << "" << false << false;
    }

    void expiry()
    {
        QFETCH(QString, expiresAt);
        QFETCH(bool, expired);
        QFETCH(bool, soon);
        // A fixed moment is passed to both checks, so the result does not depend on the day the
        // test runs.
        const QDateTime now = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
        QString text = expiresAt;
        // A leading sign marks an offset in days: "+29d" loses its last character, "+29" reads as
        // 29, and the text becomes 13 February 2026, 09:00 UTC. Raw text for a new row must
        // therefore not begin with a sign.
        if (expiresAt.startsWith(u'+') || expiresAt.startsWith(u'-'))
            text = now.addDays(expiresAt.chopped(1).toInt()).toString(Qt::ISODateWithMs);
        QJsonObject r = documentRow("{}");
        // The "none" row leaves the key out altogether, so it tests a missing expires_at and not
        // an empty one.
        if (!text.isEmpty())
            r.insert(QStringLiteral("expires_at"), text);
        const AppDocument d = AppDocument::fromMap(r);
        QCOMPARE(d.isExpired(now), expired);
        QCOMPARE(d.isExpiringSoon(now), soon);
    }

    void sanitizeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // A run of characters outside the kept set becomes one underscore: the space and bracket
        // before "copia" give a single "_", and the closing bracket gives another before ".pdf".
        QTest::newRow("spaces and brackets") << "Fattura 2024 (copia).pdf" << "Fattura_2024_copia_.pdf";
        QTest::newRow("hash and accent") << "preventivo#3 ù.pdf" << "preventivo_3_.pdf";
        QTest::newRow("only blanks") << "   " << "documento";
        QTest::newRow("trimmed first") << "  a b.txt  " << "a_b.txt";
        // Dots are kept but slashes are not, so the result is one file name with no folder part.
        QTest::newRow("path separators") << "../../etc/passwd" << ".._.._etc_passwd";
        QTest::newRow("kept as is") << "Rapporto_v2-final.PDF" << "Rapporto_v2-final.PDF";
    }

    void sanitizeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DocumentService::sanitizeFileName(name), expected);
    }

    void mimeTypeForFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pdf upper case") << "A.PDF" << "application/pdf";
        QTest::newRow("docx") << "x.docx" << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        QTest::newRow("xlsx") << "x.xlsx" << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        QTest::newRow("jpeg") << "foto.jpeg" << "image/jpeg";
        QTest::newRow("last dot wins") << "archivio.tar.csv" << "text/csv";
        QTest::newRow("no extension") << "LEGGIMI" << "application/octet-stream";
        QTest::newRow("unknown") << "x.heic" << "application/octet-stream";
        // A name ending in a dot has an empty extension and gets the same general type as a name
        // without a dot.
        QTest::newRow("trailing dot") << "x." << "application/octet-stream";
    }

    void mimeTypeForFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DocumentService::mimeTypeForFile(name), expected);
    }

    // Blanks count as empty, and text that is kept comes back trimmed.
    void nullIfEmpty()
    {
        QCOMPARE(DocumentService::nullIfEmpty(std::nullopt), std::nullopt);
        QCOMPARE(DocumentService::nullIfEmpty(QStringLiteral("   ")), std::nullopt);
        QCOMPARE(DocumentService::nullIfEmpty(QStringLiteral(" x ")), std::optional<QString>(QStringLiteral("x")));
    }

    // A caller's key keeps its place when set again; new keys follow in order; absent is null.
    void orderedJsonKeepsCallersOrder()
    {
        OrderedJsonObject o;
        o.set(QStringLiteral("title"), QStringLiteral("Verbale \"1\""));
        o.set(QStringLiteral("id"), QStringLiteral("old"));
        o.set(QStringLiteral("a"), QJsonValue());
        // The second set of "id" changes the value in place, so "id" stays between "title" and "a"
        // in the output instead of moving to the end.
        o.set(QStringLiteral("id"), QStringLiteral("new"));
        o.set(QStringLiteral("file_size"), 12.0);
        // Compared as bytes because the key order is what is tested; parsing the text into a
        // QJsonObject would lose it. The double 12.0 is written as 12, without a fraction.
        const QByteArray expected("{\"title\":\"Verbale \\\"1\\\"\",\"id\":\"new\",\"a\":null,\"file_size\":12}");
        QCOMPARE(o.toJson(), expected);
    }

    void uuidsAreVersionFourAndDistinct()
    {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = newUuidV4();
            // The fixed 4 is the version digit, and the group after it must start with 8, 9, a or
            // b, the variant bits of a standard UUID. Only lower-case hex passes.
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                         .match(id)
                         .hasMatch(),
                     qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
        QVERIFY(!isUuid(QStringLiteral("../x")));
        // A valid UUID followed by more text must be refused, so isUuid has to match the whole
        // string and not just its beginning.
        QVERIFY(!isUuid(newUuidV4() + QStringLiteral("\r\nX: y")));
    }

    // The photo is named by the capture time and its own extension ("jpg" without one), even
    // when a folder of its path holds a dot.
    void capturedPhotoNames()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("camera.d")));
        // The folder name has a dot and the file name has none. A search for the last dot in the
        // whole path would take "d/IMG0001" as the extension.
        const QString noExtension = dir.path() + QStringLiteral("/camera.d/IMG0001");
        const QString png = dir.path() + QStringLiteral("/camera.d/scatto.PNG");
        for (const QString &path : {noExtension, png}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("bytes");
        }
        FakeClock clock;
        FakeImagePicker picker;
        // Answers are used in call order, one for each capturePhoto below; the empty path stands
        // for a cancelled capture.
        picker.answers = {noExtension, png, QString()};
        Platform::setClock(&clock);
        Platform::setImagePicker(&picker);
        BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"));
        DocumentService service(client);
        const auto first = awaitTask(service.capturePhoto());
        const auto second = awaitTask(service.capturePhoto());
        const auto cancelled = awaitTask(service.capturePhoto());
        // The fakes live on this function's stack, and a failed QCOMPARE or QVERIFY returns at
        // once. Clearing the pointers before the first check keeps Platform from holding dangling
        // ones for later tests.
        Platform::setImagePicker(nullptr);
        Platform::setClock(nullptr);

        const QString ms = QString::number(clock.now().toMSecsSinceEpoch());
        // Both optionals must hold a value before they are dereferenced below.
        QVERIFY(first && second);
        QCOMPARE(first->fileName, QStringLiteral("foto_") + ms + QStringLiteral(".jpg"));
        // The "jpg" default goes into the file name only; the type stays general because the
        // source file had no extension.
        QCOMPARE(first->mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(second->fileName, QStringLiteral("foto_") + ms + QStringLiteral(".png"));
        QCOMPARE(second->mimeType, QStringLiteral("image/png"));
        QCOMPARE(second->sourceType, QStringLiteral("camera"));
        QCOMPARE(second->pageCount, std::optional<int>(1));
        QCOMPARE(second->bytes, QByteArray("bytes"));
        QVERIFY(!cancelled);
        QCOMPARE(picker.calls.first().imageQuality, 88);
        QCOMPARE(picker.calls.first().preferredCamera, ImagePicker::Camera::Rear);
    }

    // A picked file comes with its own name (no folder), its bytes and its type; cancelling is
    // no failure.
    void pickedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Preventivo Rossi.XLSX");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("foglio");
        // Writes are buffered and this QFile is still alive when the service reads the path, so it
        // must be closed first for the bytes to be on disk.
        file.close();
        FakeFileSelector selector;
        // Only the first pick has an answer; the second must come back as an empty optional.
        selector.openAnswers = {{path}};
        Platform::setFileSelector(&selector);
        BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"));
        DocumentService service(client);
        const auto picked = awaitTask(service.pickFile());
        const auto cancelled = awaitTask(service.pickFile());
        Platform::setFileSelector(nullptr);
        QVERIFY(picked && !cancelled);
        QCOMPARE(picked->fileName, QStringLiteral("Preventivo Rossi.XLSX"));
        QCOMPARE(picked->bytes, QByteArray("foglio"));
        QCOMPARE(picked->mimeType, QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
        QCOMPARE(picked->sourceType, QStringLiteral("upload"));
        QVERIFY(!picked->pageCount && !picked->capturedAt);
        QCOMPARE(selector.calls.first().extensions, DocumentService::kPickExtensions);
    }

    // Three images give three A4 pages; a landscape image fills the width inside the margins.
    void scanPdf()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            // The middle image is 400 by 200, the others 200 by 300, so the second page shows how
            // a landscape image is placed.
            QImage image(i == 1 ? 400 : 200, i == 1 ? 200 : 300, QImage::Format_RGB32);
            image.fill(Qt::black);
            paths.append(dir.path() + QStringLiteral("/p%1.png").arg(i));
            QVERIFY(image.save(paths.last()));
        }
        BackendClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"));
        DocumentService service(client);
        const PendingDocumentFile scan = awaitTask(service.createScanPdf(paths));
        QCOMPARE(scan.mimeType, QStringLiteral("application/pdf"));
        QCOMPARE(scan.sourceType, QStringLiteral("scan"));
        QCOMPARE(scan.pageCount, std::optional<int>(3));
        QVERIFY(scan.fileName.startsWith(QStringLiteral("scansione_")) && scan.fileName.endsWith(QStringLiteral(".pdf")));

        QCOMPARE(pdf_tools::pageCount(scan.bytes), 3);
        // A4 portrait, as the PDF writer states it in whole points.
        QCOMPARE(pdf_tools::pageSize(scan.bytes), QStringLiteral("595 x 842"));
        // The landscape page at 72 dpi: black across the width inside the margins, white above the image.
        const QImage page = pdf_tools::page(scan.bytes, 2, 72);
        QCOMPARE(page.pixelColor(297, 421), QColor(Qt::black));
        // Together with the white pixel at x 50, this puts the left edge of the image between 50
        // and 62. With margins of about 56 on both sides, the image is some 483 wide and, at 2:1,
        // 241 high; centred on y 421 it begins near 300, so y 250 is still white.
        QCOMPARE(page.pixelColor(62, 421), QColor(Qt::black));
        QCOMPARE(page.pixelColor(50, 421), QColor(Qt::white));
        QCOMPARE(page.pixelColor(297, 250), QColor(Qt::white));

        // An empty list is refused with an exception, which has to come through awaitTask, instead
        // of giving a PDF without pages.
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(service.createScanPdf({})));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated meta-object code is included
// below and must stay after the class definition.
MORVANE_TEST_MAIN(DocumentRecordsTest)
#include "document_records_test.moc"
