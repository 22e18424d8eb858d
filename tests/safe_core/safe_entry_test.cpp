/*
 * Checks that reserved entries encrypt, stay bound to the place they were sealed for, open again,
 * and refuse bad input with the right error at the right stage. Most tests take rows from the
 * matching _data slot, get a payload from encrypt, or from sealedPlaintext for contents encrypt
 * would not write, change what the row names and compare the text given by outcome: "ok",
 * "authentication" or a format message. Scope, company, record, owner and key are shared
 * constants, so sealing and opening agree unless a row alters one. A stored sample and a general
 * JSON parser act as outside references.
 */
#include "golden_inputs.h"
#include "safe_test_support.h"

#include "reserved_crypto_service.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_labels.h"
#include "safe_text.h"

#include "runner/test_entry.h"

#include <QTest>

#include <array>
#include <optional>

using namespace morvane::safe;
using safetest::format;
using safetest::outcome;

namespace {

const std::string kScope = "mvsafe1:0f3c1a2b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
const std::string kCompany = "company-1";
const std::string kRecord = "record-1";
const std::string kOwner = "user-1";
const auto kKey = golden::sequence(0x01);

// Username and password are fixed, so the size of the content's JSON depends on title and notes
// alone; encryptRefusals_data relies on this to reach an exact byte count.
ReservedContent content(std::string title, std::string notes = "note")
{
    return ReservedContent(std::move(title), "mario", "s3greto!", std::move(notes));
}

// A payload over any plaintext bytes, sealed the way entries are, for contents the service
// itself would never write.
Json sealedPlaintext(const std::string &plaintext)
{
    // These eight values must match, in order and type, what decrypt rebuilds from its own
    // arguments; otherwise each row would end as "authentication" before its plaintext is looked
    // at. The last two are the form of the company area, with JSON null for the absent owner, so a
    // caller has to decrypt with no owner. The row "the four texts" expects "ok" and so shows that
    // the match holds.
    const std::string associatedData =
        compactJson(Json::array({kEntryLabel, 1, kScope, kCompany, kRecord, 1, "company", nullptr}));
    // Decrypt takes the nonce from the payload, so a constant one opens as well as a fresh one. It
    // must be 12 bytes long: a nonce of 11 is refused before the cipher runs.
    const std::array<std::uint8_t, 12> nonce{};
    const auto sealed = crypto::aesGcmSeal(kKey, nonce, bytesOf(plaintext), bytesOf(associatedData));
    // The payload must have just these five keys, since a sixth one or a missing tag is refused
    // before decryption.
    return Json{{"version", 1},
                {"key_version", 1},
                {"ciphertext", encodeBase64(sealed.ciphertext)},
                {"nonce", encodeBase64(nonce)},
                {"mac", encodeBase64(sealed.tag)}};
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the same name plus _data first
// to fill the rows. Renaming one of a pair without the other leaves the test without its data.
class SafeEntryTest : public QObject
{
    Q_OBJECT

private slots:
    // Guards compatibility with stored entries. The round trips below would still pass if encrypt
    // and decrypt changed together; this one would not.
    void goldenPayloadOpens();
    void roundTrip_data();
    void roundTrip();
    void encryptRefusals_data();
    void encryptRefusals();
    void payloadTampering_data();
    void payloadTampering();
    void decryptedContentChecked_data();
    void decryptedContentChecked();
    void contentReadAsTheGeneralParserReadsIt_data();
    void contentReadAsTheGeneralParserReadsIt();
    void areaReadInOnePass_data();
    void areaReadInOnePass();
};

void SafeEntryTest::goldenPayloadOpens()
{
    // Made once by an earlier build: a changed label or encoder no longer opens it.
    const auto payload = parseJsonObject(safetest::readFile(std::string(SAFE_GOLDEN_DIR) + "/payload.json"));
    // QVERIFY leaves the test on failure, so the payload is not dereferenced when the file could
    // not be parsed.
    QVERIFY(payload);
    // No key version is passed: decrypt reads it from the payload. The owner comes before the
    // record, the same order encrypt uses.
    const ReservedContent opened = ReservedCryptoService().decrypt(
        golden::kBackendScope, golden::kCompanyId, *payload, golden::kAreaKey, golden::kUserId, golden::kRecordId);
    QCOMPARE(std::string(opened.title()), std::string(golden::kTitle));
    QCOMPARE(std::string(opened.username()), std::string(golden::kUsername));
    QCOMPARE(std::string(opened.password()), std::string(golden::kPassword));
    QCOMPARE(std::string(opened.notes()), std::string(golden::kNotes));
}

void SafeEntryTest::roundTrip_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("personal");
    // Username, password and notes may be empty; the title may not, as encryptRefusals_data shows.
    QTest::newRow("empty fields") << "Router" << "" << "" << "" << false;
    // Outer spaces are part of the stored text. A title of spaces only is refused, but that check
    // must not trim what is saved.
    QTest::newRow("leading spaces kept") << "  Router" << " a " << "p w" << "riga\nriga" << true;
    // The quote, the backslash, U+0001 and the tab need escapes in JSON, and the emoji takes four
    // bytes in UTF-8, so equality here covers the writing and the reading of each.
    QTest::newRow("escapes and emoji") << "Centrale \"A\" 😀" << "a\\b" << QString(QChar(1)) + "/" << "\t" << true;
}

void SafeEntryTest::roundTrip()
{
    QFETCH(QString, title);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, notes);
    QFETCH(bool, personal);
    const ReservedContent original(title.toStdString(), username.toStdString(), password.toStdString(),
                                   notes.toStdString());
    // The view points into kOwner, which lives as long as the program. No owner means the company
    // area, which is a different binding from a personal one.
    const std::optional<std::string_view> owner = personal ? std::optional<std::string_view>(kOwner) : std::nullopt;
    const ReservedCryptoService service;
    const Json payload = service.encrypt(kScope, kCompany, original, kKey, 4, owner, kRecord);
    // Scope, company, record and owner are not among the five keys; whoever stores the payload
    // must keep them and pass the same values to decrypt.
    QCOMPARE(payload.size(), std::size_t(5));
    QCOMPARE(payload.at("key_version").get<int>(), 4);
    // Decrypt must find key version 4 in the payload by itself: the version is part of the
    // authenticated data, so reading another value would fail authentication.
    QVERIFY(service.decrypt(kScope, kCompany, payload, kKey, owner, kRecord) == original);
    // A fresh nonce each time: the same content never gives the same payload.
    QVERIFY(service.encrypt(kScope, kCompany, original, kKey, 4, owner, kRecord) != payload);
}

