#include "hanging_server.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/hardware/hardware_choice_dialog.h"
#include "pages/hardware/hardware_code_scanner_page.h"
#include "pages/hardware/hardware_identify_page.h"
#include "pages/hardware/hardware_identify_review_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/systems/hardware_identify_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_image_picker.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;

namespace {

QImage codePicture(ZXing::BarcodeFormat format, const QString &text)
{
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(10);
    const ZXing::BitMatrix bits = writer.encode(text.toStdString(), 240, 240);
    QImage image(bits.width(), bits.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

} // namespace

// The three identification pages as a user meets them: the start page's photo and code, the
// scanner, and the review page against the local backend, whose catalogue plays the answers.
class HardwarePagesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scannedValue_data();
    void scannedValue();
    void notes_data();
    void notes();
    void registryOpensTheStartPageWithItsArguments();
    void startPageNeedsACodeOrAPhoto();
    void photoFromTheCameraOrAnImageFile();
    void scannerReturnsOneCode();
    void scannerReadsAChosenPicture();
    void answerFillsOnlyWhatItSays();
    void failedRetryKeepsTheProposal();
    void timeOutShowsTheMessageAndTheRetry();
    void answerAfterClosingChangesNothing();
    void noCustomersSavesNothing();
    void customerWithoutActiveSystemsSavesNothing();
    void savedDeviceLandsInTheChosenSystem();
    void failedIdentificationStillSaves();

private:
    QString addCustomer(const QString &companyId, const QString &companyName);
    QString addSystem(const QString &companyId, const QString &customerId, const QString &name, const QString &type,
                      bool active = true);
    QString addAnswer(int status, const QString &body);
    void openWindow(int width = 1000);
    HardwareIdentifyReviewPage *openReview(const TestCompany &company, std::optional<QString> systemId,
                                           std::optional<QString> customerId, std::optional<QString> systemType,
                                           std::optional<QString> code, BackendClient *client = nullptr);
    HardwareChoiceDialog *waitForDialog();
    QString snack() const;
    QList<QJsonObject> devices(const QString &companyId);

    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeFileSelector> m_files;
    std::unique_ptr<FakeImagePicker> m_camera;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
};

void HardwarePagesTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_clock = std::make_unique<FakeClock>();
    m_dir = std::make_unique<QTemporaryDir>();
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
}

void HardwarePagesTest::cleanupTestCase()
{
    Platform::setFileSelector(nullptr);
    Platform::setImagePicker(nullptr);
}

void HardwarePagesTest::init()
{
    m_files = std::make_unique<FakeFileSelector>();
    m_camera = std::make_unique<FakeImagePicker>();
    Platform::setFileSelector(m_files.get());
    Platform::setImagePicker(m_camera.get());
}

void HardwarePagesTest::cleanup()
{
    m_window.reset();
}

QString HardwarePagesTest::addCustomer(const QString &companyId, const QString &companyName)
{
    return m_backend
        ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                             " values ($1::uuid, 'company', $2) returning id::text as id"),
              {companyId, companyName})
        .first()
        .value("id")
        .toString();
}

QString HardwarePagesTest::addSystem(const QString &companyId, const QString &customerId, const QString &name,
                                     const QString &type, bool active)
{
    return m_backend
        ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name, city, active)"
                             " values ($1::uuid, $2::uuid, $3, $4, 'Torino', $5::boolean) returning id::text as id"),
              {companyId, customerId, type, name, active ? QStringLiteral("true") : QStringLiteral("false")})
        .first()
        .value("id")
        .toString();
}

QString HardwarePagesTest::addAnswer(int status, const QString &body)
{
    const QString code = TestBackend::uniqueName(QStringLiteral("LBL"));
    m_backend->sql(QStringLiteral("insert into local.hardware_catalogue (code, status, body) values ($1, $2::integer, $3)"),
                   {code, QString::number(status), body});
    return code;
}

void HardwarePagesTest::openWindow(int width)
{
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    m_navigator->setFirstPage(new QWidget);
    m_window->resize(width, 900);
    m_window->show();
}

