#include "reserved_crypto_service.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_labels.h"
#include "safe_text.h"
#include "text_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace morvane::safe {

namespace {

constexpr std::size_t kMaximumRecordIdentity = 1024;
constexpr std::size_t kMaximumTitle = 500;
constexpr std::size_t kMaximumPlaintext = 65536;
// Base64 of the largest plaintext, of the nonce and of the tag.
constexpr std::size_t kMaximumCiphertextCharacters = 87384;
constexpr std::size_t kMaximumNonceCharacters = 16;
constexpr std::size_t kMaximumMacCharacters = 24;

constexpr std::array<std::string_view, 5> kPayloadKeys = {"version", "key_version", "ciphertext", "nonce", "mac"};

// The payload keys differ in length, so the length alone names the one key a member can be;
// comparing against a literal of known length lets the compiler do it inline.
template <std::size_t N> bool sameText(std::string_view text, const char (&literal)[N])
{
    return std::memcmp(text.data(), literal, N - 1) == 0;
}

std::optional<std::size_t> payloadKeyIndex(std::string_view key)
{
    static_assert(kPayloadKeys[0] == "version" && kPayloadKeys[1] == "key_version" && kPayloadKeys[2] == "ciphertext"
                  && kPayloadKeys[3] == "nonce" && kPayloadKeys[4] == "mac");
    std::size_t index = kPayloadKeys.size();
    switch (key.size()) {
    case 7:
        index = sameText(key, "version") ? 0 : index;
        break;
    case 11:
        index = sameText(key, "key_version") ? 1 : index;
        break;
    case 10:
        index = sameText(key, "ciphertext") ? 2 : index;
        break;
    case 5:
        index = sameText(key, "nonce") ? 3 : index;
        break;
    case 3:
        index = sameText(key, "mac") ? 4 : index;
        break;
    default:
        break;
    }
    if (index == kPayloadKeys.size())
        return std::nullopt;
    return index;
}

// The bytes of a strict base64 text of at most `maximumCharacters` into `out`; nothing for no
// text, a longer one, one that is not strict base64 or one that decodes to more than `out`.
std::optional<std::size_t> base64Into(const Json &value, std::size_t maximumCharacters, std::span<std::uint8_t> out)
{
    if (!value.is_string())
        return std::nullopt;
    const auto &text = value.get_ref<const std::string &>();
    if (text.size() > maximumCharacters)
        return std::nullopt;
    return decodeBase64(text, out);
}

// The associated data of an area's entries differs only in record and key version: the rest is
// encoded once per area and thread, and the bytes are assembled in a buffer that is reused.
// Nothing in it is secret (identifiers only).
struct AreaBinding
{
    bool filled = false;
    std::string scope, company, owner;
    bool personal = false;
    std::string head; // ["morvane.safe.entry",1,"<scope>","<company>",
    std::string tail; // ,"company",null]  or  ,"personal","<owner>"]
    std::string bytes;

    bool holds(std::string_view backendScope, std::string_view companyId, std::optional<std::string_view> ownerId) const
    {
        return filled && scope == backendScope && company == companyId && personal == ownerId.has_value()
               && (!ownerId || owner == *ownerId);
    }
};

// A payload's texts sit two pointers away from it (text object, then characters), far apart in
// memory when an area's payloads were parsed one after the other. Asking for all of them before
// reading any lets their cache misses overlap instead of queueing.
void prefetchTexts(std::initializer_list<const Json *> values)
{
#if defined(__GNUC__) || defined(__clang__)
    std::array<const std::string *, 3> texts{};
    std::size_t count = 0;
    for (const Json *value : values)
        if (const auto *text = value->get_ptr<const std::string *>(); text && count < texts.size())
            __builtin_prefetch(texts[count++] = text);
    // Every line of an entry-sized text (the decoder looks at its last characters first, then
    // reads it from the start); a longer one is left to the hardware's own prefetching.
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kLines = 16;
    for (std::size_t i = 0; i < count; ++i) {
        const char *const text = texts[i]->data();
        const std::size_t size = texts[i]->size();
        if (size == 0)
            continue;
        __builtin_prefetch(text + size - 1);
        for (std::size_t at = 0; at < size && at < kLines * kLine; at += kLine)
            __builtin_prefetch(text + at);
    }
#else
    (void)values;
#endif
}

void requireAreaKey(std::span<const std::uint8_t> areaKey)
{
    if (areaKey.size() != crypto::kAesKeySize)
        throw FormatError("Chiave non valida.");
}

} // namespace

