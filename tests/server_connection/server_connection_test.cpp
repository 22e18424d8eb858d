/*
 * Checks the three ways a client comes to trust a server: importing a connection text, redeeming a
 * typed pairing code and asking a server for its health answer. Qt Test runs each test once per
 * row that its matching _data function adds, and most rows pair an input with the exact failure
 * text, an empty text meaning success. One backend and one fake clock, set up before the first
 * test, serve the whole run. The relay address travels through the MORVANE_RELAY_URL environment
 * variable, which one test redirects and the per-row cleanup puts back. Refusals are turned into
 * text and compared, while the time-out test starts its call without waiting, so that it can move
 * the clock meanwhile.
 */
#include "relay_admin.h"
#include "support/scripted_http_server.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/test_backend.h"

#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/configuration/backend_configuration_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// These texts are compared character for character with what the service reports, so a change of
// wording there must be repeated here. They carry no "Exception: " or "FormatException: " prefix;
// the tests add it, because the kind of exception is part of what is checked.
const QString kTooLarge = QStringLiteral("File di connessione troppo grande.");
const QString kInvalidFile = QStringLiteral("File di connessione Morvane non valido.");
const QString kServiceRole = QStringLiteral("Non inserire mai la Service Role Key nel client.");
const QString kHttpOnlyLan =
    QStringLiteral("HTTP è consentito solo per server nella rete locale. Per server pubblici è richiesto HTTPS.");
const QString kNotAuth = QStringLiteral("Il server risponde, ma non sembra un endpoint Supabase Auth compatibile.");
const QString kCodeFormat = QStringLiteral("Inserisci il codice mostrato da Morvane Server.");
const QString kCodeUnavailable =
    QStringLiteral("Codice scaduto, già utilizzato o non disponibile. Generane uno nuovo sul server.");
const QString kBadTunnel = QStringLiteral("Collegamento non valido.");

QJsonObject validFile()
{
    return QJsonObject{{QStringLiteral("format"), QStringLiteral("morvane-connection")},
                       {QStringLiteral("version"), 1},
                       {QStringLiteral("mode"), QStringLiteral("on_premise")},
                       {QStringLiteral("url"), QStringLiteral("srv.example.it/")},
                       {QStringLiteral("publishableKey"), QStringLiteral("  sb_publishable_abc  ")}};
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Takes the object by value, so the caller's file stays as it was and calls can be nested to
// change several members. An undefined value removes the key, which is how rows express a missing
// member; a JSON null is inserted as null instead.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// A valid file whose label pads it to exactly `length` UTF-16 units, with letters
// that take two bytes in UTF-8 so bytes and characters differ.
QString fileOfLength(qsizetype length)
{
    // The size with an empty label is the fixed part, and the label fills the rest: if it were
    // 150, a length of 16384 would need 16234 letters. A length below the fixed part gives a
    // negative count, which QString turns into an empty string, so fileOfLength(0) returns just
    // the fixed part.
    const qsizetype base = compact(with(validFile(), QStringLiteral("label"), QString())).size();
    return compact(with(validFile(), QStringLiteral("label"), QString(length - base, QChar(u'è'))));
}

// The failure's text form as a page shows it, or an empty text when `call` succeeded.
QString pageFailureOf(const std::function<void()> &call)
{
    // Only exceptions derived from std::exception become text; anything else escapes and fails the
    // test. The text starts with the kind of exception, for example "FormatException: ", so
    // callers check kind and message in one comparison.
    try {
        call();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}

// Result slot for a task that runs while the test goes on. Once done is true, either failure or
// value is set; before that neither can be relied on.
template <typename T> struct TaskOutcome
{
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> value;
};

// Both parameters are taken by value because the coroutine outlives the calling expression: its
// frame then owns the task and a share of the outcome, where references could dangle after the
// first suspension.
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        // The exception is stored, not thrown on, since nobody awaits the task returned by drive
        // and the failure would otherwise go unnoticed.
        outcome->failure = std::current_exception();
    }
    // Set last and on both paths, so a test that sees done can read the failure or the value at
    // once.
    outcome->done = true;
}

} // namespace

class ServerConnectionTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void importConnection_data();
    void importConnection();
    void normalizePairingCode_data();
    void normalizePairingCode();

    void verifyServerAgainstLocalBackend();
    void healthAnswer_data();
    void healthAnswer();
    void refusedAddressOrKeySendsNothing_data();
    void refusedAddressOrKeySendsNothing();
    void networkCallsGiveUpAfter25Seconds_data();
    void networkCallsGiveUpAfter25Seconds();

    void redeemedCodeGivesTunnelOnce();
    void unavailableCodes_data();
    void unavailableCodes();
    void pairingAnswerMustNameRelayTunnel_data();
    void pairingAnswerMustNameRelayTunnel();
    void pairingAdministrationNeedsServiceKey();

private:
    // Created in initTestCase and not in the constructor; cleanup dereferences it after each row,
    // so it has to live until the last test has ended.
    std::unique_ptr<TestBackend> m_backend;
    // Handed to the platform by address, so it must outlive its use there; time moves for the code
    // under test only when a test advances it.
    FakeClock m_clock;
};

void ServerConnectionTest::initTestCase()
{
    // The backend comes first because the relay address below is read from it.
    m_backend = std::make_unique<TestBackend>();
    Platform::setClock(&m_clock);
    qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
}

void ServerConnectionTest::cleanupTestCase()
{
    // Withdraws the pointer to m_clock while the clock still exists, before the test object is
    // destroyed.
    Platform::setClock(nullptr);
}

void ServerConnectionTest::cleanup()
{
    // Runs after each row, also after a failed one. Without it, the silent server's address set by
    // the time-out test would stay in the environment and the pairing tests that follow would call
    // a server that is gone.
    qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
}