HardwareIdentifyReviewPage *HardwarePagesTest::openReview(const TestCompany &company, std::optional<QString> systemId,
                                                          std::optional<QString> customerId,
                                                          std::optional<QString> systemType, std::optional<QString> code,
                                                          BackendClient *client)
{
    if (!client)
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    openWindow();
    auto *page = new HardwareIdentifyReviewPage(Company(company.id, company.name, QStringLiteral("owner")),
                                                std::move(systemId), std::move(customerId), std::move(systemType),
                                                std::nullopt, std::move(code), nullptr, client);
    m_navigator->push(page);
    return page;
}

HardwareChoiceDialog *HardwarePagesTest::waitForDialog()
{
    HardwareChoiceDialog *dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dialog = m_window->findChild<HardwareChoiceDialog *>();
            return dialog && dialog->isVisible();
        },
        15000);
    return dialog;
}

QString HardwarePagesTest::snack() const
{
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

QList<QJsonObject> HardwarePagesTest::devices(const QString &companyId)
{
    return m_backend->sql(
        QStringLiteral("select customer_id::text, system_id::text, name, device_type, module_code, device_role, brand,"
                       " model, serial_number, location, notes from public.devices where company_id = $1::uuid"),
        {companyId});
}

void HardwarePagesTest::scannedValue_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("serial");
    QTest::newRow("pairs joined by hyphens") << "00-1a-2b-3c-4d-5e" << "00:1A:2B:3C:4D:5E" << "";
    QTest::newRow("pairs joined by colons, blanks around") << "  00:1a:2B:3c:4D:5e " << "00:1A:2B:3C:4D:5E" << "";
    QTest::newRow("12 hexadecimal characters") << "001A2B3C4D5E" << "00:1A:2B:3C:4D:5E" << "";
    QTest::newRow("12 digits: a product code") << "012345678905" << "" << "012345678905";
    QTest::newRow("11 hexadecimal digits") << "01A2B3C4D5E" << "" << "01A2B3C4D5E";
    QTest::newRow("13 hexadecimal digits") << "001A2B3C4D5E6" << "" << "001A2B3C4D5E6";
    QTest::newRow("MAC with other text") << "MAC 00-1A-2B-3C-4D-5E" << "" << "MAC 00-1A-2B-3C-4D-5E";
    QTest::newRow("mixed separators") << "00-1A:2B-3C:4D-5E" << "" << "00-1A:2B-3C:4D-5E";
    QTest::newRow("serial with 12 hex digits among others") << "SN-00A1-B2C3-D4E5" << "" << "SN-00A1-B2C3-D4E5";
}

void HardwarePagesTest::scannedValue()
{
    QFETCH(QString, code);
    QFETCH(QString, mac);
    QFETCH(QString, serial);
    const auto value = HardwareIdentifyReviewPage::scannedValue(code);
    QVERIFY(value);
    QCOMPARE(value->macAddress, mac);
    QCOMPARE(value->serialNumber, serial);
    QVERIFY(!HardwareIdentifyReviewPage::scannedValue(QStringLiteral("  ")));
    QVERIFY(!HardwareIdentifyReviewPage::scannedValue(std::nullopt));
}

void HardwarePagesTest::notes_data()
{
    QTest::addColumn<QString>("partNumber");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("code"); // "<none>": opened without a code
    QTest::addColumn<QString>("result"); // the answer's "result"; empty: no identification
    QTest::addColumn<QString>("expected");
    QTest::newRow("every line")
        << " DS-2CD " << "00:1A:2B:3C:4D:5E" << "10.0.0.5" << "SN42"
        << "{\"confidence\":87.5,\"evidence\":\"Etichetta e sito del produttore\",\"source_urls\":[\"https://a.example\",\"https://b.example\"]}"
        << "P/N: DS-2CD\nMAC: 00:1A:2B:3C:4D:5E\nIP: 10.0.0.5\nScan: SN42\nIdentify confidence: 88%\n"
           "Identify: Etichetta e sito del produttore\nFonti: https://a.example | https://b.example";
    QTest::newRow("none") << "  " << "" << " " << "<none>" << "" << "";
    QTest::newRow("identification without evidence or sources")
        << "" << "" << "" << "<none>" << "{\"confidence\":0}" << "Identify confidence: 0%";
}

