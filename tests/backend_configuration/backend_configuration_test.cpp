/*
 * Exercises how BackendConfigurationService validates, loads, migrates and saves the choice
 * between the cloud and a company server, and how BackendConfiguration derives its display name.
 * settle and settleVoid run the coroutines to their end and turn an AppException into its message,
 * so the tests compare plain values. Before each test function and each data row, init installs a
 * fresh FakePreferences through Platform, and cleanup removes it again. store and stored fill and
 * read that fake directly, and its write log shows the order in which the service set and removed
 * keys.
 */
#include "models/configuration/backend_configuration.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/configuration/backend_configuration_service.h"
#include "support/fake_preferences.h"
#include "utils/app_exception.h"

#include <QMap>
#include <QTest>

#include <QCoro/QCoroTask>

#include <optional>

using Stored = QMap<QString, QString>;
// displayName_data has a column of this type. Stored needs no such line, because Qt registers a
// QMap of known types by itself.
Q_DECLARE_METATYPE(BackendConfiguration)

namespace {

// QCoro::waitFor never returns when the task throws, so the failure is caught inside.
template <typename T>
std::pair<std::optional<T>, std::optional<QString>> settle(QCoro::Task<T> task)
{
    // The lambda captures nothing and takes the task as a parameter, so the coroutine frame owns
    // it for as long as it runs. Exactly one half of the pair is filled, the value or the message.
    // Only AppException is turned into a message; other exceptions are not handled here.
    auto wrapper = [](QCoro::Task<T> inner) -> QCoro::Task<std::pair<std::optional<T>, std::optional<QString>>> {
        try {
            co_return std::pair<std::optional<T>, std::optional<QString>>{co_await std::move(inner), std::nullopt};
        } catch (const AppException &error) {
            co_return std::pair<std::optional<T>, std::optional<QString>>{std::nullopt, error.message()};
        }
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// The failure message of a task without a result, or nullopt when it succeeded.
std::optional<QString> settleVoid(QCoro::Task<> task)
{
    // The same shape as in settle; with no value to carry, the optional message is the whole
    // result.
    auto wrapper = [](QCoro::Task<> inner) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await std::move(inner);
            co_return std::nullopt;
        } catch (const AppException &error) {
            co_return error.message();
        }
    };
    return QCoro::waitFor(wrapper(std::move(task)));
}

// For the validators, which throw directly instead of returning a task. An empty result means that
// the call returned normally, and exceptions other than AppException pass through to the caller.
std::optional<QString> callFailureOf(auto &&call)
{
    try {
        call();
        return std::nullopt;
    } catch (const AppException &error) {
        return error.message();
    }
}

// These texts are compared whole with what the service reports, so a change of wording there has
// to be repeated here, punctuation included.
const QString kHttpMessage =
    QStringLiteral("HTTP è consentito solo per server nella rete locale. Per server pubblici è richiesto HTTPS.");
const QString kInvalidMessage = QStringLiteral("Indirizzo server non valido.");
const QString kSchemeMessage = QStringLiteral("Il server deve utilizzare HTTP oppure HTTPS.");
const QString kServiceRoleMessage = QStringLiteral("Non inserire mai la Service Role Key nel client.");

// token joins this header, a payload and a fixed last part with dots, so the token rows differ in
// their payload alone. cloudConfiguration_environmentOverridesBuild also uses the header by itself
// as a key value.
const QString kHeader = QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");
QString token(const char *payload) { return kHeader + u'.' + QString::fromLatin1(payload) + QStringLiteral(".c2lnbmF0dXJl"); }

// Contains no dots, so it is not taken for a token and no role is looked for. It serves wherever a
// test needs a key that is accepted.
const QString kGoodKey = QStringLiteral("sb_publishable_0123456789abcdefghijklmnopqrstu");

} // namespace

class BackendConfigurationTest : public QObject
{
    Q_OBJECT

private:
    // Owned by the test, from init to cleanup; Platform is given the same pointer for that time.
    FakePreferences *m_preferences = nullptr;

    // Goes past the service and its checks, so a row can start from values that the service would
    // refuse to save. These writes end up in the write log too, which migration has to allow for.
    void store(const Stored &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_preferences->setString(it.key(), it.value());
    }