std::optional<std::string_view> ReservedCryptoService::binding(std::string_view backendScope,
                                                               std::string_view companyId, std::string_view recordId,
                                                               std::int64_t keyVersion,
                                                               std::optional<std::string_view> ownerId)
{
    // Written as compactJson writes [label, 1, scope, company, record, key version, area, owner]:
    // the golden payload pins these bytes.
    thread_local AreaBinding area;
    const auto valid = [](std::string_view text) { return hasUtf16LengthBetween(text, 1, kMaximumRecordIdentity); };
    // Record identifiers are plain ASCII as a rule (UUIDs): then one scan both checks the length
    // (a byte a code unit) and shows the text needs no escape.
    const bool plainRecord =
        scan::plainJsonPrefix(reinterpret_cast<const unsigned char *>(recordId.data()), recordId.size())
        == recordId.size();
    if (keyVersion < 1 || (plainRecord ? recordId.empty() || recordId.size() > kMaximumRecordIdentity : !valid(recordId)))
        return std::nullopt;
    if (!area.holds(backendScope, companyId, ownerId)) {
        area.filled = false;
        if (!valid(backendScope) || !valid(companyId) || (ownerId && !valid(*ownerId)))
            return std::nullopt;
        area.scope = backendScope;
        area.company = companyId;
        area.personal = ownerId.has_value();
        area.owner = ownerId.value_or("");
        area.head = "[";
        appendJsonString(area.head, kEntryLabel);
        area.head += ",1,";
        appendJsonString(area.head, backendScope);
        area.head += ',';
        appendJsonString(area.head, companyId);
        area.head += ',';
        area.tail = ",";
        if (ownerId) {
            appendJsonString(area.tail, "personal");
            area.tail += ',';
            appendJsonString(area.tail, *ownerId);
        } else {
            appendJsonString(area.tail, "company");
            area.tail += ",null";
        }
        area.tail += ']';
        area.filled = true;
    }
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), keyVersion);
    const std::string_view version(digits, std::size_t(written.ptr - digits));
    if (plainRecord) {
        // Sized once and filled in place: this runs for every entry.
        area.bytes.resize(area.head.size() + recordId.size() + 3 + version.size() + area.tail.size());
        char *out = area.bytes.data();
        const auto put = [&out](std::string_view part) {
            std::memcpy(out, part.data(), part.size());
            out += part.size();
        };
        put(area.head);
        *out++ = '"';
        put(recordId);
        *out++ = '"';
        *out++ = ',';
        put(version);
        put(area.tail);
    } else {
        area.bytes.assign(area.head);
        appendJsonString(area.bytes, recordId);
        area.bytes += ',';
        area.bytes += version;
        area.bytes += area.tail;
    }
    return area.bytes;
}

Json ReservedCryptoService::encrypt(std::string_view backendScope, std::string_view companyId,
                                    const ReservedContent &content, std::span<const std::uint8_t> areaKey,
                                    std::int64_t keyVersion, std::optional<std::string_view> ownerId,
                                    std::string_view recordId) const
{
    const auto titleLength = utf16Length(content.title());
    if (!titleLength)
        throw FormatError("Contenuto riservato non valido.");
    if (isBlank(content.title()) || *titleLength > kMaximumTitle)
        throw FormatError("Inserisci un titolo di massimo 500 caratteri.");
    WipedString plaintext;
    try {
        plaintext = compactJson(content.toJson());
    } catch (const FormatError &) {
        throw FormatError("Contenuto riservato non valido.");
    }
    if (plaintext.size() > kMaximumPlaintext)
        throw FormatError("Contenuto riservato troppo lungo.");
    const auto associatedData = binding(backendScope, companyId, recordId, keyVersion, ownerId);
    if (!associatedData)
        throw FormatError("Identità della sezione riservata non valida.");
    requireAreaKey(areaKey);
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    crypto::fillRandom(nonce);
    const auto sealed = crypto::aesGcmSeal(areaKey, nonce, bytesOf(plaintext), bytesOf(*associatedData));
    return Json{{"version", 1},
                {"key_version", keyVersion},
                {"ciphertext", encodeBase64(sealed.ciphertext)},
                {"nonce", encodeBase64(nonce)},
                {"mac", encodeBase64(sealed.tag)}};
}