void HardwarePagesTest::notes()
{
    QFETCH(QString, partNumber);
    QFETCH(QString, mac);
    QFETCH(QString, ip);
    QFETCH(QString, code);
    QFETCH(QString, result);
    QFETCH(QString, expected);
    std::optional<HardwareIdentification> identification;
    if (!result.isEmpty())
        identification = HardwareIdentification::fromJson(QJsonDocument::fromJson(result.toUtf8()).object());
    const std::optional<QString> scanned = code == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(code);
    QCOMPARE(HardwareIdentifyReviewPage::buildNotes(partNumber, mac, ip, scanned, identification), expected);
}

void HardwarePagesTest::registryOpensTheStartPageWithItsArguments()
{
    SectionRequest request;
    request.systemId = QStringLiteral("s-1");
    request.customerId = QStringLiteral("c-1");
    request.systemType = QStringLiteral("cctv");
    const Company company(QStringLiteral("co-1"), QStringLiteral("Acme"), QStringLiteral("technician"));
    std::unique_ptr<QWidget> made(SectionRegistry::instance().create(QStringLiteral("hardware_identify"), company, request));
    auto *page = qobject_cast<HardwareIdentifyPage *>(made.get());
    QVERIFY(page);
    QCOMPARE(page->company().id(), QStringLiteral("co-1"));
    QCOMPARE(page->systemId(), request.systemId);
    QCOMPARE(page->customerId(), request.customerId);
    QCOMPARE(page->systemType(), request.systemType);
}

void HardwarePagesTest::startPageNeedsACodeOrAPhoto()
{
    const TestCompany company = m_backend->createCompany();
    m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    openWindow();
    auto *start = new HardwareIdentifyPage(Company(company.id, company.name, QStringLiteral("owner")));
    m_navigator->push(start);
    QVERIFY(!start->photoRow()->isVisible());
    for (const QString &typed : {QString(), QStringLiteral("   ")}) {
        start->codeField()->setText(typed);
        QTest::mouseClick(start->identifyButton(), Qt::LeftButton);
        QCOMPARE(snack(), QStringLiteral("Scansiona un codice o fotografa l’etichetta."));
        QCOMPARE(m_navigator->currentPage(), start);
        m_messages->removeAll();
    }
    // A typed code opens the review page trimmed; the start page stays underneath.
    start->codeField()->setText(QStringLiteral("  SN-9001 "));
    QTest::mouseClick(start->identifyButton(), Qt::LeftButton);
    auto *review = qobject_cast<HardwareIdentifyReviewPage *>(m_navigator->currentPage());
    QVERIFY(review);
    QCOMPARE(review->scannedCode(), std::optional<QString>(QStringLiteral("SN-9001")));
    QCOMPARE(review->serialNumberField()->text(), QStringLiteral("SN-9001"));
    QTRY_VERIFY_WITH_TIMEOUT(!review->isIdentifying(), 15000);
    m_navigator->pop();
    QCOMPARE(m_navigator->currentPage(), start);
    QCOMPARE(start->codeField()->text(), QStringLiteral("  SN-9001 "));
}

