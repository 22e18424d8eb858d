// The password safe's readers of untrusted bytes: entry payloads, area key envelopes and recovery
// files (JSON with strict base64 fields), and the decrypted content of an entry. Every input goes
// through each reader with the golden fixtures' identities and keys, so the seeds (the fixtures
// themselves) open and their mutations reach every check before and after the cipher. An input
// whose first line is "sealed" has the rest sealed as an entry's plaintext under the area key, so
// the content reader is reached through a verified decryption too.
#include "fuzz_input.h"
#include "golden_inputs.h"

#include "reserved_content.h"
#include "reserved_crypto_service.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_key_envelope.h"
#include "safe_labels.h"
#include "safe_recovery.h"
#include "safe_text.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace {

using namespace morvane::safe;

constexpr std::string_view kRecoveryCode = "a8112929ebd6b554dbfd14ddcaadec190914461801f825eaaaf7e3e27b86d4d7";

using Texts = std::array<std::string, 4>;

// What the general parser makes of a content: the four texts when it is exactly an object of them.
std::optional<Texts> parsedContent(std::string_view text)
{
    // The general parser takes a NUL byte for the end of its input and ignores what follows; a
    // valid JSON text never holds one (not even inside a string), so such a content is refused.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_object() || parsed.size() != 4)
        return std::nullopt;
    Texts texts;
    const std::array<const char *, 4> keys = {"title", "username", "password", "notes"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = parsed.find(keys[i]);
        if (found == parsed.end() || !found->is_string())
            return std::nullopt;
        texts[i] = found->get<std::string>();
    }
    return texts;
}

std::optional<Texts> textsOf(const std::function<ReservedContent()> &read)
{
    try {
        const ReservedContent content = read();
        return Texts{std::string(content.title()), std::string(content.username()), std::string(content.password()),
                     std::string(content.notes())};
    } catch (const FormatError &error) {
        fuzz::check(std::string_view(error.what()) == "Contenuto riservato non valido.",
                    "a refused content has the content's own text", error.what());
        return std::nullopt;
    }
}

// The content reader accepts what the general parser reads as the four texts, with their values,
// and nothing else.
void checkContent(std::string_view text, const std::optional<Texts> &read)
{
    const auto expected = parsedContent(text);
    fuzz::check(read.has_value() == expected.has_value(), "the content reader accepts what the parser accepts");
    fuzz::check(!read || *read == *expected, "the content reader reads the parser's texts");
    if (read)
        for (const std::string &value : *read)
            fuzz::check(utf16Length(value).has_value(), "a content's texts are UTF-8");
}

void readPayload(const Json &payload)
{
    try {
        const ReservedContent content = ReservedCryptoService().decrypt(
            golden::kBackendScope, golden::kCompanyId, payload, golden::kAreaKey, golden::kUserId, golden::kRecordId);
        fuzz::check(utf16Length(content.title()).has_value(), "a decrypted title is UTF-8");
    } catch (const FormatError &) {
    } catch (const AuthenticationFailure &) {
    }
}

void readEnvelope(const Json &envelope)
{
    static const SafeKeyPair device = SafeKeyEnvelope::restoreDeviceKey(golden::kDeviceSeed);
    try {
        const SecureBuffer key = SafeKeyEnvelope().open(golden::kBackendScope, golden::kCompanyId, golden::kDeviceId,
                                                        device, envelope, golden::kEnvelopeKeyVersion, golden::kAreaId);
        fuzz::check(key.size() == crypto::kAesKeySize, "an opened envelope gives a 32-byte area key");
    } catch (const FormatError &) {
    } catch (const AuthenticationFailure &) {
    }
}

void readRecovery(const Json &file)
{
    try {
        const SecureBuffer seed = SafeRecovery().recover(golden::kBinding, kRecoveryCode, file);
        fuzz::check(seed.size() == 32, "a recovered seed has 32 bytes");
    } catch (const FormatError &) {
    } catch (const AuthenticationFailure &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    const auto [first, rest] = fuzz::firstLine(input);
    if (first == "sealed") {
        // A plaintext sealed the way entries are, then opened by the service; an empty or
        // over-long one is refused before the cipher, with no content to compare.
        if (rest.empty() || rest.size() > 65536)
            return 0;
        std::string associatedData = "[";
        appendJsonString(associatedData, kEntryLabel);
        associatedData += ",1,";
        for (const std::string_view identity : {golden::kBackendScope, golden::kCompanyId, golden::kRecordId}) {
            appendJsonString(associatedData, identity);
            associatedData += ',';
        }
        associatedData += "1,\"company\",null]";
        const std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
        const auto sealed = crypto::aesGcmSeal(golden::kAreaKey, nonce, bytesOf(rest), bytesOf(associatedData));
        const Json payload{{"version", 1},
                           {"key_version", 1},
                           {"ciphertext", encodeBase64(sealed.ciphertext)},
                           {"nonce", encodeBase64(nonce)},
                           {"mac", encodeBase64(sealed.tag)}};
        checkContent(rest, textsOf([&] {
                         return ReservedCryptoService().decrypt(golden::kBackendScope, golden::kCompanyId, payload,
                                                                golden::kAreaKey, std::nullopt, golden::kRecordId);
                     }));
        return 0;
    }

    checkContent(input, textsOf([&] { return ReservedContent::fromJsonText(input); }));

    // The encoder of texts writes what the general encoder writes, and refuses the same texts.
    std::string appended;
    bool appendedRefused = false;
    try {
        appendJsonString(appended, input);
    } catch (const FormatError &) {
        appendedRefused = true;
    }
    try {
        const std::string whole = compactJson(Json(std::string(input)));
        fuzz::check(!appendedRefused && appended == whole, "the text encoder writes the general encoder's bytes");
    } catch (const FormatError &) {
        fuzz::check(appendedRefused, "the text encoder refuses what the general encoder refuses");
    }

    if (const auto object = parseJsonObject(input)) {
        readPayload(*object);
        readEnvelope(*object);
    }
    try {
        readRecovery(SafeRecovery::readFile(input));
    } catch (const FormatError &) {
    }
    return 0;
}
