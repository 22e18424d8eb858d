#include "hanging_server.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/systems/hardware_identification.h"
#include "runner/test_entry.h"
#include "services/systems/hardware_identify_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/parse_json.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The failure's message (our own) or its text (the backend client's); empty on success.
QString identifyFailureOf(QCoro::Task<HardwareIdentification> task,
                          std::optional<HardwareIdentification> *result = nullptr)
{
    try {
        HardwareIdentification identification = awaitTask(std::move(task));
        if (result)
            result->emplace(identification);
    } catch (const AppException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

} // namespace

// The identification service and the local backend's stand-in function: what goes out, how
// every shape of answer is read, and the time-out on the client's clock.
class HardwareIdentifyServiceTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void confidence_data();
    void confidence();
    void textsAndSources();
    void requestBody_data();
    void requestBody();
    void answerShapes_data();
    void answerShapes();
    void localFunctionWithoutCatalogueEntry();
    void localFunctionRefusals();
    void timesOutOnTheClientsClock();

private:
    QString addAnswer(int status, const QString &body, const QString &contentType = QStringLiteral("application/json"));

    std::unique_ptr<TestBackend> m_backend;
    std::optional<TestCompany> m_company;
};

void HardwareIdentifyServiceTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_company = m_backend->createCompany();
}

QString HardwareIdentifyServiceTest::addAnswer(int status, const QString &body, const QString &contentType)
{
    const QString code = TestBackend::uniqueName(QStringLiteral("HW"));
    m_backend->sql(QStringLiteral("insert into local.hardware_catalogue (code, status, content_type, body)"
                                  " values ($1, $2::integer, $3, $4)"),
                   {code, QString::number(status), contentType, body});
    return code;
}

void HardwareIdentifyServiceTest::confidence_data()
{
    QTest::addColumn<QString>("json"); // the "confidence" member as written in the answer
    QTest::addColumn<int>("expected");
    QTest::newRow("half rounds up") << "87.5" << 88;
    QTest::newRow("negative half goes to -1, then 0") << "-0.5" << 0;
    QTest::newRow("above the range") << "140" << 100;
    QTest::newRow("rounded, then limited") << "100.5" << 100;
    QTest::newRow("just below a half") << "49.49" << 49;
    QTest::newRow("text of a whole number") << "\"72\"" << 72;
    QTest::newRow("text of a decimal number") << "\"72.5\"" << 0;
    QTest::newRow("text above the range") << "\"250\"" << 100;
    QTest::newRow("text of a huge number") << "\"99999999999999999999999\"" << 100;
    QTest::newRow("negative text") << "\"-3\"" << 0;
    QTest::newRow("text that is no number") << "\"alta\"" << 0;
    QTest::newRow("null") << "null" << 0;
    QTest::newRow("true") << "true" << 0;
}

void HardwareIdentifyServiceTest::confidence()
{
    QFETCH(QString, json);
    QFETCH(int, expected);
    const QJsonObject result = QJsonDocument::fromJson(("{\"confidence\":" + json + "}").toUtf8()).object();
    QVERIFY(result.contains(QStringLiteral("confidence")));
    QCOMPARE(HardwareIdentification::fromJson(result).confidence(), expected);
    QCOMPARE(HardwareIdentification::fromJson(QJsonObject()).confidence(), 0);
}

void HardwareIdentifyServiceTest::textsAndSources()
{
    const HardwareIdentification identification = HardwareIdentification::fromJson(
        parseObject("{\"brand\":\"  Acme \",\"model\":\"   "
                    "\",\"serial_number\":12345,\"part_number\":null,\"mac_address\":\"00:1A\",\"ip_address\":\"10.0.0."
                    "5\",\"device_role\":\"camera\",\"description\":\" Telecamera bullet \",\"evidence\":\" Etichetta "
                    "letta \",\"category\":\"cctv\",\"source_urls\":[\"https://a.example\",7]}"));
    QCOMPARE(identification.brand(), QStringLiteral("Acme"));
    QCOMPARE(identification.model(), QString());
    QCOMPARE(identification.serialNumber(), QStringLiteral("12345"));
    QCOMPARE(identification.partNumber(), QString());
    QCOMPARE(identification.macAddress(), QStringLiteral("00:1A"));
    QCOMPARE(identification.ipAddress(), QStringLiteral("10.0.0.5"));
    QCOMPARE(identification.deviceRole(), QStringLiteral("camera"));
    QCOMPARE(identification.description(), QStringLiteral("Telecamera bullet"));
    QCOMPARE(identification.evidence(), QStringLiteral("Etichetta letta"));
    QCOMPARE(identification.sourceUrls(), (QStringList{"https://a.example", "7"}));
    QVERIFY(HardwareIdentification::fromJson(parseObject("{\"source_urls\":null}")).sourceUrls().isEmpty());
    QVERIFY_THROWS_EXCEPTION(FormatException, HardwareIdentification::fromJson(parseObject("{\"source_urls\":\"x\"}")));
}