ReservedContent ReservedCryptoService::decrypt(std::string_view backendScope, std::string_view companyId,
                                               const Json &payload, std::span<const std::uint8_t> areaKey,
                                               std::optional<std::string_view> ownerId, std::string_view recordId) const
{
    return open(backendScope, companyId, payload, areaKey, ownerId, recordId,
                [areaKey](auto nonce, auto ciphertext, auto mac, auto associatedData, auto plaintext) {
                    crypto::aesGcmOpen(areaKey, nonce, ciphertext, mac, associatedData, plaintext);
                });
}

std::vector<ReservedContent> ReservedCryptoService::decryptArea(std::string_view backendScope,
                                                                std::string_view companyId,
                                                                std::span<const StoredEntry> entries,
                                                                std::span<const std::uint8_t> areaKey,
                                                                std::optional<std::string_view> ownerId) const
{
    std::vector<ReservedContent> contents;
    contents.reserve(entries.size());
    // Keyed at the first entry that passes its checks, so each entry's refusals come in the
    // order decrypt gives them.
    std::optional<crypto::AesGcmOpener> opener;
    for (const StoredEntry &entry : entries) {
        if (!entry.payload)
            throw FormatError("Formato riservato non supportato.");
        contents.push_back(open(backendScope, companyId, *entry.payload, areaKey, ownerId, entry.recordId,
                                [&](auto nonce, auto ciphertext, auto mac, auto associatedData, auto plaintext) {
                                    if (!opener)
                                        opener.emplace(areaKey);
                                    opener->open(nonce, ciphertext, mac, associatedData, plaintext);
                                }));
    }
    return contents;
}

template <typename Open>
ReservedContent ReservedCryptoService::open(std::string_view backendScope, std::string_view companyId,
                                            const Json &payload, std::span<const std::uint8_t> areaKey,
                                            std::optional<std::string_view> ownerId, std::string_view recordId,
                                            Open &&openSealed)
{
    if (!payload.is_object())
        throw FormatError("Formato riservato non supportato.");
    // One pass over the members, in the order of kPayloadKeys: an area opens thousands of these.
    static const Json absent;
    std::array<const Json *, kPayloadKeys.size()> fields;
    fields.fill(&absent);
    bool onlyPayloadKeys = true;
    for (const auto &[key, value] : payload.get_ref<const Json::object_t &>()) {
        if (const auto index = payloadKeyIndex(key))
            fields[*index] = &value;
        else
            onlyPayloadKeys = false;
    }
    const auto &[version, keyVersionField, ciphertextField, nonceField, macField] = fields;
    prefetchTexts({ciphertextField, nonceField, macField});
    const auto keyVersion = integerValue(*keyVersionField);
    if (!isNumberEqualTo(*version, 1) || !keyVersion)
        throw FormatError("Formato riservato non supportato.");
    // Assembled before the texts are decoded, while their memory arrives; its refusal still
    // comes after theirs.
    const auto associatedData = binding(backendScope, companyId, recordId, *keyVersion, ownerId);
    // Decoded into buffers of their own size: a longer field fails as one of the wrong size.
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    std::array<std::uint8_t, crypto::kGcmTagSize> mac{};
    thread_local std::vector<std::uint8_t> ciphertext(kMaximumPlaintext);
    const auto nonceSize = base64Into(*nonceField, kMaximumNonceCharacters, nonce);
    const auto macSize = base64Into(*macField, kMaximumMacCharacters, mac);
    const auto ciphertextSize = base64Into(*ciphertextField, kMaximumCiphertextCharacters, ciphertext);
    if (!onlyPayloadKeys || nonceSize != nonce.size() || macSize != mac.size() || !ciphertextSize
        || *ciphertextSize == 0)
        throw FormatError("Contenuto cifrato non valido.");

    if (!associatedData)
        throw FormatError("Identità della sezione riservata non valida.");
    requireAreaKey(areaKey);
    // The plaintext lands in the buffer the content keeps its texts in, wiped with them, and on
    // any failure by its own destructor.
    SecureBuffer plaintext(*ciphertextSize);
    openSealed(crypto::Bytes(nonce), crypto::Bytes(ciphertext.data(), *ciphertextSize), crypto::Bytes(mac),
               bytesOf(*associatedData), std::span(plaintext.data(), plaintext.size()));
    // Not UTF-8, not JSON or no object: the same text as a wrong object, never a parser's message.
    return ReservedContent::fromPlaintext(std::move(plaintext));
}

} // namespace morvane::safe
