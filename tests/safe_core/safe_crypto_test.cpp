#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_json.h"
#include "safe_key_pair.h"
#include "safe_test_support.h"
#include "safe_text.h"

#include <QRegularExpression>
#include "runner/test_entry.h"

#include <QTest>

#include <map>
#include <random>

using namespace morvane::safe;
using safetest::fromHex;
using safetest::toHex;

namespace {

using safetest::Record;

std::vector<Record> records(const std::string &file)
{
    return safetest::vectorRecords(std::string(SAFE_VECTORS_DIR) + "/" + file);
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
    void vectorBase64Decoders_data();
    void vectorBase64Decoders();
    void vectorBase64DecodersOnRandomTexts();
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

namespace {

// The vector decoders this CPU runs, each to be held to the portable one.
std::vector<base64::Decoder> vectorDecoders()
{
    std::vector<base64::Decoder> decoders;
    for (const auto decoder : {base64::Decoder::Ssse3, base64::Decoder::Avx2})
        if (base64::available(decoder))
            decoders.push_back(decoder);
    return decoders;
}

// What a decoder makes of a text, into a buffer of `room` bytes.
std::optional<std::vector<std::uint8_t>> decodedWith(base64::Decoder decoder, std::string_view text, std::size_t room)
{
    std::vector<std::uint8_t> bytes(room, 0xA5);
    const auto size = base64::decodeWith(decoder, text, bytes);
    if (!size)
        return std::nullopt;
    bytes.resize(*size);
    return bytes;
}

// The number of bytes a text of that length decodes to at most.
std::size_t roomFor(std::string_view text)
{
    return text.size() / 4 * 3;
}

} // namespace

void SafeCryptoTest::vectorBase64Decoders_data()
{
    // Texts long enough for the vector blocks (16 and 32 characters), with the fault inside a
    // block, on its edge, or in the table-decoded rest.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto with = [](QByteArray text, int at, char c) {
        text[at] = c;
        return text;
    };
    QTest::newRow("whole alphabet") << alphabet << true;
    QTest::newRow("alphabet twice, padded") << alphabet + alphabet + "QQ==" << true;
    QTest::newRow("one block of 16") << alphabet.left(16) << true;
    QTest::newRow("48 characters, one padding") << alphabet.left(44) + "AAE=" << true;
    QTest::newRow("padding inside the first block") << with(alphabet, 5, '=') << false;
    QTest::newRow("padding ending a block") << with(alphabet, 31, '=') << false;
    QTest::newRow("url-safe letter in a block") << with(alphabet, 17, '-') << false;
    QTest::newRow("underscore in a block") << with(alphabet, 40, '_') << false;
    QTest::newRow("neighbours of the alphabet") << with(with(alphabet, 3, '@'), 9, '[') << false;
    QTest::newRow("backquote") << with(alphabet, 20, '`') << false;
    QTest::newRow("brace") << with(alphabet, 21, '{') << false;
    QTest::newRow("colon after the digits") << with(alphabet, 33, ':') << false;
    QTest::newRow("space") << with(alphabet, 0, ' ') << false;
    QTest::newRow("NUL") << with(alphabet, 47, '\0') << false;
    QTest::newRow("byte 0x80") << with(alphabet, 2, char(0x80)) << false;
    QTest::newRow("byte 0xAF ('/' with the high bit)") << with(alphabet, 12, char(0xAF)) << false;
    QTest::newRow("byte 0xFF") << with(alphabet, 63, char(0xFF)) << false;
    QTest::newRow("fault in the rest after a block") << alphabet.left(32) + "AA-A" << false;
    QTest::newRow("unused bits set after blocks") << alphabet + "/x==" << false;
    QTest::newRow("three padding after blocks") << alphabet + "A===" << false;
    QTest::newRow("length not a multiple of four") << alphabet + "AA" << false;
}

void SafeCryptoTest::vectorBase64Decoders()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    const std::string_view view(text.constData(), text.size());
    const auto portable = decodedWith(base64::Decoder::Portable, view, roomFor(view));
    QCOMPARE(portable.has_value(), accepted);
    const auto decoders = vectorDecoders();
    if (decoders.empty())
        QSKIP("no vector decoder on this CPU");
    for (const auto decoder : decoders)
        QVERIFY(decodedWith(decoder, view, roomFor(view)) == portable);
}

void SafeCryptoTest::vectorBase64DecodersOnRandomTexts()
{
    const auto decoders = vectorDecoders();
    if (decoders.empty())
        QSKIP("no vector decoder on this CPU");
    int compared = 0;
    QString firstDifference;
    const auto compare = [&](std::string_view text, std::size_t room) {
        const auto portable = decodedWith(base64::Decoder::Portable, text, room);
        for (const auto decoder : decoders) {
            if (decodedWith(decoder, text, room) != portable && firstDifference.isEmpty())
                firstDifference = QStringLiteral("decoder %1 differs on %2 (hex), room %3")
                                      .arg(int(decoder))
                                      .arg(QString::fromLatin1(QByteArray(text.data(), qsizetype(text.size())).toHex()))
                                      .arg(room);
            ++compared;
        }
    };

    // Every byte value at places inside the blocks, on their edges and in the rest.
    std::vector<std::uint8_t> bytes(60);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 37 + 11);
    const std::string valid = encodeBase64(bytes) + "AA==";
    for (const std::size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 79, 80, 81, 82, 83}) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = valid;
            text[at] = char(byte);
            compare(text, roomFor(text));
        }
    }

    // Random byte strings of every length up to 300 bytes, as they are and with faults.
    std::mt19937 random(20261215);
    const std::string special = "=+/-_ @[`{:.\x7f\x80\xaf\xff";
    for (std::size_t length = 0; length <= 300; ++length) {
        std::vector<std::uint8_t> data(length);
        for (auto &byte : data)
            byte = std::uint8_t(random());
        const std::string text = encodeBase64(data);
        compare(text, roomFor(text));
        if (!text.empty()) {
            // One byte short of room: refused alike.
            compare(text, data.size() - 1);
        }
        for (int fault = 0; fault < 20 && !text.empty(); ++fault) {
            std::string faulty = text;
            const std::size_t at = random() % faulty.size();
            faulty[at] = random() % 2 ? special[random() % special.size()] : char(random());
            if (fault % 5 == 0)
                faulty.resize(faulty.size() - 1 - random() % std::min<std::size_t>(3, faulty.size()));
            compare(faulty, roomFor(faulty));
        }
    }
    QVERIFY2(firstDifference.isEmpty(), qPrintable(firstDifference));
    QVERIFY(compared > 10000);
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

MORVANE_TEST_APPLESS_MAIN(SafeCryptoTest)
#include "safe_crypto_test.moc"