void HardwarePagesTest::photoFromTheCameraOrAnImageFile()
{
    const TestCompany company = m_backend->createCompany();
    openWindow();
    auto *start = new HardwareIdentifyPage(Company(company.id, company.name, QStringLiteral("owner")));
    m_navigator->push(start);

    // A camera photo is kept as it was taken; the capture asks for the rear camera, 88, 2200.
    const QString cameraFile = m_dir->filePath(QStringLiteral("camera.jpg"));
    QImage shot(640, 480, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    QVERIFY(shot.save(cameraFile, "JPEG", 88));
    QFile file(cameraFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray cameraBytes = file.readAll();
    m_camera->answers = {QString(), cameraFile}; // a cancel, then a photo
    awaitTask(start->takePhoto());
    QVERIFY(!start->photo());
    QVERIFY(!start->photoRow()->isVisible());
    awaitTask(start->takePhoto());
    QCOMPARE(start->photo(), std::optional<QByteArray>(cameraBytes));
    QCOMPARE(m_camera->calls.size(), 2);
    QCOMPARE(m_camera->calls.last().preferredCamera, ImagePicker::Camera::Rear);
    QCOMPARE(m_camera->calls.last().imageQuality, 88);
    QCOMPARE(m_camera->calls.last().maxWidth, std::optional<int>(2200));
    QVERIFY(start->photoRow()->isVisible());
    QCOMPARE(start->photoButton()->text(), QStringLiteral("Ripeti foto etichetta"));
    QVERIFY(m_files->calls.isEmpty());

    // No camera: a chosen picture file becomes a JPEG at most 2200 pixels wide.
    const QString wide = m_dir->filePath(QStringLiteral("wide.png"));
    QImage big(3000, 1000, QImage::Format_RGB32);
    big.fill(Qt::yellow);
    QVERIFY(big.save(wide, "PNG"));
    const QString notAPicture = m_dir->filePath(QStringLiteral("notes.png"));
    QFile junk(notAPicture);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    m_files->openAnswers = {{notAPicture}, {wide}};
    awaitTask(start->takePhoto());
    QCOMPARE(snack(), QStringLiteral("Immagine non leggibile: notes.png"));
    QCOMPARE(start->photo(), std::optional<QByteArray>(cameraBytes)); // unchanged
    awaitTask(start->takePhoto());
    QVERIFY(start->photo());
    QBuffer buffer;
    buffer.setData(*start->photo());
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(2200, 733));
    QCOMPARE(m_files->calls.size(), 2);
    QVERIFY(m_files->calls.first().extensions.contains(QStringLiteral("jpg")));

    // A photo alone is enough to go on.
    QTest::mouseClick(start->identifyButton(), Qt::LeftButton);
    QVERIFY(qobject_cast<HardwareIdentifyReviewPage *>(m_navigator->currentPage()));
}

void HardwarePagesTest::scannerReturnsOneCode()
{
    const TestCompany company = m_backend->createCompany();
    openWindow();
    auto *start = new HardwareIdentifyPage(Company(company.id, company.name, QStringLiteral("owner")));
    m_navigator->push(start);
    start->codeField()->setText(QStringLiteral("typed"));

    // Going back from the scanner leaves the field as it was.
    auto first = start->scanCode();
    QVERIFY(qobject_cast<HardwareCodeScannerPage *>(m_navigator->currentPage()));
    m_navigator->pop();
    awaitTask(std::move(first));
    QCOMPARE(start->codeField()->text(), QStringLiteral("typed"));

    auto second = start->scanCode();
    auto *scanner = qobject_cast<HardwareCodeScannerPage *>(m_navigator->currentPage());
    QVERIFY(scanner);
    // No camera: torch and camera switch are there but disabled.
    int disabled = 0;
    for (const UnifiedSectionActions::Entry &entry : scanner->toolbar()->entries())
        disabled += entry.label == QLatin1String("Azione") && !entry.onSelected ? 1 : 0;
    QCOMPARE(disabled, 2);
    const int depth = m_navigator->depth();
    scanner->onDetect({{QStringLiteral("QRCode"), QStringLiteral("   ")}});
    QCOMPARE(m_navigator->depth(), depth); // nothing usable: still scanning
    scanner->onDetect({{QStringLiteral("QRCode"), QStringLiteral(" ")}, {QStringLiteral("EAN13"), QStringLiteral(" 4006381333931 ")},
                       {QStringLiteral("QRCode"), QStringLiteral("later")}});
    scanner->onDetect({{QStringLiteral("QRCode"), QStringLiteral("second detection")}});
    awaitTask(std::move(second));
    QCOMPARE(m_navigator->depth(), depth - 1);
    QCOMPARE(m_navigator->currentPage(), start);
    QCOMPARE(start->codeField()->text(), QStringLiteral("4006381333931"));
}

void HardwarePagesTest::scannerReadsAChosenPicture()
{
    openWindow();
    auto *holder = new QWidget;
    m_navigator->push(holder);
    auto *scanner = new HardwareCodeScannerPage;
    auto result = m_navigator->push(scanner);

    const QString aztec = m_dir->filePath(QStringLiteral("aztec.png"));
    QVERIFY(codePicture(ZXing::BarcodeFormat::Aztec, QStringLiteral("OTHER-KIND")).save(aztec));
    const QString qr = m_dir->filePath(QStringLiteral("qr.png"));
    QVERIFY(codePicture(ZXing::BarcodeFormat::QRCode, QStringLiteral("HW-LABEL-77")).save(qr));
    m_files->openAnswers = {{aztec}, {qr}};
    awaitTask(scanner->chooseImage());
    QCOMPARE(snack(), QStringLiteral("Nessun codice trovato nell’immagine."));
    QCOMPARE(m_navigator->currentPage(), scanner);
    QTest::mouseClick(scanner->chooseImageButton(), Qt::LeftButton);
    QCOMPARE(awaitTask(std::move(result), 15000).toString(), QStringLiteral("HW-LABEL-77"));
    QCOMPARE(m_navigator->currentPage(), holder);
}

void HardwarePagesTest::answerFillsOnlyWhatItSays()
{
    const TestCompany company = m_backend->createCompany();
    const QString code = addAnswer(200, QStringLiteral("{\"result\":{\"brand\":\" Acme \",\"model\":\"K2\",\"serial_number\":\"\",\"description\":\"\",\"location\":\"Ingresso\",\"ip_address\":\"10.0.0.9\",\"device_role\":\"camera\",\"confidence\":87.5,\"evidence\":\"\"}}"));
    HardwareIdentifyReviewPage *page = openReview(company, QStringLiteral("s"), QStringLiteral("c"),
                                                  QStringLiteral("cctv"), code);
    QVERIFY(page->progressCard()->isVisible());
    QVERIFY(!page->confirmButton()->isEnabled());
    QCOMPARE(page->serialNumberField()->text(), code); // the scanned code, before any answer
    QTRY_VERIFY_WITH_TIMEOUT(!page->isIdentifying(), 15000);
    QCOMPARE(page->brandField()->text(), QStringLiteral("Acme"));
    QCOMPARE(page->modelField()->text(), QStringLiteral("K2"));
    QCOMPARE(page->serialNumberField()->text(), code); // an empty answer text leaves the field
    QCOMPARE(page->descriptionField()->text(), QStringLiteral("Nuovo dispositivo"));
    QCOMPARE(page->ipAddressField()->text(), QStringLiteral("10.0.0.9"));
    QCOMPARE(page->deviceRoleField()->text(), QStringLiteral("camera"));
    QCOMPARE(page->locationField()->text(), QString()); // never filled from the answer
    QVERIFY(page->proposalCard()->isVisible());
    QVERIFY(!page->errorCard()->isVisible());
    QVERIFY(!page->progressCard()->isVisible());
    auto *confidence = page->proposalCard()->findChild<Text *>(QStringLiteral("hardwareReviewConfidence"));
    QCOMPARE(confidence->text(), QStringLiteral("AI 88%"));
    auto *evidence = page->proposalCard()->findChild<Text *>(QStringLiteral("hardwareReviewEvidence"));
    QCOMPARE(evidence->text(), QStringLiteral("Verifica i dati proposti."));
    QVERIFY(page->confirmButton()->isEnabled());

    // Narrower than 700: the short title and at most three lines of evidence.
    QCOMPARE(page->titleText()->text(), QStringLiteral("Morvane Identify AI"));
    m_window->resize(600, 900);
    QTRY_VERIFY(page->isCompact());
    QCOMPARE(page->titleText()->text(), QStringLiteral("Identify AI"));
    QCOMPARE(evidence->maxLines(), 3);
    m_window->resize(900, 900);
    QTRY_VERIFY(!page->isCompact());
    QCOMPARE(page->titleText()->text(), QStringLiteral("Morvane Identify AI"));
}

void HardwarePagesTest::failedRetryKeepsTheProposal()
{
    const TestCompany company = m_backend->createCompany();
    const QString code =
        addAnswer(200, QStringLiteral("{\"result\":{\"serial_number\":\"SN-FROM-LABEL\",\"evidence\":\"Letto\",\"confidence\":60}}"));
    HardwareIdentifyReviewPage *page = openReview(company, QStringLiteral("s"), QStringLiteral("c"),
                                                  QStringLiteral("cctv"), code);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isIdentifying(), 15000);
    QCOMPARE(page->serialNumberField()->text(), QStringLiteral("SN-FROM-LABEL")); // an answer's serial replaces the code
    m_backend->sql(QStringLiteral("update local.hardware_catalogue set body = '{\"error\":\"Servizio occupato\"}'"
                                  " where code = $1"),
                   {code});
    awaitTask(page->identify(), 15000);
    QVERIFY(page->proposalCard()->isVisible());
    QVERIFY(page->errorCard()->isVisible());
    QCOMPARE(page->errorMessage(), std::optional<QString>(QStringLiteral("Servizio occupato")));
    QCOMPARE(page->serialNumberField()->text(), QStringLiteral("SN-FROM-LABEL"));
}