void ServerConnectionTest::importConnection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure"); // empty: accepted
    QTest::addColumn<QString>("url");
    QTest::addColumn<QVariant>("label"); // invalid: no label

    const QString url = QStringLiteral("https://srv.example.it");
    // Refused imports are expected as plain "Exception", unlike malformed pairing codes, which are
    // reported as "FormatException".
    const QString inFormat = QStringLiteral("Exception: ");
    QTest::newRow("minimal, no label") << compact(validFile()) << "" << url << QVariant();
    // A null label counts as no label, whereas a number as label, further down, makes the file
    // invalid.
    QTest::newRow("label null") << compact(with(validFile(), "label", QJsonValue::Null)) << "" << url << QVariant();
    QTest::newRow("label kept as given, extra members ignored")
        << compact(with(with(validFile(), "label", "  Sede Treviso "), "exportedBy", 42)) << "" << url
        << QVariant(QStringLiteral("  Sede Treviso "));
    // The text is edited after serialising because the number 1.0 would be written as 1 again and
    // the row would test nothing new.
    QTest::newRow("version 1.0 is 1") << compact(validFile()).replace(QStringLiteral("\"version\":1"), QStringLiteral("\"version\":1.0"))
                                      << "" << url << QVariant();
    // The limit is inclusive and counts characters: this text has 16384 of them but more bytes in
    // UTF-8, so a check on bytes would refuse it. The expected label is rebuilt from the same sum,
    // 16384 minus the size of the file with an empty label.
    QTest::newRow("exactly 16384 characters, more bytes") << fileOfLength(16384) << "" << url
                                                          << QVariant(QString(16384 - fileOfLength(0).size(), QChar(u'è')));
    QTest::newRow("16385 characters") << fileOfLength(16385) << inFormat + kTooLarge << "" << QVariant();
    // Blanks fill the text up to 16385 characters. The file would be valid once trimmed, so this
    // row pins that the length is measured before any trimming.
    QTest::newRow("16385 characters of blanks before a valid file")
        << QString(16385 - compact(validFile()).size(), QLatin1Char(' ')) + compact(validFile()) << inFormat + kTooLarge
        << "" << QVariant();
    // The version must be a JSON number; a string that looks like it is not converted.
    QTest::newRow("version is the string 1") << compact(with(validFile(), "version", "1")) << inFormat + kInvalidFile << ""
                                             << QVariant();
    QTest::newRow("version 2") << compact(with(validFile(), "version", 2)) << inFormat + kInvalidFile << "" << QVariant();
    QTest::newRow("version missing") << compact(with(validFile(), "version", QJsonValue::Undefined))
                                     << inFormat + kInvalidFile << "" << QVariant();
    QTest::newRow("other format") << compact(with(validFile(), "format", "morvane-backup")) << inFormat + kInvalidFile << ""
                                  << QVariant();
    QTest::newRow("cloud mode") << compact(with(validFile(), "mode", "cloud")) << inFormat + kInvalidFile << "" << QVariant();
    QTest::newRow("label a number") << compact(with(validFile(), "label", 7)) << inFormat + kInvalidFile << "" << QVariant();
    QTest::newRow("url missing") << compact(with(validFile(), "url", QJsonValue::Undefined)) << inFormat + kInvalidFile << ""
                                 << QVariant();
    QTest::newRow("key an array") << compact(with(validFile(), "publishableKey", QJsonArray{QStringLiteral("k")}))
                                  << inFormat + kInvalidFile << "" << QVariant();
    // Wrapping the valid object in an array shows that the top level itself must be an object.
    QTest::newRow("an array, not an object") << QStringLiteral("[") + compact(validFile()) + QStringLiteral("]")
                                             << inFormat + kInvalidFile << "" << QVariant();
    QTest::newRow("a JSON string") << QStringLiteral("\"morvane-connection\"") << inFormat + kInvalidFile << "" << QVariant();
    // Here and in the next row the file is well formed, so the specific address or key message is
    // expected and not the general one for an invalid file.
    QTest::newRow("plain http to a public host") << compact(with(validFile(), "url", "http://srv.example.it"))
                                                 << inFormat + kHttpOnlyLan << "" << QVariant();
    QTest::newRow("secret key") << compact(with(validFile(), "publishableKey", "sb_secret_0123456789"))
                                << inFormat + kServiceRole << "" << QVariant();
}

void ServerConnectionTest::importConnection()
{
    QFETCH(QString, text);
    QFETCH(QString, failure);
    QFETCH(QString, url);
    QFETCH(QVariant, label);

    std::optional<BackendConfiguration> imported;
    QCOMPARE(pageFailureOf([&] { imported = BackendConfigurationService::importConnection(text); }), failure);
    // Nothing was imported in a refused row. Past this point the comparison above has shown that
    // the call returned, so imported holds a value and may be dereferenced.
    if (!failure.isEmpty())
        return;
    QCOMPARE(imported->mode(), BackendMode::onPremise);
    QCOMPARE(imported->url(), url);
    QCOMPARE(imported->publishableKey(), QStringLiteral("sb_publishable_abc"));
    // Presence is compared before the text, so a missing label is told apart from an empty one and
    // the optional is never read when it is empty.
    QCOMPARE(imported->label().has_value(), label.isValid());
    if (label.isValid())
        QCOMPARE(*imported->label(), label.toString());
}

void ServerConnectionTest::normalizePairingCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // empty: refused
    // The result is the bare 16 hexadecimal digits in capitals, without prefix, dashes or blanks,
    // whatever form was typed.
    QTest::newRow("prefix, lower case, dashes") << "morvane-connect:v1:0123-4567-89ab-cdef" << "0123456789ABCDEF";
    QTest::newRow("blanks around and inside") << "  0123 4567 89AB CDEF \n" << "0123456789ABCDEF";
    // The digits are valid, so only the capitals in the prefix cause the refusal: digits may be in
    // either case, the prefix may not.
    QTest::newRow("prefix in capitals") << "MORVANE-CONNECT:V1:0123456789ABCDEF" << "";
    // The prefix is taken off once; what remains still holds letters that are no hexadecimal
    // digits.
    QTest::newRow("prefix twice") << "morvane-connect:v1:morvane-connect:v1:0123456789ABCDEF" << "";
    QTest::newRow("15 digits") << "0123-4567-89AB-CDE" << "";
    QTest::newRow("17 digits") << "0123-4567-89AB-CDEF0" << "";
    // Inside the code a tab is refused although spaces are dropped there; the line break accepted
    // above stands at the end of the input.
    QTest::newRow("tab inside") << "01234567\t89ABCDEF" << "";
    QTest::newRow("letter beyond F") << "0123-4567-89AB-CDEG" << "";
    QTest::newRow("empty") << "" << "";
}