void SafeEntryTest::encryptRefusals_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("company");
    QTest::addColumn<int>("keyVersion");
    // The marker is needed because an empty owner is a case of its own: it is refused and not read
    // as the company area.
    QTest::addColumn<QString>("owner"); // "-": company area
    QTest::addColumn<QString>("expected");
    const QString emoji = QStringLiteral("😀");
    const QString title = QStringLiteral("Titolo");
    const QString company = QString::fromStdString(kCompany);
    const QString tooLong = format("Inserisci un titolo di massimo 500 caratteri.");
    const QString identity = format("Identità della sezione riservata non valida.");
    // The JSON around the notes: {"title":"T","username":"mario","password":"s3greto!","notes":"..."}
    const int frame = int(compactJson(content("T", "").toJson()).size());
    // The limit counts UTF-16 units. The emoji takes 2, so 2 + 498 = 500 passes, although the text
    // is 502 bytes in UTF-8. In the next row 2 + 499 = 501 is refused, although it has only 500
    // code points; counting bytes or code points would break one of the two rows.
    QTest::newRow("title of 500 units with an emoji") << emoji + QString(498, 'a') << "" << company << 1 << "-" << "ok";
    QTest::newRow("title of 501 units with an emoji")
        << emoji + QString(499, 'a') << "" << company << 1 << "-" << tooLong;
    // The no-break space U+00A0 counts as blank too, so a trim that knows only ASCII spaces would
    // let this title through. A blank title shares its message with one that is too long.
    QTest::newRow("title of spaces only") << " \t\u00a0 " << "" << company << 1 << "-" << tooLong;
    QTest::newRow("empty title") << "" << "" << company << 1 << "-" << tooLong;
    // With title "T" the frame is 65 bytes, so 65,471 letters in the notes give exactly 65,536,
    // the largest size accepted. One letter more is refused.
    QTest::newRow("JSON of 65,536 bytes") << "T" << QString(65536 - frame, 'n') << company << 1 << "-" << "ok";
    QTest::newRow("JSON of 65,537 bytes") << "T" << QString(65537 - frame, 'n') << company << 1 << "-"
                                          << format("Contenuto riservato troppo lungo.");
    QTest::newRow("escaped characters count as written") << "T" << QString(65536 / 6, QChar(1)) << company << 1 << "-"
                                                         << format("Contenuto riservato troppo lungo.");
    QTest::newRow("company of 1024 units") << title << "" << QString(1024, 'c') << 1 << "-" << "ok";
    QTest::newRow("company of 1025 units") << title << "" << QString(1025, 'c') << 1 << "-" << identity;
    QTest::newRow("empty company") << title << "" << "" << 1 << "-" << identity;
    QTest::newRow("key version 0") << title << "" << company << 0 << "-" << identity;
    // An owner that is present but empty must not fall back to the company area, or a personal
    // entry whose owner got lost would be sealed as a shared one.
    QTest::newRow("empty owner") << title << "" << company << 1 << "" << identity;
    QTest::newRow("owner of 1024 units") << title << "" << company << 1 << QString(1024, 'o') << "ok";
}

