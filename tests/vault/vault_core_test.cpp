/*
 * Checks the vault's cryptography, the reading of its database rows and its per-device identity
 * and keys, without a backend. Published vectors and fixed texts go through the vault_cipher
 * functions, then damaged inputs go through the same functions to see which kind of failure comes
 * out. The helper outcome turns each ending into a text, so successes and failures are compared in
 * the same way. The device services run on in-memory storages, one of them slow on purpose so that
 * two first uses overlap. Tests share no state: each builds its own keys and storage.
 */
#include "models/devices/vault_device_record.h"
#include "models/vault/vault_entry.h"
#include "runner/test_entry.h"
#include "safe_base64.h"
#include "safe_core/safe_test_support.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_storage_names.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/parse_json.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QTest>

#include <chrono>

using morvane::safe::SecureBuffer;
using safetest::fromHex;
using safetest::Record;
using safetest::toHex;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::vector<Record> records(const std::string &file)
{
    return safetest::vectorRecords(std::string(SAFE_VECTORS_DIR) + "/" + file);
}

// Expected texts are built with the vault's own encoder, so a change of alphabet or padding alters
// both sides of a comparison alike. The literal texts in goldenEnvelopeAndValue are what catch
// such a change.
QString base64(const Bytes &bytes)
{
    return vault_cipher::encode(bytes);
}

std::string hexOf(const SecureBuffer &buffer)
{
    return toHex(std::span<const std::uint8_t>(buffer.data(), buffer.size()));
}

// How a vault call ended: "ok", "authentication", or the failure's own text.
template <typename Call> QString outcome(Call &&call)
{
    try {
        call();
        return QStringLiteral("ok");
    } catch (const VaultAuthenticationFailure &) {
        // Handlers are tried in order, so this failure gets its fixed word even if it is also an
        // AppException. Tests can then tell a failed tag check from a malformed input, which comes
        // back as a message.
        return QStringLiteral("authentication");
    } catch (const AppException &error) {
        // An exception of another type is not caught here and leaves the test function, so it
        // can't pass for an expected refusal.
        return error.message();
    }
}

// A store whose every step waits a moment, so calls that start together overlap as they do on
// the platform's keyring.
class SlowStorage final : public SecureStorage
{
public:
    // The key is taken by value because the coroutine suspends before it uses it; a reference to a
    // caller's temporary could be gone by then.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The wait comes before the lookup, so two callers starting together both get past their
        // read before either has written. Without a shared creation each would find nothing and
        // make its own value.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        const auto it = values.constFind(key);
        co_return it == values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Counts calls, not keys: a second write to the same key leaves one entry in the hash but
        // still shows here.
        ++writes;
        values.insert(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        values.remove(key);
    }

    QHash<QString, QString> values;
    int writes = 0;
};

// Callers drop the returned task. A QCoro task starts at once and its coroutine goes on after the
// task object is gone, so the vector must outlive it; the parameter keeps the inner task alive in
// the coroutine's frame.
template <typename T> QCoro::Task<> collect(QCoro::Task<T> task, std::vector<T> *into)
{
    into->push_back(co_await std::move(task));
}

} // namespace

class VaultCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void gcmKnownAnswers();
    void envelopeKnownAnswers();
    void lowOrderPointsFailTheEnvelope();
    void goldenEnvelopeAndValue();
    // QtTest calls a slot ending in _data first and then runs the slot of the same name once for
    // each row, so the two names must change together.
    void tamperedValues_data();
    void tamperedValues();
    void malformedUtf8IsRefused();
    void entryRows_data();
    void entryRows();
    void deviceRows_data();
    void deviceRows();
    void deviceIdentity();
    void keyPairs();
    void firstUsesAtOnceShareOneCreation();
};