void ServerConnectionTest::normalizePairingCode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (!expected.isEmpty()) {
        // Called without pageFailureOf, so an unexpected refusal surfaces as an uncaught exception
        // and fails the row.
        QCOMPARE(BackendConfigurationService::normalizePairingCode(input), expected);
        return;
    }
    QCOMPARE(pageFailureOf([&] { BackendConfigurationService::normalizePairingCode(input); }),
             QStringLiteral("FormatException: ") + kCodeFormat);
}

void ServerConnectionTest::verifyServerAgainstLocalBackend()
{
    BackendConfigurationService service;
    // Blanks on both sides and a final slash imitate a pasted address; the call succeeds only if
    // they are cleaned off before the health path is appended.
    const QString url = QStringLiteral("  ") + m_backend->url().toString() + QStringLiteral("/ ");
    const QJsonObject health = awaitTask(service.verifyServer(m_backend->anonKey(), url));
    QCOMPARE(health.value(QStringLiteral("name")).toString().toLower(), QStringLiteral("gotrue"));
    QVERIFY(!health.value(QStringLiteral("version")).toString().isEmpty());

    // A base path the server does not know ends in its 404.
    const QString missing = m_backend->url().toString() + QStringLiteral("/nowhere");
    QCOMPARE(pageFailureOf([&] { awaitTask(service.verifyServer(m_backend->anonKey(), missing)); }),
             QStringLiteral("Exception: Il server ha risposto con HTTP 404."));
}

void ServerConnectionTest::healthAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure"); // empty: accepted; a leading "^" makes it a pattern

    QTest::newRow("name in capitals") << 200 << QByteArray(R"({"name":"GOTRUE","version":"v2.1"})") << "";
    QTest::newRow("name in small letters, padded body") << 200 << QByteArray("\n  {\"name\":\"gotrue\"}  \n") << "";
    QTest::newRow("empty body") << 200 << QByteArray() << QStringLiteral("Exception: ") + kNotAuth;
    QTest::newRow("blank body") << 200 << QByteArray(" \r\n ") << QStringLiteral("Exception: ") + kNotAuth;
    QTest::newRow("other service") << 200 << QByteArray(R"({"name":"PostgREST"})") << QStringLiteral("Exception: ") + kNotAuth;
    // The body is valid JSON and contains the right word, but only a member "name" of a top-level
    // object counts.
    QTest::newRow("name only in a JSON string") << 200 << QByteArray(R"("gotrue")") << QStringLiteral("Exception: ") + kNotAuth;
    QTest::newRow("name in an array") << 200 << QByteArray(R"([{"name":"gotrue"}])") << QStringLiteral("Exception: ") + kNotAuth;
    // The message comes from parsing and its wording is not fixed here, so the row asks only for
    // the kind of exception followed by some text.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>ok</html>") << QStringLiteral("^FormatException: .+");
    // The body alone would be accepted, which shows that the status is judged first.
    QTest::newRow("status 500 with a good body") << 500 << QByteArray(R"({"name":"GoTrue"})")
                                                 << QStringLiteral("Exception: Il server ha risposto con HTTP 500.");
    QTest::newRow("redirect is not followed") << 301 << QByteArray()
                                              << QStringLiteral("Exception: Il server ha risposto con HTTP 301.");
}