void SafeEntryTest::encryptRefusals()
{
    QFETCH(QString, title);
    QFETCH(QString, notes);
    QFETCH(QString, company);
    QFETCH(int, keyVersion);
    QFETCH(QString, owner);
    QFETCH(QString, expected);
    // ownerId is only a view, so the text it points to needs a name that outlives both calls in
    // the lambda.
    const std::string ownerText = owner.toStdString();
    const std::optional<std::string_view> ownerId =
        owner == "-" ? std::nullopt : std::optional<std::string_view>(ownerText);
    const std::string companyId = company.toStdString();
    // Encrypt and decrypt run in the same lambda, so "ok" requires both to succeed. A limit that
    // is stricter on reading than on writing would show up here.
    const QString result = outcome([&] {
        const Json payload = ReservedCryptoService().encrypt(
            kScope, companyId, content(title.toStdString(), notes.toStdString()), kKey, keyVersion, ownerId, kRecord);
        // What is accepted also opens again.
        ReservedCryptoService().decrypt(kScope, companyId, payload, kKey, ownerId, kRecord);
    });
    QCOMPARE(result, expected);
}

void SafeEntryTest::payloadTampering_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    const QString authentication = QStringLiteral("authentication");
    const QString unsupported = format("Formato riservato non supportato.");
    const QString invalid = format("Contenuto cifrato non valido.");
    // Moved or relabelled: the binding no longer matches.
    QTest::newRow("another record") << "record" << authentication;
    QTest::newRow("another owner's personal area") << "owner" << authentication;
    QTest::newRow("the company area") << "company area" << authentication;
    QTest::newRow("another company") << "company" << authentication;
    QTest::newRow("another backend scope") << "scope" << authentication;
    // Version 2 is well formed, so it passes the format checks and reaches the cipher, where the
    // authenticated data no longer agrees. Version 0 in the last row is refused earlier, as an
    // identity that is not valid.
    QTest::newRow("key version relabelled") << "key_version 2" << authentication;
    QTest::newRow("another area key") << "key" << authentication;
    QTest::newRow("a changed ciphertext byte") << "flip" << authentication;
    // Refused before the cipher runs (these rows also use a wrong key, which would fail there).
    QTest::newRow("version 2") << "version 2" << unsupported;
    QTest::newRow("version as text") << "version text" << unsupported;
    // The parser's library treats 1.0 and 1 as equal numbers, so a comparison by value is not
    // enough: the stored type must be an integer.
    QTest::newRow("key version 1.0") << "key_version 1.0" << unsupported;
    QTest::newRow("no key version") << "no key_version" << unsupported;
    QTest::newRow("key `extra`") << "extra" << invalid;
    // 11 and 12 bytes both give 16 base64 characters, so only the decoded length tells them apart.
    QTest::newRow("nonce of 11 bytes") << "nonce 11" << invalid;
    // The text has 12 characters, the number of bytes a nonce needs, so a check on the undecoded
    // text would pass it.
    QTest::newRow("nonce not base64") << "nonce text" << invalid;
    QTest::newRow("tag of 15 bytes") << "mac 15" << invalid;
    QTest::newRow("no tag") << "no mac" << invalid;
    QTest::newRow("empty ciphertext") << "ciphertext empty" << invalid;
    // 65,536 and 65,537 bytes both encode to 87,384 characters, since 21,846 groups of four hold
    // either. This row therefore passes a limit on the text's length and needs the check on the
    // decoded size.
    QTest::newRow("ciphertext of 65,537 bytes") << "ciphertext 65537" << invalid;
    // The row uses 87,388 characters, one base64 group over the limit and still a multiple of
    // four, so the length is what is wrong and not the encoding.
    QTest::newRow("ciphertext over 87,384 characters") << "ciphertext long" << invalid;
    QTest::newRow("key version 0") << "key_version 0" << format("Identità della sezione riservata non valida.");
}