void HardwareIdentifyServiceTest::requestBody_data()
{
    QTest::addColumn<bool>("withPhoto");
    QTest::addColumn<QString>("code"); // "<none>": no code given
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("photo without code")
        << true << "<none>" << QByteArray("{\"image_base64\":\"/9j/AQI=\",\"mime_type\":\"image/jpeg\"}");
    QTest::newRow("blank code without photo") << false << "   " << QByteArray("{\"mime_type\":\"image/jpeg\"}");
    QTest::newRow("nothing at all") << false << "<none>" << QByteArray("{\"mime_type\":\"image/jpeg\"}");
    QTest::newRow("padded code") << false << "  SN-42 \t"
                                 << QByteArray("{\"mime_type\":\"image/jpeg\",\"scanned_code\":\"SN-42\"}");
    QTest::newRow("photo and code, keys in order")
        << true << "ABC"
        << QByteArray("{\"image_base64\":\"/9j/AQI=\",\"mime_type\":\"image/jpeg\",\"scanned_code\":\"ABC\"}");
}

void HardwareIdentifyServiceTest::requestBody()
{
    QFETCH(bool, withPhoto);
    QFETCH(QString, code);
    QFETCH(QByteArray, expected);
    const std::optional<QByteArray> photo =
        withPhoto ? std::optional<QByteArray>(QByteArray::fromHex("ffd8ff0102")) : std::nullopt;
    const std::optional<QString> scanned = code == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(code);
    const QJsonObject body = HardwareIdentifyService::requestBody(photo, scanned);
    QCOMPARE(QJsonDocument(body).toJson(QJsonDocument::Compact), expected);
}

void HardwareIdentifyServiceTest::answerShapes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("failure"); // empty: a success
    const QString json = QStringLiteral("application/json");
    const QString invalid = QStringLiteral("Risposta Identify non valida");
    const QString unstructured = QStringLiteral("Morvane Identify non ha restituito dati strutturati");
    QTest::newRow("an array") << 200 << "[{\"result\":{}}]" << json << invalid;
    QTest::newRow("plain text") << 200 << "Telecamera Acme" << "text/plain" << invalid;
    QTest::newRow("a bare number") << 200 << "42" << json << invalid;
    QTest::newRow("error null with a result")
        << 200 << "{\"error\":null,\"result\":{\"brand\":\"Acme\",\"model\":\"K2\",\"confidence\":87.5}}" << json << "";
    QTest::newRow("error set with a result")
        << 200 << "{\"error\":\"Limite di richieste raggiunto\",\"result\":{\"brand\":\"Acme\"}}" << json
        << "Limite di richieste raggiunto";
    QTest::newRow("error that is no text") << 200 << "{\"error\":{\"code\":7}}" << json << "{\"code\":7}";
    QTest::newRow("no result") << 200 << "{\"category\":\"cctv\"}" << json << unstructured;
    QTest::newRow("a result that is no object") << 200 << "{\"result\":\"Acme K2\"}" << json << unstructured;
    QTest::newRow("source_urls an object")
        << 200 << "{\"result\":{\"brand\":\"Acme\",\"source_urls\":{\"a\":\"https://a.example\"}}}" << json
        << "Risposta Identify non valida: \"source_urls\" non è un elenco.";
}

