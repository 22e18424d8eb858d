/*
 * Tests the recovery package: create turns a binding, a device identifier and a seed into a secret
 * code and a JSON file, and recover needs the same binding, the code and the file to return the
 * seed. readFile is the step before that, turning raw bytes into the JSON object that recover
 * takes. A stored file and code pin the format, while the other recovery tests make a new package
 * and change one thing in it. The expected texts show how far each change got: refused by a check
 * of form or account, or stopped only by authentication.
 */
#include "golden_inputs.h"
#include "safe_test_support.h"

#include "safe_base64.h"
#include "safe_recovery.h"

#include "runner/test_entry.h"

#include <QTest>

using namespace morvane::safe;
using safetest::format;
using safetest::outcome;
using safetest::toHex;

namespace {

const std::string kBinding = R"(["morvane.safe.binding.v1","mvsafe1:0f3c1a2b-4d5e-4f60-8a7b-9c0d1e2f3a4b","c","u"])";
const std::string kDevice = "d1e2f3a4-b5c6-4d7e-8f90-a1b2c3d4e5f6";
const auto kSeed = golden::sequence(0x33);

std::string seedHex(const SecureBuffer &seed) { return toHex(std::span<const std::uint8_t>(seed.data(), seed.size())); }

// "0123abcd..." as "0123-ABCD-..." or with other separators.
std::string grouped(const std::string &code, const std::string &separator, bool upper)
{
    std::string text;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            text += separator;
        // std::toupper is undefined for negative values, which a plain char may hold, hence the
        // cast.
        text.push_back(upper ? char(std::toupper(static_cast<unsigned char>(code[i]))) : code[i]);
    }
    return text;
}

} // namespace

class SafeRecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void goldenFileOpens();
    void codeForms_data();
    void codeForms();
    void fileTampering_data();
    void fileTampering();
    void samePackagedTwice();
    void createRefusals();
    void readFile_data();
    void readFile();
};

void SafeRecoveryTest::goldenFileOpens()
{
    // Two functions share a name here: safetest::readFile loads the bytes from disk and
    // SafeRecovery::readFile parses them.
    const Json file = SafeRecovery::readFile(safetest::readFile(std::string(SAFE_GOLDEN_DIR) + "/recovery.json"));
    std::string code = safetest::readFile(std::string(SAFE_GOLDEN_DIR) + "/recovery_code.txt");
    // These stored files stand for packages that already exist. If this fails after a change to
    // the format, such packages no longer open, so making new golden files would only hide the
    // break.
    const SecureBuffer seed = SafeRecovery().recover(golden::kBinding, code, file);
    QCOMPARE(seedHex(seed), toHex(golden::kDeviceSeed));
    // The number of keys is fixed as well: recover refuses a file with a seventh.
    QCOMPARE(file.size(), std::size_t(6));
}

void SafeRecoveryTest::codeForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as made") << "plain" << "ok";
    QTest::newRow("upper case in groups of four with hyphens") << "upper hyphens" << "ok";
    QTest::newRow("groups with spaces and a line break") << "spaces" << "ok";
    QTest::newRow("groups with no-break spaces") << "nbsp" << "ok";
    const QString refused = format("File o codice di recupero non validi per questo account.");
    QTest::newRow("63 digits") << "63" << refused;
    QTest::newRow("65 digits") << "65" << refused;
    QTest::newRow("a g") << "g" << refused;
    QTest::newRow("another valid code") << "other" << "authentication";
}

void SafeRecoveryTest::codeForms()
{
    QFETCH(QString, form);
    QFETCH(QString, expected);
    const SafeRecoveryPackage package = SafeRecovery().create(kBinding, kDevice, kSeed);
    // "plain" has no branch below and so uses the code exactly as create returned it.
    std::string code = package.code();
    QCOMPARE(code.size(), std::size_t(64));
    if (form == "upper hyphens")
        code = grouped(code, "-", true);
    else if (form == "spaces")
        code = " " + grouped(code, " ", false) + "\n";
    else if (form == "nbsp")
        code = grouped(code, "\u00a0", true);
    else if (form == "63")
        code.pop_back();
    else if (form == "65")
        code += "0";
    else if (form == "g")
        code[10] = 'g';
    else if (form == "other")
        code[0] = code[0] == '0' ? '1' : '0';
    // A failed QCOMPARE inside the lambda returns from the lambda alone; outcome may then still
    // say "ok", but the failure is already recorded and the test fails.
    QCOMPARE(outcome([&] {
                 const SecureBuffer seed = SafeRecovery().recover(kBinding, code, package.file());
                 QCOMPARE(seedHex(seed), toHex(kSeed));
             }),
             expected);
}

void SafeRecoveryTest::fileTampering_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    const QString account = format("File o codice di recupero non validi per questo account.");
    const QString file = format("File di recupero non valido.");
    // Another user's binding is answered with the account message, not as a failed authentication,
    // so recover notices the mismatch before it opens the content.
    QTest::newRow("another binding") << "binding" << account;
    QTest::newRow("a seventh key") << "seventh" << account;
    QTest::newRow("version 2") << "version 2" << account;
    QTest::newRow("device identifier of 129 characters") << "device 129" << account;
    QTest::newRow("device identifier a number") << "device number" << account;
    QTest::newRow("nonce of 11 bytes") << "nonce 11" << file;
    // Renaming keeps the number of keys at six, so this row gets past the check that stops a
    // seventh key and reaches the one for the missing mac.
    QTest::newRow("tag replaced by another key") << "mac renamed" << file;
    QTest::newRow("ciphertext not base64") << "ciphertext text" << file;
    QTest::newRow("another device identifier") << "device other" << "authentication";
    // 128 characters is the longest identifier accepted, so this row passes the check that stops
    // 129. It then fails authentication, which shows that the readable device_id is covered by it
    // and cannot be edited.
    QTest::newRow("device identifier of 128 characters") << "device 128" << "authentication";
    QTest::newRow("a changed ciphertext byte") << "flip" << "authentication";
}