// Seals one personal entry for kOwner, applies the row's change either to the payload or to an
// argument of decrypt, then opens it. The names compared here must match the rows exactly; an
// unknown one stops the test instead of passing as an unchanged payload.
void SafeEntryTest::payloadTampering()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    const ReservedCryptoService service;
    Json payload = service.encrypt(kScope, kCompany, content("Router"), kKey, 1, kOwner, kRecord);
    std::string scope = kScope, company = kCompany, record = kRecord;
    std::optional<std::string> owner = kOwner;
    auto key = kKey;
    if (expected != "authentication")
        key[0] ^= 1;
    const std::string base64Of11 = encodeBase64(std::vector<std::uint8_t>(11));
    if (change == "record")
        record = "record-2";
    else if (change == "owner")
        owner = "user-2";
    else if (change == "company area")
        owner.reset();
    else if (change == "company")
        company = "company-2";
    else if (change == "scope")
        scope = kScope + "0";
    else if (change == "key_version 2")
        payload["key_version"] = 2;
    else if (change == "key")
        key[31] ^= 0x80;
    else if (change == "flip") {
        // Changes the decoded bytes and encodes them again, so the payload stays well formed and
        // the tag check is what refuses it.
        auto bytes = *decodeBase64(payload["ciphertext"].get<std::string>());
        bytes[0] ^= 1;
        payload["ciphertext"] = encodeBase64(bytes);
    } else if (change == "version 2")
        payload["version"] = 2;
    else if (change == "version text")
        payload["version"] = "1";
    else if (change == "key_version 1.0")
        payload["key_version"] = 1.0;
    else if (change == "no key_version")
        payload.erase("key_version");
    else if (change == "extra")
        payload["extra"] = true;
    else if (change == "nonce 11")
        payload["nonce"] = base64Of11;
    else if (change == "nonce text")
        payload["nonce"] = "not base64!!";
    else if (change == "mac 15")
        payload["mac"] = encodeBase64(std::vector<std::uint8_t>(15));
    else if (change == "no mac")
        payload.erase("mac");
    else if (change == "ciphertext empty")
        payload["ciphertext"] = "";
    else if (change == "ciphertext 65537")
        payload["ciphertext"] = encodeBase64(std::vector<std::uint8_t>(65537));
    else if (change == "ciphertext long")
        payload["ciphertext"] = std::string(87388, 'A');
    else if (change == "key_version 0")
        payload["key_version"] = 0;
    else
        QFAIL("unknown change");
    // Built after the changes because it views the owner string, which a row may have replaced or
    // reset.
    const std::optional<std::string_view> ownerId = owner ? std::optional<std::string_view>(*owner) : std::nullopt;
    QCOMPARE(outcome([&] { service.decrypt(scope, company, payload, key, ownerId, record); }), expected);
}