void ServerConnectionTest::healthAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);

    ScriptedHttpServer server;
    server.answerAll({status, body});
    BackendConfigurationService service;
    QJsonObject answer;
    const QString got = pageFailureOf([&] {
        answer = awaitTask(service.verifyServer(QStringLiteral(" sb_publishable_key "), server.url().toString()));
    });
    if (failure.startsWith(QLatin1Char('^')))
        QVERIFY2(QRegularExpression(failure).match(got).hasMatch(), qPrintable(got));
    else
        QCOMPARE(got, failure);

    // Holds for refused answers too: one call sends one request, with no retry and no second
    // request after the 301.
    QCOMPARE(server.received().size(), 1);
    const ScriptedHttpServer::Received &request = server.received().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/auth/v1/health"));
    // The key was passed with a blank on each side, so this also checks that it is trimmed before
    // it goes into the header.
    QCOMPARE(request.headers.value("apikey"), QByteArray("sb_publishable_key"));
    // The key travels in the apikey header only; it must not be repeated as an authorization
    // header.
    QVERIFY(request.headers.value("authorization").isEmpty());
    if (failure.isEmpty())
        QCOMPARE(answer.value(QStringLiteral("name")).toString().toLower(), QStringLiteral("gotrue"));
}

void ServerConnectionTest::refusedAddressOrKeySendsNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("emptyUrl");
    QTest::addColumn<QString>("failure");
    QTest::newRow("empty address") << "sb_publishable_key" << true
                                   << QStringLiteral("Exception: Inserisci l’indirizzo del server.");
    QTest::newRow("service role token") << "a.eyJyb2xlIjoic2VydmljZV9yb2xlIn0.c" << false
                                        << QStringLiteral("Exception: ") + kServiceRole;
    // A key made of blanks is treated as no key at all.
    QTest::newRow("no key") << "  " << false << QStringLiteral("Exception: Inserisci la Public/Anon Key.");
}

void ServerConnectionTest::refusedAddressOrKeySendsNothing()
{
    QFETCH(QString, key);
    QFETCH(bool, emptyUrl);
    QFETCH(QString, failure);
    ScriptedHttpServer server;
    // The server would give a good answer, so a failure in these rows can only come from the
    // checks made before sending.
    server.answerAll({200, R"({"name":"GoTrue"})"});
    BackendConfigurationService service;
    const QString url = emptyUrl ? QString() : server.url().toString();
    QCOMPARE(pageFailureOf([&] { awaitTask(service.verifyServer(key, url)); }), failure);
    // Keeps the event loop running for a moment, so that a request sent by mistake has time to
    // arrive; checked at once, the list could be empty merely because nothing had been processed
    // yet.
    QTest::qWait(50);
    QVERIFY(server.received().isEmpty());
}

void ServerConnectionTest::networkCallsGiveUpAfter25Seconds_data()
{
    QTest::addColumn<bool>("pairing");
    QTest::newRow("health check") << false;
    QTest::newRow("pairing") << true;
}