// NIST GCM vectors with the vault's shape (96-bit IV, 128-bit tag, no associated data) through
// the vault's own seal and open.
void VaultCoreTest::gcmKnownAnswers()
{
    // Counted because a loop that skips every record would pass without checking anything; the
    // minimums at the end rule that out.
    int sealed = 0;
    for (const Record &v : records("gcmEncryptExtIV256.rsp")) {
        if (!v.at("AAD").empty())
            continue;
        const Bytes key = fromHex(v.at("Key")), iv = fromHex(v.at("IV")), plain = fromHex(v.at("PT"));
        // Passing the IV fixes the nonce, which makes the output comparable with the vector.
        const VaultEncryptedValue value = vault_cipher::sealBytes(key, plain, iv);
        QCOMPARE(value.encryptedValue, base64(fromHex(v.at("CT"))));
        QCOMPARE(value.mac, base64(fromHex(v.at("Tag"))));
        QCOMPARE(value.nonce, base64(iv));
        ++sealed;
    }
    int opened = 0, refused = 0;
    for (const Record &v : records("gcmDecrypt256.rsp")) {
        if (!v.at("AAD").empty())
            continue;
        const Bytes key = fromHex(v.at("Key"));
        // For a record marked FAIL, openBytes has to throw before the lambda reaches the "PT"
        // field. For the others, a failed QCOMPARE returns from the lambda alone: the test is
        // already marked as failed, but outcome still says "ok".
        const QString result = outcome([&] {
            const SecureBuffer plain = vault_cipher::openBytes(
                key, base64(fromHex(v.at("CT"))), base64(fromHex(v.at("IV"))), base64(fromHex(v.at("Tag"))));
            QCOMPARE(hexOf(plain), v.at("PT"));
        });
        if (v.count("FAIL")) {
            QCOMPARE(result, QStringLiteral("authentication"));
            ++refused;
        } else {
            QCOMPARE(result, QStringLiteral("ok"));
            ++opened;
        }
    }
    QVERIFY(sealed >= 60);
    QVERIFY(opened >= 30 && refused >= 30);
}

// RFC 7748 key pairs through the vault's key pair, RFC 5869's empty-salt case through its HKDF.
void VaultCoreTest::envelopeKnownAnswers()
{
    const Record pairs = records("rfc7748-6.1.txt").at(0);
    const VaultDeviceKeyPair alice = vault_cipher::keyPairFromSeed(fromHex(pairs.at("ALICE_PRIVATE")));
    QCOMPARE(toHex(alice.publicKey()), pairs.at("ALICE_PUBLIC"));
    // Stored clamped: the low three bits and the top bit cleared, the second-highest set.
    const std::uint8_t *secret = alice.privateKey().data();
    // A first byte of 0x77 is stored as 0x70 and a last byte of 0x2A as 0x6A.
    QCOMPARE(secret[0] & 7, 0);
    QCOMPARE(secret[31] & 0xC0, 0x40);
    // Clamping a scalar that is already clamped changes nothing, so a pair rebuilt from the stored
    // private key has the same public key. Key storage relies on this when it reads a pair back.
    QCOMPARE(vault_cipher::keyPairFromSeed(Bytes(secret, secret + 32)).publicKeyBase64(), alice.publicKeyBase64());

    bool checked = false;
    for (const Record &v : records("rfc-5869-HKDF-SHA256.txt")) {
        if (!v.at("salt").empty())
            continue;
        const Bytes ikm = fromHex(v.at("IKM")), info = fromHex(v.at("info"));
        // deriveKey takes no salt, so the records with one can't be expressed through it. The info
        // is passed with its length because it is raw bytes, in which a zero would end a C string
        // early.
        const SecureBuffer okm = vault_cipher::deriveKey(
            ikm, std::string_view(reinterpret_cast<const char *>(info.data()), info.size()), std::stoul(v.at("L")));
        QCOMPARE(hexOf(okm), v.at("OKM"));
        checked = true;
    }
    QVERIFY(checked);
    // A label of another length shows up here, at the label itself, and not just as different
    // bytes in the golden envelope.
    QCOMPARE(vault_cipher::kEnvelopeLabel.size(), std::size_t(20));
}