void SafeEntryTest::decryptedContentChecked_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QString>("expected");
    const QString invalid = format("Contenuto riservato non valido.");
    // The keys come in the reverse of the written order: the content is read by key, not by
    // position.
    QTest::newRow("the four texts") << QByteArray(R"({"notes":"n","password":"p","username":"u","title":"t"})") << "ok";
    QTest::newRow("not JSON") << QByteArray("title=t") << invalid;
    QTest::newRow("not UTF-8") << QByteArray("{\"title\":\"\xff\",\"username\":\"\",\"password\":\"\",\"notes\":\"\"}")
                               << invalid;
    QTest::newRow("an array") << QByteArray(R"(["t","u","p","n"])") << invalid;
    QTest::newRow("a text") << QByteArray(R"("t")") << invalid;
    QTest::newRow("notes missing") << QByteArray(R"({"title":"t","username":"u","password":"p"})") << invalid;
    QTest::newRow("password a number") << QByteArray(R"({"title":"t","username":"u","password":1,"notes":"n"})")
                                       << invalid;
    QTest::newRow("a fifth key") << QByteArray(R"({"title":"t","username":"u","password":"p","notes":"n","x":"y"})")
                                 << invalid;
    QTest::newRow("JSON after the object") << QByteArray(R"({"title":"t","username":"u","password":"p","notes":"n"} 1)")
                                           << invalid;
}

void SafeEntryTest::decryptedContentChecked()
{
    QFETCH(QByteArray, plaintext);
    QFETCH(QString, expected);
    // The plaintext carries a valid tag, so a refusal comes from the check of the content after
    // decryption and reads as a format error, not as "authentication".
    const Json payload = sealedPlaintext(plaintext.toStdString());
    QCOMPARE(outcome([&] { ReservedCryptoService().decrypt(kScope, kCompany, payload, kKey, std::nullopt, kRecord); }),
             expected);
}