void HardwareIdentifyServiceTest::answerShapes()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, contentType);
    QFETCH(QString, failure);
    const QString code = addAnswer(status, body, contentType);
    HardwareIdentifyService service(*m_company->owner.client);
    std::optional<HardwareIdentification> result;
    // The code goes out trimmed, so the padded one still finds its entry.
    QCOMPARE(
        identifyFailureOf(service.identify(std::nullopt, QStringLiteral("  ") + code + QStringLiteral(" ")), &result),
        failure);
    if (failure.isEmpty()) {
        QVERIFY(result);
        QCOMPARE(result->brand(), QStringLiteral("Acme"));
        QCOMPARE(result->model(), QStringLiteral("K2"));
        QCOMPARE(result->confidence(), 88);
    }
}

void HardwareIdentifyServiceTest::localFunctionWithoutCatalogueEntry()
{
    HardwareIdentifyService service(*m_company->owner.client);
    const QString code = TestBackend::uniqueName(QStringLiteral("UNKNOWN"));
    std::optional<HardwareIdentification> result;
    QCOMPARE(identifyFailureOf(service.identify(std::nullopt, code), &result), QString());
    QVERIFY(result);
    QCOMPARE(result->confidence(), 0);
    QVERIFY2(result->evidence().contains(code), qPrintable(result->evidence()));
    QVERIFY(result->brand().isEmpty());

    // A photo alone: this server recognises no images, and says so.
    const QString photoOnly = identifyFailureOf(service.identify(QByteArray("\xff\xd8\xff\xe0 label"), std::nullopt));
    QVERIFY2(photoOnly.startsWith(QStringLiteral("Il riconoscimento delle immagini non è disponibile")),
             qPrintable(photoOnly));
    // With a code beside the photo the code is looked up.
    const QString stored =
        addAnswer(200, QStringLiteral("{\"result\":{\"brand\":\"Acme\",\"model\":\"K2\",\"confidence\":90}}"));
    QCOMPARE(identifyFailureOf(service.identify(QByteArray("\xff\xd8\xff\xe0 label"), stored), &result), QString());
    QCOMPARE(result->confidence(), 90);
}

void HardwareIdentifyServiceTest::localFunctionRefusals()
{
    // Stored refusals reach the caller as the backend client's failure, status and all.
    const QString refused = addAnswer(429, QStringLiteral("{\"error\":\"Troppe richieste\"}"));
    HardwareIdentifyService service(*m_company->owner.client);
    try {
        awaitTask(service.identify(std::nullopt, refused));
        QFAIL("a 429 answer succeeded");
    } catch (const FunctionException &error) {
        QCOMPARE(error.status(), 429);
        QCOMPARE(error.message(), QStringLiteral("Troppe richieste"));
    }

    // Signed-out callers are refused, whatever they send.
    std::unique_ptr<BackendClient> anonymous = m_backend->newClient();
    HardwareIdentifyService signedOut(*anonymous);
    try {
        awaitTask(signedOut.identify(std::nullopt, refused));
        QFAIL("a signed-out call succeeded");
    } catch (const FunctionException &error) {
        QCOMPARE(error.status(), 401);
    }

    // A body far beyond any label photo is refused before it is looked at.
    try {
        awaitTask(service.identify(QByteArray(10 * 1024 * 1024, 'x'), refused));
        QFAIL("an oversized body succeeded");
    } catch (const FunctionException &error) {
        QCOMPARE(error.status(), 413);
    }
}

void HardwareIdentifyServiceTest::timesOutOnTheClientsClock()
{
    HangingServer server;
    FakeClock clock;
    AuthOptions options;
    options.clock = &clock;
    BackendClient client(server.url(), m_backend->anonKey(), options);
    HardwareIdentifyService service(client);
    bool done = false;
    QString failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto asking = service.identify(std::nullopt, QStringLiteral("SN-1"));
            co_await std::move(asking);
        } catch (const AppException &error) {
            failure = error.message();
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        done = true;
    };
    auto task = run();
    QTRY_COMPARE(server.connections(), 1);
    clock.advance(HardwareIdentifyService::kTimeout - 1s);
    QTest::qWait(50);
    QVERIFY(!done); // still waiting just before the limit, past the client's usual 30 s
    clock.advance(1s);
    QTRY_VERIFY(done);
    QCOMPARE(failure, QStringLiteral("Morvane Identify non ha risposto entro 90 secondi."));
}

MORVANE_TEST_MAIN(HardwareIdentifyServiceTest)
#include "hardware_identify_service_test.moc"
