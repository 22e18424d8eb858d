/*
 * Checks the envelope that carries an area key to one device: seal wraps the key for a device's
 * public key, and open gives it back only with the matching key pair and the same scope, company,
 * device, key version and area. Tests start from sealedForDevice, which restores the device pair
 * from a fixed seed, so it can be restored again for opening. Rows then change the envelope or the
 * arguments, and outcome turns the result into text to compare. The expected messages also fix the
 * order of checks: format first, then key agreement, then authentication.
 */
#include "golden_inputs.h"
#include "safe_test_support.h"

#include "safe_base64.h"
#include "safe_key_envelope.h"

#include "runner/test_entry.h"

#include <QTest>

using namespace morvane::safe;
using safetest::format;
using safetest::fromHex;
using safetest::outcome;
using safetest::toHex;

namespace {

// Four of these texts are bound into each envelope, so a test changes one of them to stand for
// another place.
const std::string kEnvelopeScope = "mvsafe1:0f3c1a2b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const std::string kEnvelopeCompany = "company-1";
const std::string kEnvelopeDevice = "device-1";
const std::string kArea = "area-1";
const auto kAreaKey = golden::sequence(0x80);
const auto kEnvelopeSeed = golden::sequence(0x20);

// The X25519 points of small order (and their forms at and past p) that give an all-zero
// shared secret with every private key.
const std::vector<std::pair<const char *, const char *>> kLowOrderPoints = {
    {"0", "0000000000000000000000000000000000000000000000000000000000000000"},
    {"1", "0100000000000000000000000000000000000000000000000000000000000000"},
    {"p-1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"order 8, first", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"},
    {"order 8, second", "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"},
    {"p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"p+1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
};

// The envelopes differ from call to call, since seal draws a new ephemeral pair and nonce, but
// each opens with the pair restored from kEnvelopeSeed.
Json sealedForDevice()
{
    const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(kEnvelopeSeed);
    return SafeKeyEnvelope().seal(kEnvelopeScope, kEnvelopeCompany, kEnvelopeDevice, 1, device.publicKey(), kArea, kAreaKey);
}

// The unit may be several bytes long, as with the emoji, so count is a number of characters and
// not of bytes.
std::string repeated(const std::string &unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

class SafeEnvelopeTest : public QObject
{
    Q_OBJECT

private slots:
    void goldenEnvelopeOpens();
    void sealsOpenOnlyWhereMade();
    void envelopeTampering_data();
    void envelopeTampering();
    void lowOrderPointsRefused_data();
    void lowOrderPointsRefused();
    void contextLimits_data();
    void contextLimits();
    void keySizes();
};

void SafeEnvelopeTest::goldenEnvelopeOpens()
{
    // Like the stored entry payload, this pins the format: a change made to seal and open alike
    // would pass the other tests but not this one.
    const auto envelope = parseJsonObject(safetest::readFile(std::string(SAFE_GOLDEN_DIR) + "/envelope.json"));
    QVERIFY(envelope);
    const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(golden::kDeviceSeed);
    const SecureBuffer areaKey =
        SafeKeyEnvelope().open(golden::kBackendScope, golden::kCompanyId, golden::kDeviceId, device, *envelope,
                               golden::kEnvelopeKeyVersion, golden::kAreaId);
    QCOMPARE(toHex(std::span<const std::uint8_t>(areaKey.data(), areaKey.size())), toHex(golden::kAreaKey));
}

void SafeEnvelopeTest::sealsOpenOnlyWhereMade()
{
    const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(kEnvelopeSeed);
    // The same seed always gives the same key pair.
    QCOMPARE(toHex(SafeKeyEnvelope::restoreDeviceKey(kEnvelopeSeed).publicKey()), toHex(device.publicKey()));
    const Json first = sealedForDevice();
    const Json second = sealedForDevice();
    // A fresh ephemeral pair and nonce every time, and both open.
    QVERIFY(first.at("ephemeral_public_key") != second.at("ephemeral_public_key"));
    QVERIFY(first.at("nonce") != second.at("nonce"));
    // Unlike the decryption of an entry, open is told which key version to expect, here 1, and
    // refuses an envelope that carries another.
    for (const Json &envelope : {first, second}) {
        const SecureBuffer key = SafeKeyEnvelope().open(kEnvelopeScope, kEnvelopeCompany, kEnvelopeDevice, device, envelope, 1, kArea);
        QCOMPARE(toHex(std::span<const std::uint8_t>(key.data(), key.size())), toHex(kAreaKey));
    }
    // 32 bytes take 11 base64 groups of four characters, padding included, hence 44.
    QCOMPARE(QString::fromStdString(first.at("ephemeral_public_key").get<std::string>()).size(), 44);
}

void SafeEnvelopeTest::envelopeTampering_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    const QString authentication = QStringLiteral("authentication");
    const QString unsupported = format("Protezione della chiave non supportata.");
    const QString invalid = format("Protezione della chiave non valida.");
    QTest::newRow("opened as another area") << "area" << authentication;
    QTest::newRow("opened as another device") << "device" << authentication;
    QTest::newRow("opened as another company") << "company" << authentication;
    QTest::newRow("opened as another backend scope") << "scope" << authentication;
    QTest::newRow("opened with another device key") << "key pair" << authentication;
    QTest::newRow("a changed ciphertext byte") << "flip" << authentication;
    // The ephemeral key is a low-order point in these rows: a key agreement would fail otherwise.
    QTest::newRow("key version 2 against 1") << "key_version 2" << unsupported;
    QTest::newRow("version 2") << "version 2" << unsupported;
    // 31, 32 and 33 bytes all encode to 44 characters, so the length must be checked after
    // decoding. The same holds for the ciphertext of 31 bytes below.
    QTest::newRow("ephemeral key of 33 bytes") << "ephemeral 33" << invalid;
    QTest::newRow("ephemeral key not base64") << "ephemeral text" << invalid;
    // X25519 ignores bit 255: the same envelope with it set would open too.
    QTest::newRow("ephemeral key with bit 255 set") << "ephemeral bit 255" << invalid;
    QTest::newRow("ciphertext of 31 bytes") << "ciphertext 31" << invalid;
    QTest::newRow("nonce of 11 bytes") << "nonce 11" << invalid;
    QTest::newRow("no tag") << "no mac" << invalid;
}

void SafeEnvelopeTest::envelopeTampering()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    // Kept unchanged beside the working copy, because the row for bit 255 needs the real ephemeral
    // key after the copy's key has been replaced.
    const Json sealed = sealedForDevice();
    Json envelope = sealed;
    std::string scope = kEnvelopeScope, company = kEnvelopeCompany, device = kEnvelopeDevice, area = kArea;
    auto seed = kEnvelopeSeed;
    // 32 zero bytes are the low-order point 0. If a format check came after the key agreement, the
    // row would report "Chiave pubblica non valida." and not its own message. Rows about the
    // ephemeral key overwrite it again.
    if (expected != "authentication")
        envelope["ephemeral_public_key"] = encodeBase64(std::vector<std::uint8_t>(32));
    if (change == "area")
        area = "area-2";
    else if (change == "device")
        device = "device-2";
    else if (change == "company")
        company = "company-2";
    else if (change == "scope")
        scope = kEnvelopeScope + "0";
    else if (change == "key pair")
        seed[0] ^= 0x80;
    else if (change == "flip") {
        auto bytes = *decodeBase64(envelope["ciphertext"].get<std::string>());
        bytes[5] ^= 1;
        envelope["ciphertext"] = encodeBase64(bytes);
    } else if (change == "key_version 2")
        envelope["key_version"] = 2;
    else if (change == "version 2")
        envelope["version"] = 2;
    else if (change == "ephemeral 33")
        envelope["ephemeral_public_key"] = encodeBase64(std::vector<std::uint8_t>(33, 9));
    else if (change == "ephemeral text")
        envelope["ephemeral_public_key"] = "?";
    else if (change == "ephemeral bit 255") {
        // Starts from the real key, so the added bit is the only thing wrong. X25519 would ignore
        // it, which is why open has to refuse it explicitly; otherwise two different envelopes
        // would open alike.
        auto bytes = *decodeBase64(sealed["ephemeral_public_key"].get<std::string>());
        bytes[31] |= 0x80;
        envelope["ephemeral_public_key"] = encodeBase64(bytes);
    } else if (change == "ciphertext 31")
        envelope["ciphertext"] = encodeBase64(std::vector<std::uint8_t>(31));
    else if (change == "nonce 11")
        envelope["nonce"] = encodeBase64(std::vector<std::uint8_t>(11));
    else if (change == "no mac")
        envelope.erase("mac");
    else
        QFAIL("unknown change");
    const SafeKeyPair pair = SafeKeyEnvelope::restoreDeviceKey(seed);
    QCOMPARE(outcome([&] { SafeKeyEnvelope().open(scope, company, device, pair, envelope, 1, area); }), expected);
}

void SafeEnvelopeTest::lowOrderPointsRefused_data()
{
    QTest::addColumn<QByteArray>("point");
    for (const auto &[name, hex] : kLowOrderPoints)
        QTest::newRow(name) << QByteArray(hex);
}

// Each point would make the shared secret zero whatever the private key is, so a wrapping key
// drawn from it would not depend on the device. Both directions must refuse it.
void SafeEnvelopeTest::lowOrderPointsRefused()
{
    QFETCH(QByteArray, point);
    const auto bytes = fromHex(point.toStdString());
    const QString expected = format("Chiave pubblica non valida.");
    // As the device key when sealing, and as the ephemeral key when opening, where p and p + 1,
    // not the one encoding of their values, are refused before any key agreement.
    QCOMPARE(outcome([&] { SafeKeyEnvelope().seal(kEnvelopeScope, kEnvelopeCompany, kEnvelopeDevice, 1, bytes, kArea, kAreaKey); }), expected);
    Json envelope = sealedForDevice();
    envelope["ephemeral_public_key"] = encodeBase64(bytes);
    const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(kEnvelopeSeed);
    // p and p + 1 stand for 0 and 1, which have shorter encodings of their own, so open treats
    // them as a malformed envelope. The other five are proper encodings and fail later, at the key
    // agreement, with the message about the public key.
    const bool canonical = point != "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"
                           && point != "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
    QCOMPARE(outcome([&] { SafeKeyEnvelope().open(kEnvelopeScope, kEnvelopeCompany, kEnvelopeDevice, device, envelope, 1, kArea); }),
             canonical ? expected : format("Protezione della chiave non valida."));
}

void SafeEnvelopeTest::contextLimits_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keyVersion");
    QTest::addColumn<QString>("expected");
    const QString identity = format("Identità della cassaforte non valida.");
    // Two limits apply: 4096 UTF-16 units for one text and 32 KiB for the whole context. Four
    // texts of 4096 letters come to 16,384 bytes and pass both; the next row adds one letter to
    // each and breaks only the first.
    QTest::newRow("four texts of 4096 ASCII characters") << QByteArray("a") << 4096 << 1 << "ok";
    QTest::newRow("4097 characters") << QByteArray("a") << 4097 << 1 << identity;
    // Each text is 2048 * 2 = 4096 units, just allowed, but 2048 * 4 = 8192 bytes. Four of them
    // fill 32,768 bytes, and the JSON around them goes over.
    QTest::newRow("2048 emoji (4096 units) past 32 KiB") << QByteArray("😀") << 2048 << 1 << identity;
    QTest::newRow("control characters past 32 KiB escaped") << QByteArray("\x01") << 4096 << 1 << identity;
    // Two bytes each: 4000 * 2 * 4 = 32,000 leaves 768 bytes for the rest of the context. With
    // 4096 the texts alone take all 32,768.
    QTest::newRow("é within 32 KiB") << QByteArray("é") << 4000 << 1 << "ok";
    QTest::newRow("é past 32 KiB") << QByteArray("é") << 4096 << 1 << identity;
    QTest::newRow("key version 0") << QByteArray("a") << 1 << 0 << identity;
}

