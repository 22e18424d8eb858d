/*
 * Decodes and checks the WebAuthn data that authenticators and browsers produce, with no database
 * or stored state. A bounded CBOR reader serves the attestation object, the credential key and the
 * extensions; OpenSSL checks the key and the signature. A public key leaves parseAuthenticatorData
 * as a 65-byte point, and verifyEs256 takes the same form back at sign-in. Malformed input gives
 * none or false, in two of the functions with a reason in `error`.
 */
#include "auth/webauthn.h"

#include <nlohmann/json.hpp>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace morvane::backend::webauthn {

namespace {

// Bounds the recursion: the outermost item has depth 0, and one at depth 9 is refused.
constexpr int kMaxDepth = 8;
// Limits each array or map by itself; for a map it counts pairs.
constexpr std::size_t kMaxCborItems = 1024;

// Walks once over CBOR bytes it does not own, so the data must outlive the reader.
class Reader
{
public:
    explicit Reader(std::string_view data) : m_data(data) {}
    std::size_t position() const { return m_position; }

    // Reads the item at the current position, with all it contains, and stops behind it. On none
    // the position stays wherever reading failed.
    std::optional<Cbor> item(int depth)
    {
        if (depth > kMaxDepth || m_position >= m_data.size())
            return std::nullopt;
        // The top three bits give the major type, the low five the argument: 0xa2 is type 5 with
        // 2, a map of two pairs.
        const auto initial = static_cast<std::uint8_t>(m_data[m_position++]);
        const int major = initial >> 5;
        const auto length = argument(initial & 0x1f);
        if (!length)
            return std::nullopt;
        Cbor value;
        switch (major) {
        case 0:
        case 1:
            // A larger value would not fit the signed field; at the limit itself, -1 - INT64_MAX
            // still does.
            if (*length > static_cast<std::uint64_t>(INT64_MAX))
                return std::nullopt;
            value.type = major == 0 ? Cbor::Type::Unsigned : Cbor::Type::Negative;
            // CBOR stores a negative n as -1 - n: byte 0x26 holds 6 and gives -7.
            value.integer = major == 0 ? static_cast<std::int64_t>(*length) : -1 - static_cast<std::int64_t>(*length);
            return value;
        case 2:
        case 3:
            // Compared with the bytes left, because adding a huge length to the position could
            // overflow.
            if (*length > m_data.size() - m_position)
                return std::nullopt;
            value.type = major == 2 ? Cbor::Type::Bytes : Cbor::Type::Text;
            value.bytes.assign(m_data.substr(m_position, *length));
            m_position += *length;
            return value;
        case 4:
            if (*length > kMaxCborItems)
                return std::nullopt;
            value.type = Cbor::Type::Array;
            for (std::uint64_t i = 0; i < *length; ++i) {
                auto element = item(depth + 1);
                if (!element)
                    return std::nullopt;
                value.items.push_back(std::move(*element));
            }
            return value;
        case 5:
            if (*length > kMaxCborItems)
                return std::nullopt;
            value.type = Cbor::Type::Map;
            // Pairs keep their order and duplicate keys are not refused; find returns the first
            // match.
            for (std::uint64_t i = 0; i < *length; ++i) {
                auto key = item(depth + 1);
                if (!key)
                    return std::nullopt;
                auto element = item(depth + 1);
                if (!element)
                    return std::nullopt;
                value.entries.push_back({std::move(*key), std::move(*element)});
            }
            return value;
        case 7:
            // false, true, null, undefined only; no floats.
            if ((initial & 0x1f) < 20 || (initial & 0x1f) > 23)
                return std::nullopt;
            value.type = Cbor::Type::Simple;
            value.integer = initial & 0x1f;
            return value;
        default:
            return std::nullopt;   // tags
        }
    }

private:
    // Values under 24 stand for themselves; 24 to 27 announce 1, 2, 4 or 8 big-endian bytes. So
    // 0x19 0x01 0x00 has info 25, reads two bytes and gives 256.
    std::optional<std::uint64_t> argument(int info)
    {
        if (info < 24)
            return static_cast<std::uint64_t>(info);
        if (info > 27)
            return std::nullopt;   // indefinite lengths are not used by authenticators
        const std::size_t size = std::size_t(1) << (info - 24);
        if (size > m_data.size() - m_position)
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(m_data[m_position++]);
        return value;
    }