// An envelope whose ephemeral key is a low-order point gives an all-zero secret, and one whose
// ephemeral key is not in its one encoding is another text of the same envelope: both refused as
// a malformed envelope, before any key is derived from it.
void VaultCoreTest::lowOrderPointsFailTheEnvelope()
{
    const VaultDeviceKeyPair device = vault_cipher::keyPairFromSeed(Bytes(32, 0x42));
    const VaultEnvelope good = vault_cipher::sealEnvelope(Bytes(32, 7), device.publicKeyBase64());
    const char *points[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    const std::vector<std::uint8_t> privateKey(device.privateKey().data(), device.privateKey().data() + 32);
    for (const char *point : points) {
        // Each attempt starts from the good envelope, so the ephemeral key is the one thing that
        // differs and has to be the cause of the refusal.
        VaultEnvelope envelope = good;
        envelope.ephemeralPublicKey = base64(fromHex(point));
        QCOMPARE(outcome([&] { vault_cipher::openEnvelope(privateKey, envelope); }), vault_texts::malformedEnvelope());
        // The same point is also refused as the recipient's public key, so nothing gets sealed
        // under a secret that anyone could work out.
        QCOMPARE(outcome([&] { vault_cipher::sealEnvelope(Bytes(32, 7), base64(fromHex(point))); }),
                 vault_texts::malformedEnvelope());
    }
    // The counterpart of the refusals above: with this private key the untouched envelope does
    // open.
    QCOMPARE(hexOf(vault_cipher::openEnvelope(privateKey, good)), toHex(Bytes(32, 7)));
    // X25519 ignores bit 255: the good envelope with it set in its ephemeral key would open too.
    VaultEnvelope flipped = good;
    QByteArray ephemeral = QByteArray::fromBase64(good.ephemeralPublicKey.toLatin1());
    // The key is little-endian, so bit 255 is the top bit of the last byte: 0x1F becomes 0x9F. The
    // other 255 bits stay as they were.
    ephemeral[31] = char(ephemeral[31] | 0x80);
    flipped.ephemeralPublicKey = QString::fromLatin1(ephemeral.toBase64());
    QCOMPARE(outcome([&] { vault_cipher::openEnvelope(privateKey, flipped); }), vault_texts::malformedEnvelope());
}

// Fixed inputs give fixed texts: a changed label, cipher or encoding breaks every stored
// envelope and value, and this says so.
void VaultCoreTest::goldenEnvelopeAndValue()
{
    const Record pairs = records("rfc7748-6.1.txt").at(0);
    const VaultDeviceKeyPair device = vault_cipher::keyPairFromSeed(fromHex(pairs.at("BOB_PRIVATE")));
    Bytes companyKey(32);
    for (std::size_t i = 0; i < companyKey.size(); ++i)
        companyKey[i] = static_cast<std::uint8_t>(i);
    const Bytes nonce = fromHex("000102030405060708090a0b");
    // Sealing normally picks its own ephemeral key and nonce. Giving both makes the result
    // repeatable: one RFC 7748 pair is the device, the other private key is the ephemeral one.
    const VaultEnvelope envelope =
        vault_cipher::sealEnvelope(companyKey, device.publicKeyBase64(), fromHex(pairs.at("ALICE_PRIVATE")), nonce);
    QCOMPARE(envelope.ephemeralPublicKey, base64(fromHex(pairs.at("ALICE_PUBLIC"))));
    QCOMPARE(envelope.nonce, QStringLiteral("AAECAwQFBgcICQoL"));
    // GCM output is as long as its input: 32 key bytes become 44 base64 characters with one
    // padding sign. The 16-byte tag travels apart, as 24 characters.
    QCOMPARE(envelope.encryptedCompanyKey, QStringLiteral("UoF4nL9eacBUJ/LtU3YEVNXng2HOYAV1cE11UhHGoxU="));
    QCOMPARE(envelope.mac, QStringLiteral("a5brdPtMQaDa2jzdXnHvGg=="));
    const std::vector<std::uint8_t> privateKey(device.privateKey().data(), device.privateKey().data() + 32);
    QCOMPARE(hexOf(vault_cipher::openEnvelope(privateKey, envelope)), toHex(companyKey));

    // The accented letter takes two bytes in UTF-8, so 26 characters are 27 bytes and 36 base64
    // characters without padding. An encoding with one byte per character would give another text.
    const QString code = QStringLiteral("Codice installatore 1234 è");
    const QByteArray utf8 = code.toUtf8();
    // Sealed as bytes, since that call accepts a nonce, but opened below as text: this ties
    // openValue to UTF-8.
    const VaultEncryptedValue value = vault_cipher::sealBytes(companyKey, Bytes(utf8.begin(), utf8.end()), nonce);
    QCOMPARE(value.encryptedValue, QStringLiteral("BG2ycqaA4nLjMuPq3YUZGeyk4hTBSWxIGKRN"));
    QCOMPARE(value.mac, QStringLiteral("qEEcHK5rvtdYaPyaN/xnQA=="));
    QCOMPARE(vault_cipher::openValue(companyKey, value.encryptedValue, value.nonce, value.mac), code);
}

void VaultCoreTest::tamperedValues_data()
{
    // The part names a branch in tamperedValues. A name without a branch would change nothing, and
    // the row would fail because the value opens.
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("expected");
    const QString authentication = QStringLiteral("authentication");
    const QString malformed = vault_texts::malformedValue();
    QTest::newRow("cipher text changed") << "cipher" << authentication;
    QTest::newRow("nonce changed") << "nonce" << authentication;
    QTest::newRow("tag changed") << "mac" << authentication;
    QTest::newRow("other key") << "key" << authentication;
    // From here on the parts break the format itself, and that must be reported as a malformed
    // value and not as a wrong key.
    QTest::newRow("nonce of 11 bytes") << "short nonce" << malformed;
    QTest::newRow("tag of 15 bytes") << "short mac" << malformed;
    // The sealed text is 11 bytes, so its base64 is 16 characters ending in one padding sign.
    // Cutting the last character removes just that sign: missing padding is refused even though
    // all the data is there.
    QTest::newRow("cipher text not base64") << "cipher base64" << malformed;
    // This is the tag of the golden value with its slash written as an underscore. A lenient
    // decoder would still get 16 bytes and the row would end in "authentication", so the expected
    // text proves that the alphabet is checked.
    QTest::newRow("url-safe alphabet") << "url-safe" << malformed;
}

void VaultCoreTest::tamperedValues()
{
    QFETCH(QString, part);
    QFETCH(QString, expected);
    const Bytes key(32, 9);
    VaultEncryptedValue value = vault_cipher::sealValue(key, QStringLiteral("Codice 0000"));
    Bytes openWith = key;
    // Flips one bit and encodes again, so the result is valid base64 of the same length and the
    // tag check is the one thing left to notice it. Decoding is dereferenced unchecked, which
    // holds for text that was just sealed.
    const auto flipFirst = [](const QString &text) {
        Bytes bytes = *morvane::safe::decodeBase64(text.toStdString());
        bytes[0] ^= 1;
        return vault_cipher::encode(bytes);
    };
    if (part == "cipher")
        value.encryptedValue = flipFirst(value.encryptedValue);
    else if (part == "nonce")
        value.nonce = flipFirst(value.nonce);
    else if (part == "mac")
        value.mac = flipFirst(value.mac);
    else if (part == "key")
        openWith[31] ^= 0x80;
    else if (part == "short nonce")
        value.nonce = base64(Bytes(11, 1));
    else if (part == "short mac")
        value.mac = base64(Bytes(15, 1));
    else if (part == "cipher base64")
        value.encryptedValue.chop(1);
    else if (part == "url-safe")
        value.mac = QStringLiteral("qEEcHK5rvtdYaPyaN_xnQA==");
    QCOMPARE(outcome([&] { vault_cipher::openValue(openWith, value.encryptedValue, value.nonce, value.mac); }),
             expected);
}

void VaultCoreTest::malformedUtf8IsRefused()
{
    const Bytes key(32, 3);
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 can't continue it. The bytes are sealed
    // properly, so the tag is right and the refusal comes from the decoding; a replacement
    // character would show the user a wrong code.
    const VaultEncryptedValue value = vault_cipher::sealBytes(key, Bytes{0x41, 0xC3, 0x28}, Bytes(12, 0));
    QCOMPARE(outcome([&] { vault_cipher::openValue(key, value.encryptedValue, value.nonce, value.mac); }),
             vault_texts::malformedValue());
    // Two encryptions of one value differ in nonce and cipher text.
    const VaultEncryptedValue first = vault_cipher::sealValue(key, QStringLiteral("1234"));
    const VaultEncryptedValue second = vault_cipher::sealValue(key, QStringLiteral("1234"));
    // GCM loses its protection when a nonce repeats under one key, so sealValue has to draw a new
    // one each time. It also keeps equal codes from being recognised by their cipher text.
    QVERIFY(first.nonce != second.nonce);
    QVERIFY(first.encryptedValue != second.encryptedValue);
}

void VaultCoreTest::entryRows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected"); // the version read, or the failure's text
    // Holds the required fields without the braces, so each row can append the field it is about.
    const QString base = QStringLiteral(R"("id":"e1","company_id":"c1","title":"Centrale","encrypted_value":"AA==",)"
                                        R"("nonce":"AA==","mac":"AA==")");
    QTest::newRow("no version: 1") << "{" + base + "}"
                                   << "1";
    QTest::newRow("null version: 1") << "{" + base + R"(,"encryption_version":null})"
                                     << "1";
    QTest::newRow("fraction truncated") << "{" + base + R"(,"encryption_version":2.9})"
                                        << "2";
    // Reading a row doesn't judge the version: a number other than 1 or 2 comes through unchanged.
    QTest::newRow("version 3 kept") << "{" + base + R"(,"encryption_version":3})"
                                    << "3";
    QTest::newRow("version as text") << "{" + base + R"(,"encryption_version":"2"})"
                                     << "Valore non valido nel campo encryption_version.";
    // The base has no customer_id and is accepted, so the field may be absent, but a value of the
    // wrong type is still an error.
    QTest::newRow("customer id of another type") << "{" + base + R"(,"customer_id":5})"
                                                 << "Valore non valido nel campo customer_id.";
    // Written out in full because the base already contains a nonce.
    QTest::newRow("no nonce") << R"({"id":"e1","company_id":"c1","title":"T","encrypted_value":"AA==","mac":"AA=="})"
                              << "Valore non valido nel campo nonce.";
}

