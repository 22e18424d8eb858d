#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_json.h"
#include "safe_key_pair.h"
#include "safe_text.h"
#include "safe_test_support.h"

#include <QRegularExpression>
#include <QTest>

#include <map>

using namespace morvane::safe;
using safetest::fromHex;
using safetest::toHex;

namespace {

using Record = std::map<std::string, std::string>;

// The records of a NIST or RFC vector file: "Name = value" lines, each record opened by its
// "Count" line (or the whole file when it has none), a lone "FAIL" marking a record that must
// not verify.
std::vector<Record> records(const std::string &file)
{
    std::istringstream text(safetest::readFile(std::string(SAFE_VECTORS_DIR) + "/" + file));
    std::vector<Record> result;
    Record current;
    const auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    std::string line;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        if (line == "FAIL") {
            current["FAIL"] = "1";
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = trim(line.substr(0, equals));
        if ((name == "Count" || name == "COUNT") && !current.empty()) {
            result.push_back(current);
            current.clear();
        }
        current[name] = trim(line.substr(equals + 1));
    }
    if (!current.empty())
        result.push_back(current);
    return result;
}

using Bytes = std::vector<std::uint8_t>;

} // namespace

class SafeCryptoTest : public QObject
{
    Q_OBJECT

private slots:
    void gcmEncryptKnownAnswers();
    void gcmDecryptKnownAnswers();
    void hkdfKnownAnswers();
    void x25519KnownAnswers();
    void fingerprintAndUuid();
    void base64_data();
    void base64();
    void encoder_data();
    void encoder();
    void utf16Length_data();
    void utf16Length();
};

void SafeCryptoTest::gcmEncryptKnownAnswers()
{
    const auto vectors = records("gcmEncryptExtIV256.rsp");
    QCOMPARE(vectors.size(), std::size_t(375));
    for (const Record &v : vectors) {
        const Bytes key = fromHex(v.at("Key")), iv = fromHex(v.at("IV")), plaintext = fromHex(v.at("PT")),
                    aad = fromHex(v.at("AAD"));
        const auto sealed = crypto::aesGcmSeal(key, iv, plaintext, aad);
        QCOMPARE(toHex(sealed.ciphertext), v.at("CT"));
        QCOMPARE(toHex(sealed.tag), v.at("Tag"));
    }
}

void SafeCryptoTest::gcmDecryptKnownAnswers()
{
    const auto vectors = records("gcmDecrypt256.rsp");
    QCOMPARE(vectors.size(), std::size_t(375));
    int failing = 0;
    for (const Record &v : vectors) {
        const Bytes key = fromHex(v.at("Key")), iv = fromHex(v.at("IV")), ciphertext = fromHex(v.at("CT")),
                    aad = fromHex(v.at("AAD")), tag = fromHex(v.at("Tag"));
        const QString result = safetest::outcome([&] {
            const SecureBuffer plaintext = crypto::aesGcmOpen(key, iv, ciphertext, tag, aad);
            QCOMPARE(toHex(std::span<const std::uint8_t>(plaintext.data(), plaintext.size())), v.at("PT"));
        });
        if (v.count("FAIL")) {
            ++failing;
            QCOMPARE(result, QStringLiteral("authentication"));
        } else {
            QCOMPARE(result, QStringLiteral("ok"));
        }
    }
    QVERIFY(failing > 100);
}

void SafeCryptoTest::hkdfKnownAnswers()
{
    const auto vectors = records("rfc-5869-HKDF-SHA256.txt");
    QCOMPARE(vectors.size(), std::size_t(3));
    for (const Record &v : vectors) {
        const SecureBuffer okm = crypto::hkdfSha256(fromHex(v.at("IKM")), fromHex(v.at("salt")), fromHex(v.at("info")),
                                                    std::stoul(v.at("L")));
        QCOMPARE(toHex(std::span<const std::uint8_t>(okm.data(), okm.size())), v.at("OKM"));
    }
}

void SafeCryptoTest::x25519KnownAnswers()
{
    const auto iterations = records("rfc7748.txt");
    QCOMPARE(iterations.size(), std::size_t(3));
    for (const Record &v : iterations) {
        const SecureBuffer shared = crypto::x25519SharedSecret(fromHex(v.at("INPUT_SCALAR")), fromHex(v.at("INPUT_U")));
        QCOMPARE(toHex(std::span<const std::uint8_t>(shared.data(), shared.size())), v.at("OUTPUT_U"));
    }
    // Seed to public key (the device key pair) and the agreement both ways.
    const Record pairs = records("rfc7748-6.1.txt").at(0);
    const SafeKeyPair alice = SafeKeyPair::fromSeed(fromHex(pairs.at("ALICE_PRIVATE")));
    const SafeKeyPair bob = SafeKeyPair::fromSeed(fromHex(pairs.at("BOB_PRIVATE")));
    QCOMPARE(toHex(alice.publicKey()), pairs.at("ALICE_PUBLIC"));
    QCOMPARE(toHex(bob.publicKey()), pairs.at("BOB_PUBLIC"));
    const SecureBuffer ab = crypto::x25519SharedSecret(alice.privateKey(), bob.publicKey());
    const SecureBuffer ba = crypto::x25519SharedSecret(bob.privateKey(), alice.publicKey());
    QCOMPARE(toHex(std::span<const std::uint8_t>(ab.data(), ab.size())), pairs.at("SHARED"));
    QCOMPARE(toHex(std::span<const std::uint8_t>(ba.data(), ba.size())), pairs.at("SHARED"));
}