void HardwarePagesTest::timeOutShowsTheMessageAndTheRetry()
{
    const TestCompany company = m_backend->createCompany();
    HangingServer server;
    FakeClock clock;
    AuthOptions options;
    options.clock = &clock;
    BackendClient client(server.url(), m_backend->anonKey(), options);
    HardwareIdentifyReviewPage *page = openReview(company, QStringLiteral("s"), QStringLiteral("c"),
                                                  QStringLiteral("cctv"), QStringLiteral("SN-1"), &client);
    QTRY_COMPARE(server.connections(), 1);
    clock.advance(HardwareIdentifyService::kTimeout);
    QTRY_VERIFY(!page->isIdentifying());
    QVERIFY(page->errorCard()->isVisible());
    auto *message = page->errorCard()->findChild<Text *>(QStringLiteral("hardwareReviewErrorText"));
    QCOMPARE(message->text(), QStringLiteral("Morvane Identify non ha risposto entro 90 secondi."));
    QVERIFY(page->retryButton()->isVisible());
    QVERIFY(page->confirmButton()->isEnabled()); // saving stays possible
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    QVERIFY(page->isIdentifying());
    QVERIFY(!page->errorCard()->isVisible());
    QTRY_COMPARE(server.connections(), 2);
    m_window.reset();
    clock.advance(HardwareIdentifyService::kTimeout); // the retry ends after the page is gone
    QTest::qWait(20);
}