    // Takes every key in the store, so a comparison also notices keys left behind or added. A
    // value that is not text appears as a marker instead of dropping out of the result.
    Stored stored() const
    {
        Stored values;
        for (const QString &key : m_preferences->keys())
            values.insert(key, m_preferences->getString(key).value_or(QStringLiteral("<not text>")));
        return values;
    }

    // For tests in which loading has to succeed. QVERIFY returns without a value and so cannot be
    // used in a function that returns one; qFatal ends the whole run instead.
    BackendConfiguration loadNow()
    {
        auto [configuration, error] = settle(BackendConfigurationService().load());
        if (error)
            qFatal("load failed: %s", qPrintable(*error));
        return *configuration;
    }

private slots:
    void init()
    {
        m_preferences = new FakePreferences;
        Platform::setPreferences(m_preferences);
        // Both variables override the cloud values of the build. Values from the surrounding
        // shell, or left by cloudConfiguration_environmentOverridesBuild, would otherwise change
        // the results of other tests.
        qunsetenv("MORVANE_CLOUD_URL");
        qunsetenv("MORVANE_CLOUD_PUBLISHABLE_KEY");
    }

    void cleanup()
    {
        // Detached before it is deleted, so that Platform does not keep a pointer to freed memory.
        // After noStore_reachesCaller it is detached already, and doing it again changes nothing.
        Platform::setPreferences(nullptr);
        delete m_preferences;
        m_preferences = nullptr;
    }

    // An accepted address comes back without surrounding blanks and trailing slashes and otherwise
    // as typed, capitals included. Rejections use distinct messages for plain HTTP to a public
    // host, a blank address, a malformed address and an unsupported scheme.
    void normalizeUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty: must fail with `message`
        QTest::addColumn<QString>("message");

        QTest::newRow("LAN http with port and slash") << "http://192.168.1.20:8000/" << "http://192.168.1.20:8000" << "";
        // A missing scheme means https even for a private address; http has to be typed.
        QTest::newRow("no scheme gets https") << "192.168.1.20:8000" << "https://192.168.1.20:8000" << "";
        QTest::newRow("blanks trimmed, case, port and path kept")
            << "  https://Srv.Example.com:8443/Base/Api//  " << "https://Srv.Example.com:8443/Base/Api" << "";
        QTest::newRow("scheme in capitals still http") << "HTTP://10.0.0.7" << "HTTP://10.0.0.7" << "";
        QTest::newRow("172.31 is private") << "http://172.31.0.5" << "http://172.31.0.5" << "";
        QTest::newRow("172.32 is public") << "http://172.32.0.5" << "" << kHttpMessage;
        QTest::newRow("172.15 is public") << "http://172.15.255.255" << "" << kHttpMessage;
        QTest::newRow("link-local") << "http://169.254.10.1" << "http://169.254.10.1" << "";
        QTest::newRow("loopback range") << "http://127.8.0.1:9" << "http://127.8.0.1:9" << "";
        QTest::newRow("192.169 is public") << "http://192.169.0.1" << "" << kHttpMessage;
        QTest::newRow("IPv6 loopback with port") << "http://[::1]:54321" << "http://[::1]:54321" << "";
        // The IPv6 link-local address is refused over http, unlike its IPv4 counterpart above.
        QTest::newRow("other IPv6 over http") << "http://[fe80::1]:80" << "" << kHttpMessage;
        QTest::newRow("localhost in capitals") << "http://LOCALHOST:3000/" << "http://LOCALHOST:3000" << "";
        // The ending of the name does not make it count as local, so this host needs https.
        QTest::newRow("LAN host name over http") << "http://server.lan" << "" << kHttpMessage;
        QTest::newRow("public address over https") << "https://203.0.113.9" << "https://203.0.113.9" << "";
        // A leading zero makes the address octal (8.0.0.1) for the network layer: public.
        QTest::newRow("octal-looking address over http") << "http://010.0.0.1" << "" << kHttpMessage;