void SafeEnvelopeTest::contextLimits()
{
    QFETCH(QByteArray, unit);
    QFETCH(int, count);
    QFETCH(int, keyVersion);
    QFETCH(QString, expected);
    // Every one of the four texts at that length, so the context reaches its largest.
    const std::string text = repeated(unit.toStdString(), count);
    const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(kEnvelopeSeed);
    // Sealing and opening share one lambda, so "ok" means that both accept the context; a limit
    // applied on one side only would leave envelopes that cannot be opened.
    QCOMPARE(outcome([&] {
                 const Json envelope =
                     SafeKeyEnvelope().seal(text, text, text, keyVersion, device.publicKey(), text, kAreaKey);
                 SafeKeyEnvelope().open(text, text, text, device, envelope, keyVersion, text);
             }),
             expected);
}

void SafeEnvelopeTest::keySizes()
{
    const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(kEnvelopeSeed);
    const QString invalid = format("Chiave non valida.");
    // One wrong length serves for the area key, the device's public key and the seed, and all
    // three give the same message. A public key of the right length but with an unusable value
    // gets a different one, as lowOrderPointsRefused shows.
    const std::vector<std::uint8_t> short31(31, 7);
    QCOMPARE(outcome([&] { SafeKeyEnvelope().seal(kEnvelopeScope, kEnvelopeCompany, kEnvelopeDevice, 1, device.publicKey(), kArea, short31); }),
             invalid);
    QCOMPARE(outcome([&] { SafeKeyEnvelope().seal(kEnvelopeScope, kEnvelopeCompany, kEnvelopeDevice, 1, short31, kArea, kAreaKey); }), invalid);
    QCOMPARE(outcome([&] { SafeKeyEnvelope::restoreDeviceKey(short31); }), invalid);
}

// The moc include has to stay after the class, which is declared in this source file and not in a
// header.
MORVANE_TEST_APPLESS_MAIN(SafeEnvelopeTest)
#include "safe_envelope_test.moc"