void SafeEntryTest::contentReadAsTheGeneralParserReadsIt_data()
{
    // The content's own reader against the general parser: the same texts accepted, the same
    // values read, on the corners of JSON's grammar.
    QTest::addColumn<QByteArray>("plaintext");
    // The title is inserted as it stands, so a row supplies its own quotes and can also pass an
    // object or null. Raw string literals hand the escape sequences to the reader unchanged;
    // ordinary literals with \x put the bytes themselves in the text.
    const auto object = [](const char *title) {
        return QByteArray(R"({"title":)") + title + R"(,"username":"u","password":"p","notes":"n"})";
    };
    QTest::newRow("compact") << object(R"("t")");
    QTest::newRow("white space between tokens") << QByteArray(" {\t\"title\" :\r\n\"t\" , \"username\":\"u\","
                                                              "\"password\":\"p\",\"notes\":\"n\"}\n ");
    // The general parser skips a complete UTF-8 byte-order mark at the start, so the content's
    // reader has to do the same, and has to refuse the two-byte start of one in the next row.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + object(R"("t")");
    QTest::newRow("half a byte-order mark") << QByteArray("\xEF\xBB") + object(R"("t")");
    QTest::newRow("short escapes") << object(R"("\"\\\/\b\f\n\r\t")");
    QTest::newRow("escaped key") << QByteArray(R"({"ti\u0074le":"t","username":"u","password":"p","notes":"n"})");
    // The escaped NUL is part of the title, and the x after it must survive; code that treats the
    // text as a C string would cut it there.
    QTest::newRow("upper-case hex, NUL") << object(R"("\u00E9\u0000x")");
    // The two halves join as 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which has to come out as
    // the four bytes F0 9F 98 80. The rows after it break the pair in different ways.
    QTest::newRow("surrogate pair") << object(R"("\ud83d\ude00")");
    QTest::newRow("lone high surrogate") << object(R"("\ud83d")");
    QTest::newRow("high surrogate, then a letter") << object(R"("\ud83dx\ude00")");
    QTest::newRow("two high surrogates") << object(R"("\ud83d\ud83d")");
    QTest::newRow("lone low surrogate") << object(R"("\ude00")");
    QTest::newRow("short \\u") << object(R"("\u12")");
    QTest::newRow("\\u cut by the quote") << object(R"("ab\u0")");
    QTest::newRow("unknown escape") << object(R"("\x41")");
    QTest::newRow("raw tab") << object("\"a\tb\"");
    QTest::newRow("raw DEL") << object("\"a\x7f\"");
    QTest::newRow("UTF-8 text") << object("\"\xc3\xa9\xf0\x9f\x98\x80\"");
    // C0 AF spells "/" in two bytes where one is enough. The next row spells the surrogate U+D800.
    // UTF-8 allows neither, though both look like lead and continuation bytes.
    QTest::newRow("overlong UTF-8") << object("\"\xc0\xaf\"");
    QTest::newRow("encoded surrogate") << object("\"\xed\xa0\x80\"");
    // E2 announces three bytes but the quote comes third, so a reader that skips ahead by the
    // announced length would run past the end of the text.
    QTest::newRow("cut UTF-8 before the quote") << object("\"\xe2\x82\"");
    QTest::newRow("backslash before a UTF-8 byte") << object("\"\\\xc3\xa9\"");
    // Five members are written, but a parsed object holds four keys, so counting members in the
    // text would wrongly refuse this row. In the next row the last value is a number, and the
    // earlier text must not stand in for it.
    QTest::newRow("repeated key, last wins") << QByteArray(R"({"title":"a","title":"b","username":"u","password":"p","notes":"n"})");
    QTest::newRow("repeated key, a number last") << QByteArray(R"({"title":"a","title":1,"username":"u","password":"p","notes":"n"})");
    QTest::newRow("nested object") << object(R"({"a":"b"})");
    QTest::newRow("null") << object("null");
    QTest::newRow("trailing comma") << QByteArray(R"({"title":"t","username":"u","password":"p","notes":"n",})");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("unterminated") << QByteArray(R"({"title":"t","username":"u","password":"p","notes":"n)");
    QTest::newRow("missing closing brace") << QByteArray(R"({"title":"t","username":"u","password":"p","notes":"n")");
    QTest::newRow("second object") << object(R"("t")") + "{}";
    QTest::newRow("backslash at the end") << QByteArray(R"({"title":"\)");
    // The layout the service writes has a path of its own; bytes that leave it late must still
    // be read as they came.
    QTest::newRow("written layout, escapes in two texts")
        << QByteArray(R"({"title":"a\n\u00e9","username":"u","password":"p\"","notes":"n"})");
    QTest::newRow("written layout, escaped title, then a space at the end")
        << QByteArray(R"({"title":"a\u00e9\ud83d\ude00","username":"u","password":"p","notes":"n"} )");
    QTest::newRow("written layout, escaped title, bad escape in the notes")
        << QByteArray(R"({"title":"a\u00e9","username":"u","password":"p","notes":"\x"})");
    QTest::newRow("written layout, raw control character in the notes")
        << QByteArray("{\"title\":\"a\\u00e9\",\"username\":\"u\",\"password\":\"p\",\"notes\":\"\x01\"}");
    QTest::newRow("keys in another order")
        << QByteArray(R"({"notes":"n","password":"p","username":"u","title":"a\u00e9"})");
    QTest::newRow("written layout, a fifth key")
        << QByteArray(R"({"title":"t","username":"u","password":"p","notes":"n","extra":"x"})");
}