void SafeCryptoTest::fingerprintAndUuid()
{
    const std::string abc = "abc";
    QCOMPARE(
        crypto::keyFingerprint(std::span(reinterpret_cast<const std::uint8_t *>(abc.data()), abc.size())),
        std::string("ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad"));
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const std::string first = crypto::newUuidV4();
    QVERIFY(uuid.match(QString::fromStdString(first)).hasMatch());
    QVERIFY(first != crypto::newUuidV4());
}

void SafeCryptoTest::base64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytesHex"); // "-": refused
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("one byte") << QByteArray("/w==") << QByteArray("ff");
    QTest::newRow("two bytes") << QByteArray("+/8=") << QByteArray("fbff");
    QTest::newRow("three bytes") << QByteArray("AAEC") << QByteArray("000102");
    QTest::newRow("no padding") << QByteArray("/w") << QByteArray("-");
    QTest::newRow("url-safe alphabet") << QByteArray("-_8=") << QByteArray("-");
    QTest::newRow("white space") << QByteArray("AA EC") << QByteArray("-");
    QTest::newRow("line break") << QByteArray("AAEC\n") << QByteArray("-");
    QTest::newRow("padding inside") << QByteArray("AA==AAEC") << QByteArray("-");
    QTest::newRow("three padding") << QByteArray("A===") << QByteArray("-");
    QTest::newRow("unused bits set") << QByteArray("/x==") << QByteArray("-");
    QTest::newRow("unused bits set, two bytes") << QByteArray("+/9=") << QByteArray("-");
}

void SafeCryptoTest::base64()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytesHex);
    const auto decoded = decodeBase64(std::string_view(text.constData(), text.size()));
    if (bytesHex == "-") {
        QVERIFY(!decoded);
        return;
    }
    QVERIFY(decoded);
    QCOMPARE(QByteArray::fromStdString(toHex(*decoded)), bytesHex);
    QCOMPARE(QByteArray::fromStdString(encodeBase64(*decoded)), text);
}

void SafeCryptoTest::encoder_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json"); // "-": refused
    QTest::newRow("quotation mark") << QByteArray("\"") << QByteArray(R"(["\""])");
    QTest::newRow("reverse solidus") << QByteArray("\\") << QByteArray(R"(["\\"])");
    QTest::newRow("U+0001") << QByteArray("\x01") << QByteArray(R"(["\u0001"])");
    QTest::newRow("line feed") << QByteArray("\n") << QByteArray(R"(["\n"])");
    QTest::newRow("the other control characters")
        << QByteArray("\b\f\r\t\x1f\x00x", 7) << QByteArray(R"(["\b\f\r\t\u001f\u0000x"])");
    QTest::newRow("U+007F as it is") << QByteArray("\x7f") << QByteArray("[\"\x7f\"]");
    QTest::newRow("solidus as it is") << QByteArray("/") << QByteArray(R"(["/"])");
    QTest::newRow("é as UTF-8") << QByteArray("é") << QByteArray("[\"\xc3\xa9\"]");
    QTest::newRow("emoji as UTF-8") << QByteArray("😀") << QByteArray("[\"\xf0\x9f\x98\x80\"]");
    QTest::newRow("malformed UTF-8") << QByteArray("\xc3") << QByteArray("-");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("-");
}

void SafeCryptoTest::encoder()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    const Json array = Json::array({text.toStdString(), 1, nullptr});
    // The encoder of texts alone, which byte strings built piece by piece use, writes the same.
    std::string appended = "[";
    if (json == "-") {
        QCOMPARE(safetest::outcome([&] { compactJson(array); }), safetest::format("Testo non valido."));
        QCOMPARE(safetest::outcome([&] { appendJsonString(appended, text.toStdString()); }),
                 safetest::format("Testo non valido."));
        QCOMPARE(appended, std::string("["));
        return;
    }
    json.chop(1);
    QCOMPARE(QByteArray::fromStdString(compactJson(array)), json + ",1,null]");
    appendJsonString(appended, text.toStdString());
    QCOMPARE(QByteArray::fromStdString(appended + "]"), json + "]");
}

void SafeCryptoTest::utf16Length_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("units"); // -1: not UTF-8
    QTest::newRow("ASCII") << QByteArray("abc") << 3;
    QTest::newRow("é") << QByteArray("é") << 1;
    QTest::newRow("U+FFFF") << QByteArray("\xef\xbf\xbf") << 1;
    QTest::newRow("emoji") << QByteArray("a😀") << 3;
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << 2;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << -1;
    QTest::newRow("overlong") << QByteArray("\xc0\x80") << -1;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << -1;
    QTest::newRow("cut short") << QByteArray("\xe2\x82") << -1;
    QTest::newRow("lone continuation") << QByteArray("\x80") << -1;
}

void SafeCryptoTest::utf16Length()
{
    QFETCH(QByteArray, text);
    QFETCH(int, units);
    const auto length = morvane::safe::utf16Length(std::string_view(text.constData(), text.size()));
    QCOMPARE(length ? int(*length) : -1, units);
}

QTEST_APPLESS_MAIN(SafeCryptoTest)
#include "safe_crypto_test.moc"