void ServerConnectionTest::networkCallsGiveUpAfter25Seconds()
{
    QFETCH(bool, pairing);
    ScriptedHttpServer quiet;
    quiet.answerAll(ScriptedHttpServer::Reply::silence());
    // Pairing takes its address from the environment, not from an argument, so the silent server
    // has to be set here before the call starts.
    qputenv("MORVANE_RELAY_URL", quiet.url().toString().toUtf8());

    BackendConfigurationService service;
    auto healthOutcome = std::make_shared<TaskOutcome<QJsonObject>>();
    auto pairingOutcome = std::make_shared<TaskOutcome<BackendConfiguration>>();
    // Started through drive and not awaited: the server never answers, so the test must keep
    // control to advance the clock while the call is pending.
    if (pairing)
        drive(service.redeemPairingCode(QStringLiteral("0123-4567-89ab-cdef")), pairingOutcome);
    else
        drive(service.verifyServer(QStringLiteral("sb_publishable_key"), quiet.url().toString()), healthOutcome);
    const auto done = [&] { return pairing ? pairingOutcome->done : healthOutcome->done; };

    // Waits until the request has arrived, so the call is known to be under way before the clock
    // moves. Advancing earlier could use up time that the call had not begun to count.
    QTRY_COMPARE(quiet.received().size(), 1);
    m_clock.advance(24999ms);
    // Real time passes here while the fake clock stands still, giving an early time-out the chance
    // to show itself before the check that the call is still pending.
    QTest::qWait(20);
    QVERIFY(!done());
    // 24999 ms plus 1 ms makes exactly 25 seconds, so the two checks pin the limit to the
    // millisecond.
    m_clock.advance(1ms);
    QTRY_VERIFY(done());
    const std::exception_ptr failure = pairing ? pairingOutcome->failure : healthOutcome->failure;
    // Needed before rethrowing, since std::rethrow_exception has undefined behaviour on a null
    // pointer. It also catches a call that ended with a value.
    QVERIFY(failure);
    try {
        // Rethrowing gives back the concrete type, which the text form alone would not. The
        // network handler comes first because handlers are tried in order and the general one
        // reports any other failure by its text.
        std::rethrow_exception(failure);
    } catch (const NetworkException &error) {
        QVERIFY(error.timedOut());
    } catch (const std::exception &error) {
        QFAIL(qPrintable(QStringLiteral("not a time-out: ") + errorText(error)));
    }
}

void ServerConnectionTest::redeemedCodeGivesTunnelOnce()
{
    const PairingCode made = makePairingCode(*m_backend, QJsonObject{{QStringLiteral("label"), QStringLiteral("Sede Treviso")}});
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{4}(-[0-9A-F]{4}){3}$")).match(made.code).hasMatch());

    BackendConfigurationService service;
    // Prefix and small letters make this the form a user might paste; redeeming has to normalise
    // it before asking the relay, which handed the code out in capitals.
    const QString typed = QStringLiteral("morvane-connect:v1:") + made.code.toLower();
    const BackendConfiguration paired = awaitTask(service.redeemPairingCode(typed));
    QCOMPARE(paired.mode(), BackendMode::onPremise);
    const QUrl tunnel(paired.url());
    QCOMPARE(tunnel.scheme(), QStringLiteral("https"));
    // Only the host is compared, so a difference in port between the tunnel address and the test
    // relay does not matter.
    QCOMPARE(tunnel.host(), m_backend->relayUrl().host());
    QCOMPARE(tunnel.path(), QStringLiteral("/native-tunnel/v1/servers/") + made.serverId);
    QCOMPARE(paired.publishableKey(), m_backend->anonKey());
    QCOMPARE(paired.label(), std::optional<QString>(QStringLiteral("Sede Treviso")));

    // The same code again, now exactly as it was handed out, so the refusal is due to its having
    // been used and not to its form.
    QCOMPARE(pageFailureOf([&] { awaitTask(service.redeemPairingCode(made.code)); }),
             QStringLiteral("FormatException: ") + kCodeUnavailable);
}

void ServerConnectionTest::unavailableCodes_data()
{
    QTest::addColumn<int>("expiresInSeconds");
    QTest::addColumn<bool>("unknown");
    QTest::newRow("expired a second ago") << -1 << false;
    // The boundary case: with a lifetime of zero seconds the code already counts as expired.
    QTest::newRow("expires now") << 0 << false;
    // The lifetime of 600 seconds rules out expiry, leaving the changed digit as the only reason
    // for the refusal.
    QTest::newRow("never made") << 600 << true;
}