void HardwarePagesTest::answerAfterClosingChangesNothing()
{
    const TestCompany company = m_backend->createCompany();
    const QString customer = addCustomer(company.id, QStringLiteral("Alfa Srl"));
    const QString system = addSystem(company.id, customer, QStringLiteral("Ufficio"), QStringLiteral("cctv"));
    HangingServer server;
    FakeClock clock;
    AuthOptions options;
    options.clock = &clock;
    BackendClient client(server.url(), m_backend->anonKey(), options);
    HardwareIdentifyReviewPage *page = openReview(company, system, customer, QStringLiteral("cctv"),
                                                  QStringLiteral("SN-2"), &client);
    const QPointer<HardwareIdentifyReviewPage> guard(page);
    QTRY_COMPARE(server.connections(), 1);
    m_navigator->pop();
    QTRY_VERIFY(!guard);
    clock.advance(HardwareIdentifyService::kTimeout);
    QTest::qWait(50);
    QCOMPARE(m_navigator->depth(), 1);
    QVERIFY(m_messages->visibleTexts().isEmpty());
    QVERIFY(devices(company.id).isEmpty());
}

void HardwarePagesTest::noCustomersSavesNothing()
{
    const TestCompany company = m_backend->createCompany();
    const QString code = addAnswer(200, QStringLiteral("{\"result\":{\"brand\":\"Acme\"}}"));
    HardwareIdentifyReviewPage *page = openReview(company, std::nullopt, std::nullopt, std::nullopt, code);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isIdentifying(), 15000);
    awaitTask(page->saveDevice(), 15000);
    QCOMPARE(snack(), QStringLiteral("Nessun cliente disponibile. Crea prima il cliente."));
    QVERIFY(!m_window->findChild<HardwareChoiceDialog *>());
    QCOMPARE(m_navigator->currentPage(), page);
    QVERIFY(!page->isSaving());
    QVERIFY(devices(company.id).isEmpty());
}