// The rows have no expected column: the general parser decides what is right, and the content's
// reader must agree on both acceptance and values.
void SafeEntryTest::contentReadAsTheGeneralParserReadsIt()
{
    QFETCH(QByteArray, plaintext);
    const std::string text = plaintext.toStdString();
    // What a parsed document says: exactly the four keys, each a text.
    std::optional<std::array<std::string, 4>> expected;
    // With exceptions off, a text that cannot be parsed gives a discarded value. That value is not
    // an object, so expected stays empty.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object() && parsed.size() == 4) {
        std::array<std::string, 4> values;
        bool texts = true;
        const std::array<const char *, 4> keys = {"title", "username", "password", "notes"};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto found = parsed.find(keys[i]);
            // Once one key is missing or not a text, texts stays false and the later keys cannot
            // turn it back.
            texts = texts && found != parsed.end() && found->is_string();
            if (texts)
                values[i] = found->get<std::string>();
        }
        if (texts)
            expected = values;
    }
    std::optional<std::array<std::string, 4>> read;
    // A refusal has to be a FormatError with this one message, whatever is wrong with the text.
    // read then stays empty.
    try {
        const ReservedContent content = ReservedContent::fromJsonText(text);
        read = std::array<std::string, 4>{std::string(content.title()), std::string(content.username()),
                                          std::string(content.password()), std::string(content.notes())};
    } catch (const FormatError &error) {
        QCOMPARE(std::string(error.what()), std::string("Contenuto riservato non valido."));
    }
    // Comparing presence first ends the test on a mismatch, so expected has a value whenever read
    // does.
    QCOMPARE(read.has_value(), expected.has_value());
    if (read)
        QVERIFY(*read == *expected);
}

void SafeEntryTest::areaReadInOnePass_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all open") << "" << "ok";
    // The entry that fails fails the read with its own error, whichever it is.
    QTest::newRow("second entry altered") << "flip" << "authentication";
    QTest::newRow("second entry bound elsewhere") << "record" << "authentication";
    QTest::newRow("second entry with `extra`") << "extra" << format("Contenuto cifrato non valido.");
    // A short key is refused, but only once an entry has passed its own checks.
    QTest::newRow("key of 31 bytes") << "short key" << format("Chiave non valida.");
    QTest::newRow("key of 31 bytes, first entry malformed")
        << "short key, extra" << format("Contenuto cifrato non valido.");
}

void SafeEntryTest::areaReadInOnePass()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    const ReservedCryptoService service;
    const std::vector<std::string> records = {"record-a", "record-b", "record-c"};
    // Each title carries its record's name, so the three contents differ and a result in the wrong
    // order would be noticed.
    std::vector<Json> payloads;
    for (const auto &record : records)
        payloads.push_back(service.encrypt(kScope, kCompany, content("Titolo " + record), kKey, 1, kOwner, record));
    // Entries point into payloads, so payloads must not grow from here on: a reallocation would
    // leave the pointers dangling. The changes below edit its elements in place and are seen
    // through the pointers.
    std::vector<ReservedCryptoService::StoredEntry> entries;
    for (std::size_t i = 0; i < records.size(); ++i)
        entries.push_back({&payloads[i], records[i]});
    // A copy in a vector, so that a row can drop the last byte.
    std::vector<std::uint8_t> key(kKey.begin(), kKey.end());
    if (change == "flip") {
        auto bytes = *decodeBase64(payloads[1]["ciphertext"].get<std::string>());
        bytes.back() ^= 1;
        payloads[1]["ciphertext"] = encodeBase64(bytes);
    } else if (change == "record")
        entries[1].recordId = records[2];
    else if (change == "extra")
        payloads[1]["extra"] = 1;
    else if (change.startsWith("short key")) {
        // Both "short key" rows come here. With a well-formed first entry the key's own error
        // shows; with `extra` in that entry its format error must come first, which fixes the
        // order of the two checks.
        key.pop_back();
        if (change.endsWith("extra"))
            payloads[0]["extra"] = 1;
    }
    std::vector<ReservedContent> contents;
    QCOMPARE(outcome([&] { contents = service.decryptArea(kScope, kCompany, entries, key, kOwner); }), expected);
    if (expected != "ok") {
        // The list is assigned only when decryptArea returns, so a failure at the second entry
        // hands out nothing of the first.
        QVERIFY(contents.empty());
        return;
    }
    QCOMPARE(contents.size(), records.size());
    // A read keyed once per area opens exactly what the entry-by-entry read opens.
    for (std::size_t i = 0; i < records.size(); ++i)
        QVERIFY(contents[i] == service.decrypt(kScope, kCompany, payloads[i], kKey, kOwner, records[i]));
    QVERIFY(contents[2].title() == "Titolo record-c");
}

// The class is declared in this source file, so the moc output included below must come after it.
MORVANE_TEST_APPLESS_MAIN(SafeEntryTest)
#include "safe_entry_test.moc"