void VaultCoreTest::entryRows()
{
    QFETCH(QString, row);
    QFETCH(QString, expected);
    QString result;
    try {
        result = QString::number(VaultEntry::fromMap(parseObject(row)).encryptionVersion());
    } catch (const AppException &error) {
        result = error.message();
    }
    QCOMPARE(result, expected);
}

void VaultCoreTest::deviceRows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("expected"); // revocation time (ISO, or "none"), or the failure's text
    const QString base = QStringLiteral(R"("id":"d1","user_id":"u1","device_name":"Windows-A3F09C",)"
                                        R"("public_key":"k","approved":true,"revoked":true)");
    QTest::newRow("revocation time") << "{" + base + R"(,"revoked_at":"2026-03-04T05:06:07.5+00:00"})"
                                     << "2026-03-04T05:06:07.500Z";
    // A time that can't be read costs only the time: the record itself is still built, unlike with
    // a wrong type in revoked_by below.
    QTest::newRow("unparsable revocation time") << "{" + base + R"(,"revoked_at":"ieri"})"
                                                << "none";
    QTest::newRow("no revocation time") << "{" + base + "}"
                                        << "none";
    QTest::newRow("number as revocation time") << "{" + base + R"(,"revoked_at":12})"
                                               << "none";
    QTest::newRow("revoked_by of another type") << "{" + base + R"(,"revoked_by":1})"
                                                << "Valore non valido nel campo revoked_by.";
    // A missing approval is an error and is not taken for false or true.
    QTest::newRow("approved missing")
        << R"({"id":"d1","user_id":"u1","device_name":"n","public_key":"k","revoked":false})"
        << "Valore non valido nel campo approved.";
    QTest::newRow("user id missing")
        << R"({"id":"d1","device_name":"n","public_key":"k","approved":true,"revoked":false})"
        << "Valore non valido nel campo user_id.";
}