void HardwarePagesTest::customerWithoutActiveSystemsSavesNothing()
{
    const TestCompany company = m_backend->createCompany();
    const QString customer = addCustomer(company.id, QStringLiteral("Beta Spa"));
    addSystem(company.id, customer, QStringLiteral("Dismesso"), QStringLiteral("cctv"), false);
    // Another customer's active system is not offered for this one.
    addSystem(company.id, addCustomer(company.id, QStringLiteral("Gamma Srl")), QStringLiteral("Altro"),
              QStringLiteral("cctv"));
    const QString code = addAnswer(200, QStringLiteral("{\"result\":{\"brand\":\"Acme\"}}"));
    HardwareIdentifyReviewPage *page = openReview(company, std::nullopt, std::nullopt, std::nullopt, code);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isIdentifying(), 15000);
    auto saving = page->saveDevice();
    HardwareChoiceDialog *customers = waitForDialog();
    QVERIFY(customers);
    auto *title = customers->findChild<Text *>(QStringLiteral("hardwareChoiceTitle"));
    QCOMPARE(title->text(), QStringLiteral("Associa a un cliente"));
    // Newest first: Gamma, then Beta.
    auto *beta = customers->findChild<QPushButton *>(QStringLiteral("hardwareChoice1"));
    QVERIFY(beta);
    QCOMPARE(beta->text(), QStringLiteral("Beta Spa"));
    QTest::mouseClick(beta, Qt::LeftButton);
    awaitTask(std::move(saving), 15000);
    QCOMPARE(snack(), QStringLiteral("Nessun impianto disponibile per Beta Spa. Crea prima l’impianto."));
    QVERIFY(!page->isSaving());
    QVERIFY(devices(company.id).isEmpty());
}