        QTest::newRow("blank") << "   " << "" << QStringLiteral("Inserisci l’indirizzo del server.");
        QTest::newRow("user information") << "https://admin:pw@srv.example" << "" << kInvalidMessage;
        QTest::newRow("query") << "https://srv.example?a=1" << "" << kInvalidMessage;
        // The query is empty here but the question mark is there, so a check for a non-empty query
        // would let this through.
        QTest::newRow("empty query") << "https://srv.example/?" << "" << kInvalidMessage;
        QTest::newRow("fragment") << "https://srv.example/#top" << "" << kInvalidMessage;
        QTest::newRow("percent sign") << "https://srv.example/a%20b" << "" << kInvalidMessage;
        QTest::newRow("backslash") << "https://srv.example\\admin" << "" << kInvalidMessage;
        QTest::newRow("inner blank") << "https://srv example.com" << "" << kInvalidMessage;
        QTest::newRow("dot-dot segment") << "https://srv.example/api/../admin" << "" << kInvalidMessage;
        QTest::newRow("dot segment") << "https://srv.example/./api" << "" << kInvalidMessage;
        QTest::newRow("no host") << "https:///path" << "" << kInvalidMessage;
        QTest::newRow("port out of range") << "https://srv.example:99999" << "" << kInvalidMessage;
        QTest::newRow("ftp") << "ftp://srv.example" << "" << kSchemeMessage;
    }

    // result is assigned inside the callback, so a single call yields both the normalised address
    // and the failure. In the failing rows only the message is compared.
    void normalizeUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        QString result;
        const auto failure = callFailureOf([&] { result = BackendConfigurationService::normalizeUrl(input); });
        if (expected.isEmpty()) {
            QCOMPARE(failure, std::optional<QString>(message));
        } else {
            QCOMPARE(failure, std::nullopt);
            QCOMPARE(result, expected);
        }
    }

    void isPrivateLanHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("expected");
        QTest::newRow("10 lower edge") << "10.0.0.0" << true;
        QTest::newRow("10 upper edge") << "10.255.255.255" << true;
        QTest::newRow("11") << "11.0.0.1" << false;
        QTest::newRow("172.16 edge") << "172.16.0.0" << true;
        QTest::newRow("172.31 edge") << "172.31.255.255" << true;
        QTest::newRow("172.32") << "172.32.0.0" << false;
        QTest::newRow("169.254") << "169.254.0.1" << true;
        QTest::newRow("169.253") << "169.253.0.1" << false;
        QTest::newRow("192.168") << "192.168.255.255" << true;
        // This row and the four after it begin like a private address, so a check of the leading
        // numbers alone would wrongly accept them.
        QTest::newRow("octet above 255") << "192.168.1.256" << false;
        QTest::newRow("three numbers") << "10.0.1" << false;
        QTest::newRow("five numbers") << "10.0.0.1.5" << false;
        QTest::newRow("sign in an octet") << "10.0.0.-1" << false;
        QTest::newRow("letters in an octet") << "10.0.0.1a" << false;
        QTest::newRow("localhost padded, capitals") << "  LocalHost " << true;
        // The bare address, without the brackets that surround it in a URL.
        QTest::newRow("IPv6 loopback") << "::1" << true;
        // The whole name has to match; a test of the ending would accept this one.
        QTest::newRow("name ending in localhost") << "evil.localhost" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isPrivateLanHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, expected);
        QCOMPARE(backend_configuration_detail::isPrivateLanHost(host), expected);
    }

    // A value with exactly three parts between dots is treated as a token, and it is refused
    // unless its payload can be read and its role is the text anon. Other values are checked for
    // inner blanks, length and the marks of a secret key. Apart from the blank key, every refusal
    // gives the same message, even where the key is merely malformed.
    void validatePublicKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message"); // empty: accepted

        // Payloads are base64url without padding unless the row says otherwise.
        QTest::newRow("anon token") << token("eyJyb2xlIjoiYW5vbiJ9") << "";
        // The URL-safe alphabet has - and _ where plain base64 has + and /, so a decoder set to
        // the plain one would misread this payload. The next row adds the optional padding.
        QTest::newRow("anon token using - and _") << token("eyJyb2xlIjoiYW5vbiIsInJlZiI6Ij8_Pj4ifQ") << "";
        QTest::newRow("anon token with padding") << token("eyJyb2xlIjoiYW5vbiIsInJlZiI6Ij8_Pj4ifQ==") << "";
        QTest::newRow("token blanks around") << "  " + token("eyJyb2xlIjoiYW5vbiJ9") + "\n" << "";
        QTest::newRow("publishable key") << kGoodKey << "";
        QTest::newRow("two parts is no token") << "abc.def" << "";
        QTest::newRow("four parts is no token") << "a.b.c.d" << "";
        // The limit applies after trimming: the next row has 8192 + 4 = 8196 characters and still
        // passes, while 8193 without blanks are refused further down.
        QTest::newRow("8192 characters") << QString(8192, u'k') << "";
        QTest::newRow("8192 characters and blanks") << "  " + QString(8192, u'k') + "  " << "";

        QTest::newRow("blank") << " \t " << QStringLiteral("Inserisci la Public/Anon Key.");
        QTest::newRow("authenticated role") << token("eyJyb2xlIjoiYXV0aGVudGljYXRlZCJ9") << kServiceRoleMessage;
        QTest::newRow("no role") << token("eyJpc3MiOiJ4In0") << kServiceRoleMessage;
        QTest::newRow("role not a text") << token("eyJyb2xlIjpbImFub24iXX0") << kServiceRoleMessage;
        QTest::newRow("payload a JSON array") << token("WyJhbm9uIl0") << kServiceRoleMessage;
        QTest::newRow("payload not JSON") << token("e3JvbGU6YW5vbn0") << kServiceRoleMessage;
        QTest::newRow("payload not UTF-8") << token("__57InJvbGUiOiJhbm9uIn0") << kServiceRoleMessage;
        // The same payload as in the first row with one stray character behind it. A lenient
        // decoder would skip the $ and find the accepted payload, so decoding has to be strict.
        QTest::newRow("payload not base64url") << token("eyJyb2xlIjoiYW5vbiJ9$") << kServiceRoleMessage;
        // 21 characters are five groups of four and one left over. A single base64 character
        // carries 6 bits, less than a byte, so no encoded text can have this length.
        QTest::newRow("payload of impossible length") << token("eyJyb2xlIjoiYW5vbiJ9a") << kServiceRoleMessage;
        QTest::newRow("empty payload") << token("") << kServiceRoleMessage;
        QTest::newRow("secret prefix") << "sb_secret_0123456789abcdefghijklmnopqrstu" << kServiceRoleMessage;
        // The secret marks are looked for without regard to case, here and in the next row.
        QTest::newRow("secret prefix in capitals") << "SB_SECRET_0123456789ABCDEF" << kServiceRoleMessage;
        QTest::newRow("service_role inside") << "key-SERVICE_ROLE-x" << kServiceRoleMessage;
        QTest::newRow("service-role inside") << "my-service-role-key" << kServiceRoleMessage;
        QTest::newRow("inner blank") << "sb_publishable_0123 456789" << kServiceRoleMessage;
        QTest::newRow("inner tab") << "sb_publishable_0123\t456789" << kServiceRoleMessage;
        QTest::newRow("8193 characters") << QString(8193, u'k') << kServiceRoleMessage;
    }

    void validatePublicKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        const auto failure = callFailureOf([&] { BackendConfigurationService::validatePublicKey(key); });
        QCOMPARE(failure, message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    }

    void displayName_data()
    {
        QTest::addColumn<BackendConfiguration>("configuration");
        QTest::addColumn<QString>("expected");
        const auto server = [](const char *url, std::optional<QString> label) {
            return BackendConfiguration(BackendMode::onPremise, QString::fromUtf8(url), kGoodKey, std::move(label));
        };
        // For the cloud the name is fixed, and a label in the configuration has no effect on it.
        QTest::newRow("cloud ignores label")
            << BackendConfiguration(BackendMode::cloud, "https://x.example", kGoodKey, QStringLiteral("Altro"))
            << "Morvane Cloud";
        QTest::newRow("host without port") << server("https://10.0.0.7:8443", std::nullopt) << "10.0.0.7";
        QTest::newRow("label trimmed") << server("https://10.0.0.7:8443", QStringLiteral("  Sede Milano  "))
                                       << "Sede Milano";
        QTest::newRow("blank label falls back to host") << server("https://srv.example/api", QStringLiteral("   "))
                                                        << "srv.example";
        // Without a scheme the text parses as a path, so the URL is valid but has no host and the
        // name comes out empty. The fallback text of the next row is used when parsing fails.
        QTest::newRow("legacy URL without scheme has an empty host") << server("srv.example", std::nullopt) << "";
        QTest::newRow("unparsable URL") << server("http://[::1", std::nullopt) << "Server aziendale";
    }

    void displayName()
    {
        QFETCH(BackendConfiguration, configuration);
        QFETCH(QString, expected);
        QCOMPARE(configuration.displayName(), expected);
    }

    // A company server is loaded only when the mode is exactly on_premise and both address and key
    // are present; the other rows fall back to the cloud configuration. In those rows the url, key
    // and label columns are placeholders that the test does not read.
    void load_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("label");

        // A bare std::nullopt would have a different type from the column, so the rows need a
        // typed empty optional.
        const std::optional<QString> none;
        QTest::newRow("nothing stored") << Stored{} << true << "" << "" << none;
        // Address and key are trimmed while loading, but the label keeps its blanks; displayName
        // trims it when it is shown.
        QTest::newRow("company server, values trimmed, label as stored")
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", "  https://srv.example "},
                      {"morvane_backend_public_key", " " + kGoodKey + " "},
                      {"morvane_backend_label", "  Sede  "}}
            << false << "https://srv.example" << kGoodKey << std::optional<QString>("  Sede  ");
        QTest::newRow("company server without label")
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", "https://srv.example"},
                      {"morvane_backend_public_key", kGoodKey}}
            << false << "https://srv.example" << kGoodKey << none;
        QTest::newRow("URL of blanks")
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", "   "},
                      {"morvane_backend_public_key", kGoodKey}}
            << true << "" << "" << none;
        QTest::newRow("key missing")
            << Stored{{"morvane_backend_mode", "on_premise"}, {"morvane_backend_url", "https://srv.example"}}
            << true << "" << "" << none;
        QTest::newRow("mode not exact")
            << Stored{{"morvane_backend_mode", "ON_PREMISE"},
                      {"morvane_backend_url", "https://srv.example"},
                      {"morvane_backend_public_key", kGoodKey}}
            << true << "" << "" << none;
        QTest::newRow("cloud mode keeps no server")
            << Stored{{"morvane_backend_mode", "cloud"},
                      {"morvane_backend_url", "https://srv.example"},
                      {"morvane_backend_public_key", kGoodKey}}
            << true << "" << "" << none;
    }

    void load()
    {
        QFETCH(Stored, stored);
        QFETCH(bool, cloud);
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, label);
        store(stored);

        const BackendConfiguration configuration = loadNow();
        // The cloud's address and key depend on the build, so the expected object is asked from
        // the service instead of being written in the table.
        if (cloud) {
            QCOMPARE(configuration, BackendConfigurationService::cloudConfiguration());
        } else {
            QCOMPARE(configuration.mode(), BackendMode::onPremise);
            QCOMPARE(configuration.url(), url);
            QCOMPARE(configuration.publishableKey(), key);
            QCOMPARE(configuration.label(), label);
        }
    }

    // init has removed both variables, so the first part sees the values of the build. The second
    // part sets them and loads from an empty store, which selects the cloud. The overrides must
    // take effect within the same process, so the earlier values may not be cached.
    void cloudConfiguration_environmentOverridesBuild()
    {
        const BackendConfiguration built = BackendConfigurationService::cloudConfiguration();
        QCOMPARE(built.mode(), BackendMode::cloud);
        QCOMPARE(built.url(), QStringLiteral(MORVANE_TEST_CLOUD_URL));
        QCOMPARE(built.label(), std::optional<QString>(QStringLiteral("Morvane Cloud")));

        qputenv("MORVANE_CLOUD_URL", "http://127.0.0.1:61000");
        qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", kHeader.toLatin1());
        const BackendConfiguration overridden = loadNow();
        QCOMPARE(overridden.mode(), BackendMode::cloud);
        QCOMPARE(overridden.url(), QStringLiteral("http://127.0.0.1:61000"));
        QCOMPARE(overridden.publishableKey(), kHeader);
    }

    // The older quillane_ keys move to the morvane_ names when an older mode is stored and a
    // current one is not. The writes column fixes the order as well: all values are set before the
    // first old key is removed, so nothing old is deleted until its copy has been written.
    void migration_data()
    {
        QTest::addColumn<Stored>("before");
        QTest::addColumn<Stored>("after");
        QTest::addColumn<QStringList>("writes");

        const Stored legacyServer{{"quillane_backend_mode", "on_premise"},
                                  {"quillane_backend_url", " http://192.168.1.5:8000/ "},
                                  {"quillane_backend_public_key", kGoodKey},
                                  {"quillane_backend_label", "Sede"}};
        // All four removals are expected even for keys that were never stored. In the last row
        // only the mode exists, yet one set is followed by four removes.
        const QStringList removeLegacy{"remove:quillane_backend_mode", "remove:quillane_backend_url",
                                       "remove:quillane_backend_public_key", "remove:quillane_backend_label"};

        // The address keeps its blanks and trailing slash, because the move copies the raw text
        // and leaves trimming to the load.
        QTest::newRow("legacy server moved as stored")
            << legacyServer
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", " http://192.168.1.5:8000/ "},
                      {"morvane_backend_public_key", kGoodKey},
                      {"morvane_backend_label", "Sede"}}
            << QStringList{"set:morvane_backend_mode", "set:morvane_backend_url", "set:morvane_backend_public_key",
                           "set:morvane_backend_label"}
                   + removeLegacy;

        // The presence of a current mode is enough to prevent the move, whatever its value. Old
        // and new keys then stay side by side.
        Stored withCurrent = legacyServer;
        withCurrent.insert("morvane_backend_mode", "cloud");
        QTest::newRow("current mode present: legacy untouched") << withCurrent << withCurrent << QStringList{};

        Stored emptyLabel = legacyServer;
        emptyLabel.insert("quillane_backend_label", "");
        QTest::newRow("empty legacy label not copied, all legacy removed")
            << emptyLabel
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", " http://192.168.1.5:8000/ "},
                      {"morvane_backend_public_key", kGoodKey}}
            << QStringList{"set:morvane_backend_mode", "set:morvane_backend_url", "set:morvane_backend_public_key"}
                   + removeLegacy;

        // The old mode is what triggers the move. Without it the address, key and label remain
        // under their old names and nothing is written.
        Stored noMode = legacyServer;
        noMode.remove("quillane_backend_mode");
        QTest::newRow("legacy keys without legacy mode stay") << noMode << noMode << QStringList{};

        QTest::newRow("legacy cloud mode alone")
            << Stored{{"quillane_backend_mode", "cloud"}} << Stored{{"morvane_backend_mode", "cloud"}}
            << QStringList{"set:morvane_backend_mode"} + removeLegacy;
    }

    void migration()
    {
        QFETCH(Stored, before);
        QFETCH(Stored, after);
        QFETCH(QStringList, writes);
        store(before);
        // Marks where the preparation ends in the log, so that only the writes made by load are
        // compared. For the first row load adds 4 sets and 4 removes, and after the second load
        // the length must still be setupWrites + 8.
        const qsizetype setupWrites = m_preferences->writeLog().size();

        loadNow();
        QCOMPARE(stored(), after);
        QCOMPARE(m_preferences->writeLog().mid(setupWrites), writes);

        // The move happens once: a second load writes nothing.
        loadNow();
        QCOMPARE(m_preferences->writeLog().size(), setupWrites + writes.size());
    }

    // Joins both steps in a single load: the keys are moved and the server is read from their new
    // names, with the address now trimmed.
    void migratedServer_isLoaded()
    {
        store({{"quillane_backend_mode", "on_premise"},
               {"quillane_backend_url", " http://192.168.1.5:8000 "},
               {"quillane_backend_public_key", kGoodKey},
               {"quillane_backend_label", "Sede"}});
        const BackendConfiguration configuration = loadNow();
        QCOMPARE(configuration,
                 BackendConfiguration(BackendMode::onPremise, "http://192.168.1.5:8000", kGoodKey, QStringLiteral("Sede")));
    }

    // The columns follow the argument order of saveOnPremise: label, key, address. Key and address
    // are both plain strings, so the compiler would not notice if they were swapped.
    void saveOnPremise_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message"); // empty: saved
        QTest::addColumn<Stored>("after");

        // Must equal what the test body stores before the call, since the refused rows expect to
        // find exactly this afterwards.
        const Stored previous{{"morvane_backend_mode", "cloud"}, {"morvane_backend_label", "Vecchio"}};
        // Shows all the clean-up at once: the address gains https and loses its slash, and the
        // label is trimmed before it is saved, whereas load returns a stored label untouched.
        QTest::newRow("saved with trimmed values") << std::optional<QString>("  Sede Milano ") << " " + kGoodKey + " "
                                                   << "192.168.1.20:8443/"
                                                   << ""
                                                   << Stored{{"morvane_backend_mode", "on_premise"},
                                                             {"morvane_backend_url", "https://192.168.1.20:8443"},
                                                             {"morvane_backend_public_key", kGoodKey},
                                                             {"morvane_backend_label", "Sede Milano"}};
        // The old label is in the store beforehand, so skipping the label write would leave
        // "Vecchio" attached to the new server.
        QTest::newRow("blank label removes the old one")
            << std::optional<QString>("   ") << kGoodKey << "https://srv.example"
            << ""
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", "https://srv.example"},
                      {"morvane_backend_public_key", kGoodKey}};
        QTest::newRow("no label removes the old one")
            << std::optional<QString>() << kGoodKey << "https://srv.example" << ""
            << Stored{{"morvane_backend_mode", "on_premise"},
                      {"morvane_backend_url", "https://srv.example"},
                      {"morvane_backend_public_key", kGoodKey}};
        // The input is checked in full before the first write, so a refused key leaves neither a
        // new mode nor a new address behind.
        QTest::newRow("secret key writes nothing")
            << std::optional<QString>("Sede") << "sb_secret_abc" << "https://srv.example" << kServiceRoleMessage
            << previous;
        QTest::newRow("public http writes nothing")
            << std::optional<QString>("Sede") << kGoodKey << "http://srv.example" << kHttpMessage << previous;
        QTest::newRow("bad URL and bad key: URL reported first")
            << std::optional<QString>("Sede") << "" << "   " << "Inserisci l’indirizzo del server." << previous;
    }

    void saveOnPremise()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(Stored, after);
        store({{"morvane_backend_mode", "cloud"}, {"morvane_backend_label", "Vecchio"}});

        const auto failure = settleVoid(BackendConfigurationService().saveOnPremise(label, key, url));
        QCOMPARE(failure, message.isEmpty() ? std::nullopt : std::optional<QString>(message));
        QCOMPARE(stored(), after);
    }

    void saveCloud_removesServerValues()
    {
        // app_theme does not belong to this service and has to survive, so saving may remove its
        // own keys but not clear the store.
        store({{"morvane_backend_mode", "on_premise"},
               {"morvane_backend_url", "https://srv.example"},
               {"morvane_backend_public_key", kGoodKey},
               {"morvane_backend_label", "Sede"},
               {"app_theme", "light"}});
        QCOMPARE(settleVoid(BackendConfigurationService().saveCloud()), std::nullopt);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        QCOMPARE(stored(), (Stored{{"morvane_backend_mode", "cloud"}, {"app_theme", "light"}}));
        QCOMPARE(loadNow(), BackendConfigurationService::cloudConfiguration());
    }

    // Covers two places where a write can fail: a direct save, and the move of old keys inside
    // load. In the second case the error has to reach the caller instead of being hidden behind
    // the cloud configuration.
    void storeFailure_reachesCaller()
    {
        m_preferences->failNextWrite = true;
        QCOMPARE(settleVoid(BackendConfigurationService().saveCloud()),
                 std::optional<QString>(QStringLiteral("Scrittura impostazioni non riuscita.")));

        store({{"quillane_backend_mode", "on_premise"}});
        // Set only after store has done its own writes, which would otherwise use up the failure
        // meant for load.
        m_preferences->failNextWrite = true;
        const auto [configuration, error] = settle(BackendConfigurationService().load());
        QVERIFY(!configuration);
        QCOMPARE(error, std::optional<QString>(QStringLiteral("Scrittura impostazioni non riuscita.")));
    }

    // With no preferences installed, load must report an error and must not act as if nothing were
    // stored, which would select the cloud. Only the presence of a message is checked, not its
    // wording.
    void noStore_reachesCaller()
    {
        Platform::setPreferences(nullptr);
        const auto [configuration, error] = settle(BackendConfigurationService().load());
        QVERIFY(!configuration);
        QVERIFY(error.has_value());
    }
};

MORVANE_TEST_GUILESS_MAIN(BackendConfigurationTest)
#include "backend_configuration_test.moc"