void SafeRecoveryTest::fileTampering()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    const SafeRecoveryPackage package = SafeRecovery().create(kBinding, kDevice, kSeed);
    Json file = package.file();
    std::string binding = kBinding;
    if (change == "binding")
        binding = R"(["morvane.safe.binding.v1","mvsafe1:0f3c1a2b-4d5e-4f60-8a7b-9c0d1e2f3a4b","c","other user"])";
    else if (change == "seventh")
        file["note"] = "";
    else if (change == "version 2")
        file["version"] = 2;
    else if (change == "device 129")
        file["device_id"] = std::string(129, 'd');
    else if (change == "device number")
        file["device_id"] = 7;
    else if (change == "nonce 11")
        file["nonce"] = encodeBase64(std::vector<std::uint8_t>(11));
    else if (change == "mac renamed") {
        // The value has to be copied before the old key is erased, or there would be nothing left
        // to store under the new name.
        file["tag"] = file["mac"];
        file.erase("mac");
    } else if (change == "ciphertext text")
        file["ciphertext"] = "%%%%";
    else if (change == "device other")
        file["device_id"] = "d1e2f3a4-0000-4d7e-8f90-a1b2c3d4e5f6";
    else if (change == "device 128")
        file["device_id"] = std::string(128, 'd');
    else if (change == "flip") {
        // Decodes, changes one bit and encodes again, so the text stays valid base64 of the same
        // length and only the content is wrong. Index 31 needs a ciphertext of at least 32 bytes,
        // and XOR with 1 always alters the byte.
        auto bytes = *decodeBase64(file["ciphertext"].get<std::string>());
        bytes[31] ^= 1;
        file["ciphertext"] = encodeBase64(bytes);
    } else
        QFAIL("unknown change");
    QCOMPARE(outcome([&] { SafeRecovery().recover(binding, package.code(), file); }), expected);
}

void SafeRecoveryTest::samePackagedTwice()
{
    const SafeRecoveryPackage first = SafeRecovery().create(kBinding, kDevice, kSeed);
    const SafeRecoveryPackage second = SafeRecovery().create(kBinding, kDevice, kSeed);
    // Equal inputs must still give a different code and file, so create draws something new on
    // each call. A code belongs to its own file: the first one does not open the second, although
    // both hold the same seed.
    QVERIFY(first.code() != second.code());
    QVERIFY(first.file() != second.file());
    QCOMPARE(seedHex(SafeRecovery().recover(kBinding, second.code(), second.file())), toHex(kSeed));
    QCOMPARE(outcome([&] { SafeRecovery().recover(kBinding, first.code(), second.file()); }),
             QStringLiteral("authentication"));
}

void SafeRecoveryTest::createRefusals()
{
    const QString invalid = format("Dati di recupero non validi.");
    const std::vector<std::uint8_t> seed31(31);
    // Each call spoils one argument and keeps the others valid, so each refusal has a single
    // cause.
    QCOMPARE(outcome([&] { SafeRecovery().create(kBinding, kDevice, seed31); }), invalid);
    QCOMPARE(outcome([&] { SafeRecovery().create("", kDevice, kSeed); }), invalid);
    QCOMPARE(outcome([&] { SafeRecovery().create(kBinding, "", kSeed); }), invalid);
    // A file that recover() would refuse is never made.
    QCOMPARE(outcome([&] { SafeRecovery().create(kBinding, std::string(129, 'd'), kSeed); }), invalid);
}

void SafeRecoveryTest::readFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString invalid = format("File di recupero non valido.");
    // The wrapper takes 8 bytes, six before the filler and two after it, so 8184 x characters make
    // exactly 8192. The key "a" is no recovery field, yet the row passes: readFile checks the size
    // and that the bytes are a JSON object, and leaves the fields to recover.
    const QByteArray padded = "{\"a\":\"" + QByteArray(8192 - 8, 'x') + "\"}";
    QTest::newRow("an object of 8192 bytes") << padded << "ok";
    // A space after the opening brace is still valid JSON, so nothing but the size can cause the
    // refusal.
    QTest::newRow("8193 bytes") << QByteArray(padded).insert(1, ' ') << invalid;
    QTest::newRow("not JSON") << QByteArray("codice") << invalid;
    QTest::newRow("an array") << QByteArray("[1]") << invalid;
    // The byte 0xff never occurs in UTF-8, and the rest of the text is a correct object.
    QTest::newRow("not UTF-8") << QByteArray("{\"a\":\"\xff\"}") << invalid;
    QTest::newRow("empty") << QByteArray() << invalid;
}

void SafeRecoveryTest::readFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] { SafeRecovery::readFile(std::string_view(bytes.constData(), bytes.size())); }), expected);
}

MORVANE_TEST_APPLESS_MAIN(SafeRecoveryTest)
#include "safe_recovery_test.moc"