void HardwarePagesTest::savedDeviceLandsInTheChosenSystem()
{
    const TestCompany company = m_backend->createCompany();
    const QString customer = addCustomer(company.id, QStringLiteral("Delta Srl"));
    const QString older = addSystem(company.id, customer, QStringLiteral("Magazzino"), QStringLiteral("cctv"));
    const QString chosen = addSystem(company.id, customer, QStringLiteral("Sede"), QStringLiteral(" Intrusion "));
    const QString code = addAnswer(
        200, QStringLiteral("{\"error\":null,\"result\":{\"description\":\"Centrale allarme\",\"brand\":\"Acme\",\"model\":\"K2\",\"part_number\":\"PN-7\",\"serial_number\":\"SN-77\",\"device_role\":\"alarm_control_panel\",\"confidence\":91,\"evidence\":\"Targhetta\",\"source_urls\":[\"https://acme.example/k2\"]}}"));
    HardwareIdentifyReviewPage *page = openReview(company, std::nullopt, std::nullopt, std::nullopt, code);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isIdentifying(), 15000);
    page->locationField()->setText(QStringLiteral(" Ingresso "));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    const QPointer<HardwareChoiceDialog> customers = waitForDialog();
    QVERIFY(customers);
    QTest::mouseClick(customers->findChild<QPushButton *>(QStringLiteral("hardwareChoice0")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!customers, 5000);
    HardwareChoiceDialog *systems = waitForDialog();
    QVERIFY(systems);
    QCOMPARE(systems->findChild<Text *>(QStringLiteral("hardwareChoiceTitle"))->text(),
             QStringLiteral("Impianto • Delta Srl"));
    auto *newest = systems->findChild<QPushButton *>(QStringLiteral("hardwareChoice0"));
    QCOMPARE(newest->text(), QStringLiteral("Sede\nTorino"));
    QVERIFY(systems->findChild<QPushButton *>(QStringLiteral("hardwareChoice1")));
    QTest::mouseClick(newest, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_navigator->depth(), 1, 15000); // closed after the save
    QCOMPARE(snack(), QStringLiteral("Dispositivo salvato in Morvane."));
    const QList<QJsonObject> rows = devices(company.id);
    QCOMPARE(rows.size(), 1);
    const QJsonObject device = rows.first();
    QCOMPARE(device.value("customer_id").toString(), customer);
    QCOMPARE(device.value("system_id").toString(), chosen);
    QVERIFY(device.value("system_id").toString() != older);
    QCOMPARE(device.value("name").toString(), QStringLiteral("Centrale allarme"));
    QCOMPARE(device.value("device_type").toString(), QStringLiteral("hardware"));
    QCOMPARE(device.value("module_code").toString(), QStringLiteral("alarm"));
    QCOMPARE(device.value("device_role").toString(), QStringLiteral("alarm_control_panel"));
    QCOMPARE(device.value("brand").toString(), QStringLiteral("Acme"));
    QCOMPARE(device.value("serial_number").toString(), QStringLiteral("SN-77"));
    QCOMPARE(device.value("location").toString(), QStringLiteral("Ingresso"));
    QCOMPARE(device.value("notes").toString(),
             QStringLiteral("P/N: PN-7\nScan: ") + code
                 + QStringLiteral("\nIdentify confidence: 91%\nIdentify: Targhetta\nFonti: https://acme.example/k2"));
}

void HardwarePagesTest::failedIdentificationStillSaves()
{
    const TestCompany company = m_backend->createCompany();
    const QString customer = addCustomer(company.id, QStringLiteral("Epsilon Srl"));
    const QString system = addSystem(company.id, customer, QStringLiteral("Sede"), QStringLiteral("cctv"));
    const QString code = QStringLiteral("001A2B3C4D5E");
    m_backend->sql(QStringLiteral("insert into local.hardware_catalogue (code, status, body) values ($1, 200, $2)"
                                  " on conflict (code) do update set body = excluded.body"),
                   {code, QStringLiteral("{\"error\":\"Servizio non raggiungibile\"}")});
    HardwareIdentifyReviewPage *page =
        openReview(company, system, customer, QStringLiteral("videosorveglianza"), code);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isIdentifying(), 15000);
    QVERIFY(page->errorCard()->isVisible());
    QCOMPARE(page->macAddressField()->text(), QStringLiteral("00:1A:2B:3C:4D:5E"));
    QVERIFY(page->serialNumberField()->text().isEmpty());
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_navigator->depth(), 1, 15000);
    QVERIFY(!m_window->findChild<HardwareChoiceDialog *>());
    const QList<QJsonObject> rows = devices(company.id);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("system_id").toString(), system);
    QCOMPARE(rows.first().value("name").toString(), QStringLiteral("Nuovo dispositivo"));
    QCOMPARE(rows.first().value("module_code").toString(), QStringLiteral("cctv"));
    QCOMPARE(rows.first().value("notes").toString(), QStringLiteral("MAC: 00:1A:2B:3C:4D:5E\nScan: 001A2B3C4D5E"));
}

MORVANE_TEST_MAIN(HardwarePagesTest)
#include "hardware_pages_test.moc"