    std::string_view m_data;
    // Never passes the end of the data, which keeps the subtractions from the size from wrapping.
    std::size_t m_position = 0;
};

// Frees the key on each way out of the functions that hold one.
struct PkeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Builds an OpenSSL key from an uncompressed point (04, x, y); null when a step fails or the point
// is not valid on the curve.
Pkey p256Key(const std::string &point)
{
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    if (!builder)
        return nullptr;
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    // The builder only refers to the point's bytes until this call copies them, so it can be freed
    // right after.
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    // Stops at the first failed step; the frees below accept null, so they run in either case.
    const bool made = params && context && EVP_PKEY_fromdata_init(context) == 1
                      && EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    if (!made)
        return nullptr;
    // Owned from here on, so a failed check frees it.
    Pkey result(key);
    // fromdata takes the point as given; the check refuses points off the curve.
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    const bool valid = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    return valid ? std::move(result) : nullptr;
}

// Meant for four bytes: 00 00 01 02 gives 258.
std::uint32_t bigEndian32(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (char c : bytes)
        value = (value << 8) | static_cast<std::uint8_t>(c);
    return value;
}

} // namespace

// Null when the key is missing or this is no map. The pointer leads into this object and lasts no
// longer than it.
const Cbor *Cbor::find(std::string_view textKey) const
{
    for (const auto &[key, value] : entries)
        if (key.type == Type::Text && key.bytes == textKey)
            return &value;
    return nullptr;
}

// Accepts both integer types, since the stored value already carries its sign.
const Cbor *Cbor::find(std::int64_t intKey) const
{
    for (const auto &[key, value] : entries)
        if ((key.type == Type::Unsigned || key.type == Type::Negative) && key.integer == intKey)
            return &value;
    return nullptr;
}

// Decodes one item and ignores what follows; callers use `consumed` to go on behind it or to
// refuse leftovers.
std::optional<Cbor> decodeCbor(std::string_view data, std::size_t &consumed)
{
    Reader reader(data);
    auto value = reader.item(0);
    consumed = reader.position();
    return value;
}

