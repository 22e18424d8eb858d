/*
 * Tests password-based key derivation and the PIN protection of a seed. protect takes a context, a
 * secret, a PIN and a seed and returns a JSON map, from which unlock gives the seed back when the
 * same context, secret and PIN are supplied. Inputs that are well formed but wrong end as
 * "authentication", while malformed ones end with a message of their own and have to do so
 * quickly. The PIN tests draw new secrets and seeds on each run, so they compare against what they
 * made, not against stored values.
 */
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_pin_protector.h"
#include "safe_test_support.h"
#include "safe_text.h"

#include "runner/test_entry.h"

#include <QElapsedTimer>
#include <QTest>

using namespace morvane::safe;
using safetest::outcome;
using safetest::toHex;

namespace {

// The tests treat the context as opaque text: one more character at its end is enough to stop a
// map from opening, and an empty one is refused as invalid input.
const std::string kContext = "[\"morvane.safe.binding.v1\",\"mvsafe1:x\",\"c\",\"u\"]/d";

} // namespace

// PBKDF2 against its published answers, and the PIN map: what opens it, and what is refused
// before any derivation.
class SafePinTest : public QObject
{
    Q_OBJECT

private slots:
    // RFC 7914, section 11.
    void pbkdf2KnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        // The expected values are hex text, 128 digits for 64 bytes. SHA-256 yields 32 bytes per
        // block, so asking for 64 also checks the second PBKDF2 block and its counter.
        QTest::newRow("one iteration") << QByteArray("passwd") << QByteArray("salt") << 1
                                       << QByteArray(
                                              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        // With one iteration nothing is chained; this row also proves that the later rounds are
        // fed from the previous ones and combined correctly.
        QTest::newRow("80000 iterations")
            << QByteArray("Password") << QByteArray("NaCl") << 80000
            << QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                          "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    }

    void pbkdf2KnownAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        const SecureBuffer key =
            crypto::pbkdf2Sha256(bytesOf(password.toStdString()), bytesOf(salt.toStdString()), iterations, 64);
        QCOMPARE(QByteArray::fromStdString(toHex(std::vector<std::uint8_t>(key.data(), key.data() + key.size()))),
                 expected);
    }

    void pinMapOpensOnlyWithEverythingItWasMadeFor()
    {
        const SafePinProtector protector;
        const SecureBuffer secret = crypto::randomSecret(32);
        const SecureBuffer seed = crypto::randomSecret(32);
        const Json map =
            protector.protect(kContext, {secret.data(), secret.size()}, "123456", {seed.data(), seed.size()});
        // The iteration count and the salt length are part of the stored format: unlock refuses a
        // map with another count or with a 15-byte salt, so changing either constant affects maps
        // already written.
        QCOMPARE(map["iterations"].get<int>(), 600000);
        QCOMPARE(decodeBase64(map["salt"].get<std::string>())->size(), std::size_t(16));
        const SecureBuffer opened = protector.unlock(kContext, {secret.data(), secret.size()}, map, "123456");
        QVERIFY(std::equal(opened.data(), opened.data() + 32, seed.data()));
        const SecureBuffer otherSecret = crypto::randomSecret(32);
        // The wrong PIN differs in one digit and is still well formed, so it passes the input
        // checks and fails only when the content is verified. The next two cases do the same for
        // the secret and the context, changing one input at a time, and all three give the same
        // answer.
        QCOMPARE(outcome([&] {
                     protector.unlock(kContext, {secret.data(), secret.size()}, map, "123457");
                 }),
                 QStringLiteral("authentication"));
        QCOMPARE(outcome([&] {
                     protector.unlock(kContext, {otherSecret.data(), 32}, map, "123456");
                 }),
                 QStringLiteral("authentication"));
        QCOMPARE(outcome([&] {
                     protector.unlock(kContext + "x", {secret.data(), secret.size()}, map, "123456");
                 }),
                 QStringLiteral("authentication"));
    }

    // Refused before the slow derivation: each case would take a whole derivation otherwise.
    void malformedMapsAndInputs_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        // The three messages separate the stages: bad arguments from the caller, map parameters
        // that are not supported, and map fields that are missing or cannot be used.
        const QString invalid = safetest::format("PIN o identità della cassaforte non validi.");
        const QString unsupported = safetest::format("Protezione PIN non supportata.");
        const QString damaged = safetest::format("Protezione PIN non valida.");
        QTest::newRow("five-digit PIN") << "pin:12345" << invalid;
        QTest::newRow("thirteen-digit PIN") << "pin:1234567890123" << invalid;
        QTest::newRow("PIN with a letter") << "pin:12345a" << invalid;
        QTest::newRow("31-byte secret") << "secret" << invalid;
        QTest::newRow("empty context") << "context" << invalid;
        QTest::newRow("version 2") << "version" << unsupported;
        // A lower count is refused, not followed; otherwise the map itself could decide how cheap
        // it is to try a PIN.
        QTest::newRow("fewer iterations") << "iterations" << unsupported;
        QTest::newRow("15-byte salt") << "salt" << damaged;
        QTest::newRow("nonce not base64") << "nonce" << damaged;
        QTest::newRow("no mac") << "mac" << damaged;
    }

    void malformedMapsAndInputs()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        const SafePinProtector protector;
        const SecureBuffer secret = crypto::randomSecret(32);
        const SecureBuffer seed = crypto::randomSecret(32);
        // Starts from a valid map and valid arguments, so the single change below is the only
        // reason for a refusal.
        Json map = protector.protect(kContext, {secret.data(), 32}, "123456", {seed.data(), 32});
        std::string pin = "123456";
        std::string context = kContext;
        std::size_t secretSize = 32;
        // Rows starting with "pin:" carry the PIN itself after the four-character prefix, so
        // "pin:12345a" tries 12345a. The other tags name what is altered.
        if (change.startsWith(QLatin1String("pin:")))
            pin = change.mid(4).toStdString();
        else if (change == QLatin1String("secret"))
            secretSize = 31;
        else if (change == QLatin1String("context"))
            context.clear();
        else if (change == QLatin1String("version"))
            map["version"] = 2;
        else if (change == QLatin1String("iterations"))
            map["iterations"] = 1000;
        else if (change == QLatin1String("salt"))
            map["salt"] = encodeBase64(std::vector<std::uint8_t>(15));
        else if (change == QLatin1String("nonce"))
            map["nonce"] = "not base64!";
        else if (change == QLatin1String("mac"))
            map.erase("mac");
        // Timed against one whole derivation on this machine, so a busy machine slows both alike.
        QElapsedTimer timer;
        timer.start();
        // protect has to finish before unlock can start, so the time measured covers both calls,
        // each with a derivation of its own.
        protector.unlock(kContext, {secret.data(), 32},
                         protector.protect(kContext, {secret.data(), 32}, "123456", {seed.data(), 32}), "123456");
        // restart returns the elapsed milliseconds and begins the next measurement in one step.
        const qint64 derivations = timer.restart();
        QCOMPARE(outcome([&] { protector.unlock(context, {secret.data(), secretSize}, map, pin); }), expected);
        // If the pair above took 400 ms, a refusal must take under 100 ms, about half of a single
        // derivation, so one that derived the key first could not pass.
        QVERIFY2(timer.elapsed() * 4 < derivations, qPrintable(QString::number(timer.elapsed())));
    }
};

MORVANE_TEST_GUILESS_MAIN(SafePinTest)
#include "safe_pin_test.moc"