void VaultCoreTest::deviceRows()
{
    QFETCH(QString, row);
    QFETCH(QString, expected);
    QString result;
    try {
        const VaultDeviceRecord record = VaultDeviceRecord::fromMap(parseObject(row));
        // Converted to UTC so that the text does not depend on the time zone of the computer
        // running the test.
        result = record.revokedAt() ? record.revokedAt()->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
    } catch (const AppException &error) {
        result = error.message();
    }
    QCOMPARE(result, expected);
}

void VaultCoreTest::deviceIdentity()
{
    QCOMPARE(VaultDeviceIdentityService::deviceNameFor(QStringLiteral("a3f09c0011223344556677889900aabb")),
             QStringLiteral("Windows-A3F09C"));
    FakeSecureStorage storage;
    VaultDeviceIdentityService identity(&storage);
    const QString id = awaitTask(identity.getDeviceId());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    QCOMPARE(storage.values.value(vault_storage::installationId()), id);
    // A second service on the same storage gives the same identifier, so it does not belong to the
    // object. The temporary lives until the end of the full expression, and thus until the task
    // has finished.
    QCOMPARE(awaitTask(VaultDeviceIdentityService(&storage).getDeviceId()), id);
    QCOMPARE(awaitTask(identity.getDeviceName()), QStringLiteral("Windows-") + id.left(6).toUpper());
}