// Reads the fixed head, then the credential and the extensions where the flags announce them, in
// that order.
std::optional<AuthenticatorData> parseAuthenticatorData(std::string_view data, std::string &error)
{
    // 32 bytes of hash, 1 of flags and 4 of counter.
    if (data.size() < 37) {
        error = "authenticator data too short";
        return std::nullopt;
    }
    AuthenticatorData parsed;
    parsed.rpIdHash.assign(data.substr(0, 32));
    parsed.flags = static_cast<std::uint8_t>(data[32]);
    parsed.signCount = bigEndian32(data.substr(33, 4));
    std::string_view rest = data.substr(37);
    if (parsed.flags & kAttestedData) {
        // 16 bytes of AAGUID and 2 for the length of the credential id.
        if (rest.size() < 18) {
            error = "attested credential data too short";
            return std::nullopt;
        }
        parsed.aaguid.assign(rest.substr(0, 16));
        // Big-endian: 0x01 0x00 means 256 bytes. The casts keep bytes above 0x7f from turning
        // negative.
        const std::size_t idLength = (static_cast<std::uint8_t>(rest[16]) << 8) | static_cast<std::uint8_t>(rest[17]);
        rest.remove_prefix(18);
        if (idLength == 0 || idLength > 1023 || rest.size() < idLength) {
            error = "bad credential id";
            return std::nullopt;
        }
        parsed.credentialId.assign(rest.substr(0, idLength));
        rest.remove_prefix(idLength);
        // The key has no length field; only decoding it shows where the extensions begin.
        std::size_t used = 0;
        const auto key = decodeCbor(rest, used);
        if (!key || key->type != Cbor::Type::Map) {
            error = "bad credential public key";
            return std::nullopt;
        }
        rest.remove_prefix(used);
        // COSE labels: 1 key type, 3 algorithm, -1 curve, -2 and -3 the coordinates.
        const Cbor *kty = key->find(1);
        const Cbor *alg = key->find(3);
        const Cbor *crv = key->find(-1);
        const Cbor *x = key->find(-2);
        const Cbor *y = key->find(-3);
        if (!kty || kty->type != Cbor::Type::Unsigned || kty->integer != 2 || !alg || alg->type != Cbor::Type::Negative
            || alg->integer != -7 || !crv || crv->type != Cbor::Type::Unsigned || crv->integer != 1 || !x
            || x->type != Cbor::Type::Bytes || x->bytes.size() != 32 || !y || y->type != Cbor::Type::Bytes
            || y->bytes.size() != 32) {
            error = "only ES256 keys on P-256 are accepted";
            return std::nullopt;
        }
        // The uncompressed form, 1 + 32 + 32 = 65 bytes, as p256Key expects it.
        parsed.publicKey = std::string(1, '\x04') + x->bytes + y->bytes;
        // Built only for the check, so that a point off the curve is refused before it can be
        // stored.
        if (!p256Key(parsed.publicKey)) {
            error = "public key is not a point of P-256";
            return std::nullopt;
        }
    }
    if (parsed.flags & kExtensionData) {
        // The extensions are decoded only to find their end; their content is not used.
        std::size_t used = 0;
        const auto extensions = decodeCbor(rest, used);
        if (!extensions || extensions->type != Cbor::Type::Map) {
            error = "bad extension data";
            return std::nullopt;
        }
        rest.remove_prefix(used);
    }
    // Every byte must belong to a part announced by the flags.
    if (!rest.empty()) {
        error = "trailing bytes in authenticator data";
        return std::nullopt;
    }
    return parsed;
}

// Returns the authenticator data inside the attestation object, still undecoded.
std::optional<std::string> noneAttestationAuthData(std::string_view attestationObject, std::string &error)
{
    std::size_t used = 0;
    const auto object = decodeCbor(attestationObject, used);
    // The object must fill the input exactly.
    if (!object || used != attestationObject.size() || object->type != Cbor::Type::Map) {
        error = "malformed attestation object";
        return std::nullopt;
    }
    const Cbor *format = object->find("fmt");
    const Cbor *statement = object->find("attStmt");
    const Cbor *authData = object->find("authData");
    // Format "none" must come with an empty statement map.
    if (!format || format->type != Cbor::Type::Text || format->bytes != "none" || !statement
        || statement->type != Cbor::Type::Map || !statement->entries.empty() || !authData || authData->type != Cbor::Type::Bytes) {
        error = "only attestation \"none\" is accepted";
        return std::nullopt;
    }
    return authData->bytes;
}

std::optional<ClientData> parseClientData(std::string_view json)
{
    // Parsing without exceptions: bad JSON gives a discarded value, which is no object either.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    // A missing or non-text member becomes empty, left for the caller's comparisons to refuse.
    const auto text = [&parsed](const char *key) {
        const auto it = parsed.find(key);
        return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    ClientData data{text("type"), text("challenge"), text("origin")};
    // May be absent, but when present it must be a boolean.
    if (const auto crossOrigin = parsed.find("crossOrigin"); crossOrigin != parsed.end()) {
        if (!crossOrigin->is_boolean())
            return std::nullopt;
        data.crossOrigin = crossOrigin->get<bool>();
    }
    return data;
}

// Takes the message unhashed, as OpenSSL applies SHA-256 itself, and the signature in DER form.
bool verifyEs256(const std::string &publicKey, std::string_view message, std::string_view signature)
{
    const Pkey key = p256Key(publicKey);
    if (!key)
        return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Only 1 means a match; OpenSSL reports a wrong signature and an error with other values.
    const bool ok = context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key.get()) == 1
                    && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                                        reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

} // namespace morvane::backend::webauthn