void ServerConnectionTest::unavailableCodes()
{
    QFETCH(int, expiresInSeconds);
    QFETCH(bool, unknown);
    const PairingCode made =
        makePairingCode(*m_backend, QJsonObject{{QStringLiteral("expiresInSeconds"), expiresInSeconds}});
    // Flipping one digit gives a code the relay never handed out.
    QString code = made.code;
    // A leading 0 becomes 1 and any other digit becomes 0, so the code always changes yet stays 16
    // valid digits. It therefore passes the format check and gets the message for unavailable
    // codes, not the one for a wrong format.
    if (unknown)
        code[0] = code[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    BackendConfigurationService service;
    QCOMPARE(pageFailureOf([&] { awaitTask(service.redeemPairingCode(code)); }),
             QStringLiteral("FormatException: ") + kCodeUnavailable);
}

void ServerConnectionTest::pairingAnswerMustNameRelayTunnel_data()
{
    QTest::addColumn<QString>("tunnelUrl");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("failure");
    // The first row is accepted only because the test relay is reached under this same host; if
    // the backend listened under another name, this value would have to follow.
    const QString host = QStringLiteral("127.0.0.1");
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString bad = QStringLiteral("FormatException: ") + kBadTunnel;
    QTest::newRow("relay host, no port") << "https://" + host + "/native-tunnel/v1/servers/" + id << "" << "";
    QTest::newRow("another https host") << "https://relay.example.org/native-tunnel/v1/servers/" + id << "" << bad;
    QTest::newRow("upper-case identifier") << "https://" + host + "/native-tunnel/v1/servers/" + id.toUpper() << "" << bad;
    QTest::newRow("anything after the identifier") << "https://" + host + "/native-tunnel/v1/servers/" + id + "/x" << ""
                                                   << bad;
    // Leaves 35 of the 36 characters, so the identifier's length is checked as well as its place
    // in the path.
    QTest::newRow("identifier one short") << "https://" + host + "/native-tunnel/v1/servers/" + id.chopped(1) << "" << bad;
    // Plain http is allowed for a local host such as this one, so the address rule lets it through
    // and the tunnel check refuses it. The next row breaks both rules and reports the address
    // rule, which shows that this one is applied first.
    QTest::newRow("plain http to the relay host") << "http://" + host + "/native-tunnel/v1/servers/" + id << "" << bad;
    QTest::newRow("plain http to a public host") << "http://relay.example.org/native-tunnel/v1/servers/" + id << ""
                                                 << QStringLiteral("Exception: ") + kHttpOnlyLan;
    QTest::newRow("secret key in the answer") << "https://" + host + "/native-tunnel/v1/servers/" + id
                                              << "sb_secret_0123456789" << QStringLiteral("Exception: ") + kServiceRole;
}

void ServerConnectionTest::pairingAnswerMustNameRelayTunnel()
{
    QFETCH(QString, tunnelUrl);
    QFETCH(QString, key);
    QFETCH(QString, failure);
    QJsonObject options{{QStringLiteral("tunnelUrl"), tunnelUrl}};
    // An empty key column means the option is left out altogether, so the backend's own key is
    // used instead of an empty one.
    if (!key.isEmpty())
        options.insert(QStringLiteral("publishableKey"), key);
    const PairingCode made = makePairingCode(*m_backend, options);
    BackendConfigurationService service;
    std::optional<BackendConfiguration> paired;
    QCOMPARE(pageFailureOf([&] { paired = awaitTask(service.redeemPairingCode(made.code)); }), failure);
    // The accepted address must come back unchanged, unlike imported ones, which may be given a
    // scheme.
    if (failure.isEmpty())
        QCOMPARE(paired->url(), tunnelUrl);
}

void ServerConnectionTest::pairingAdministrationNeedsServiceKey()
{
    // No key and the public key are both turned away with 401; the last call shows that the same
    // request succeeds with the service key, so the refusals are due to the key alone.
    QCOMPARE(pairingAdminStatus(*m_backend, QString()), 401);
    QCOMPARE(pairingAdminStatus(*m_backend, m_backend->anonKey()), 401);
    QCOMPARE(pairingAdminStatus(*m_backend, m_backend->serviceKey()), 200);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it, as done below; otherwise the meta-object that lists the test slots would be missing at
// link time.
MORVANE_TEST_MAIN(ServerConnectionTest)
#include "server_connection_test.moc"