void VaultCoreTest::keyPairs()
{
    FakeSecureStorage storage;
    VaultDeviceKeyService keys(&storage);
    const QString company = QStringLiteral("c1"), user = QStringLiteral("u1");
    QVERIFY(!awaitTask(keys.hasLocalKeyPair(company, user)));
    QVERIFY(!awaitTask(keys.getExistingPublicKeyBase64(company, user)));
    // Asking whether a pair exists must not create one.
    QVERIFY(storage.values.isEmpty());

    // One entry alone is no pair: a new pair replaces it.
    storage.values.insert(vault_storage::publicKey(company, user), base64(Bytes(32, 5)));
    QVERIFY(!awaitTask(keys.hasLocalKeyPair(company, user)));
    const QString publicKey = awaitTask(keys.getPublicKeyBase64(company, user));
    QVERIFY(publicKey != base64(Bytes(32, 5)));
    QCOMPARE(storage.values.value(vault_storage::publicKey(company, user)), publicKey);
    QVERIFY(awaitTask(keys.hasLocalKeyPair(company, user)));
    QCOMPARE(*awaitTask(keys.getExistingPublicKeyBase64(company, user)), publicKey);
    // The stored private key is the clamped scalar, and the pair comes back the same.
    const Bytes stored =
        *morvane::safe::decodeBase64(storage.values.value(vault_storage::privateKey(company, user)).toStdString());
    QCOMPARE(stored[0] & 7, 0);
    QCOMPARE(stored[31] & 0xC0, 0x40);
    QCOMPARE(awaitTask(keys.getOrCreateKeyPair(company, user)).publicKeyBase64(), publicKey);
    // Another user of this computer in the same company has a pair of its own.
    QVERIFY(awaitTask(keys.getPublicKeyBase64(company, QStringLiteral("u2"))) != publicKey);

    // Stored entries that do not belong together fail, and are left as they are.
    storage.values.insert(vault_storage::publicKey(company, user), base64(Bytes(32, 5)));
    // The private key is intact but the public one was overwritten, so the two no longer match.
    // The call fails instead of making a new pair, which could not open envelopes sealed for the
    // old one.
    QCOMPARE(outcome([&] { awaitTask(keys.getOrCreateKeyPair(company, user)); }), vault_texts::malformedStoredKey());
    storage.values.insert(vault_storage::privateKey(company, user), QStringLiteral("non base64!"));
    // Unreadable text is reported as a failure and not as "no pair", so a caller can't take a
    // damaged key for a first use.
    QCOMPARE(outcome([&] { awaitTask(keys.getExistingKeyPair(company, user)); }), vault_texts::malformedStoredKey());
}

void VaultCoreTest::firstUsesAtOnceShareOneCreation()
{
    SlowStorage storage;
    std::vector<QString> ids;
    // Two objects on purpose: the sharing has to work between services that have just the storage
    // in common.
    VaultDeviceIdentityService first(&storage), second(&storage);
    collect(first.getDeviceId(), &ids);
    collect(second.getDeviceId(), &ids);
    // Neither call has finished yet. This runs the event loop until both results are in, or fails
    // after its timeout; after that the vectors are no longer written to.
    QTRY_COMPARE(ids.size(), std::size_t(2));
    QCOMPARE(ids[0], ids[1]);
    QCOMPARE(storage.writes, 1);

    std::vector<QString> publicKeys;
    VaultDeviceKeyService keys(&storage), otherKeys(&storage);
    collect(keys.getPublicKeyBase64(QStringLiteral("c1"), QStringLiteral("u1")), &publicKeys);
    collect(otherKeys.getPublicKeyBase64(QStringLiteral("c1"), QStringLiteral("u1")), &publicKeys);
    QTRY_COMPARE(publicKeys.size(), std::size_t(2));
    QCOMPARE(publicKeys[0], publicKeys[1]);
    QCOMPARE(storage.writes, 3); // the identifier, then one private and one public key
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included
// after it.
MORVANE_TEST_GUILESS_MAIN(VaultCoreTest)
#include "vault_core_test.moc"
