/*
 * Answers the safe-account function: safeAccount checks the server key, the caller, the body and
 * the company, then builds one SafeAccount object for the request and runs the named action. A PIN
 * goes through beginDerivations, then derive, and the resulting key opens or seals the seed;
 * recovery codes and leases skip Argon2id and get their keys from serverKey directly. Unlock
 * leaves a lease behind, which later takes the PIN's place in spaceKey and rotateRecovery. The
 * server key is shared by all requests and has to be set through setSafeAccountKey first.
 */
#include "functions/safe_account.h"
#include "core/crypto.h"
#include "core/pg.h"

#include "functions/function_registry.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_json.h"
#include "safe_key_envelope.h"
#include "safe_key_pair.h"
#include "safe_labels.h"
#include "safe_text.h"
#include "secure_buffer.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The password safe's account mode: the server keeps each user's device seed behind the PIN,
// counts the attempts, hands out short leases and serves area keys. The seed, PIN, lease and
// recovery code pass through here in the clear (the protocol sends them) and are never logged,
// stored unsealed or put in an error text.
namespace morvane::backend {

namespace {

using morvane::safe::SecureBuffer;
using Bytes = std::span<const std::uint8_t>;

// 900 seconds. PostgreSQL adds this to its own now() and compares the result with now() again, so
// the lease's life never depends on this process's clock.
constexpr int kLeaseSeconds = 15 * 60;
// Span over which safeUnlocksPerUser is counted for one user; see beginDerivations.
constexpr std::chrono::hours kDerivationWindow{1};
constexpr std::size_t kSeedSize = 32;
// Tied to libsodium's constant because crypto_pwhash reads exactly this many salt bytes.
constexpr std::size_t kSaltSize = crypto_pwhash_SALTBYTES;
// Labels of what each derived key and sealed seed is bound to; stored seeds depend on them.
constexpr std::string_view kPinKeyLabel = "morvane.safe.account.pin.v1";
// Keeps recovery keys apart from PIN and lease keys, which come from the same server key. The
// label goes only into the HKDF info; the associated data of a recovery copy still carries
// kPinKeyLabel, as seal and open use that one for all copies.
constexpr std::string_view kRecoveryKeyLabel = "morvane.safe.account.recovery.v1";
// The lease key also takes the installation id into its context, unlike the other two.
constexpr std::string_view kLeaseKeyLabel = "morvane.safe.account.lease.v1";

// The string lives in a function-local static, so it exists on first use whatever the order of
// static initialisation. Nothing locks it: setSafeAccountKey belongs before the first request is
// served. Empty until then, which safeAccount answers with 503.
std::string &serverSecret()
{
    static std::string key;
    return key;
}

// Outcome of a failed PIN attempt. tryPin returns it inside an optional where nullopt means
// success, and its callers turn it into a response with refusal().
struct Refusal
{
    int status;
    std::string error;
};

// The caller stopped being a member (or the safe left account mode) while a derivation ran.
struct NoLongerMember
{};

// What the function asks of its caller before anything, and again after each derivation.
bool stillAllowed(PGconn *db, const std::string &companyId)
{
    // Both conditions are asked in one statement, so they are judged on the same snapshot of the
    // database.
    const PgResult member = pgExec(db,
                                   "select public.is_company_member($1::uuid)"
                                   " and public.safe_company_mode($1::uuid) = 'account'",
                                   {companyId});
    // Only a plain true passes: a null from either function makes the whole test fail, so an
    // unknown answer counts as a refusal.
    return pgValue(member, 0, 0) == "t";
}

FunctionResponse refusal(int status, const std::string &error)
{
    return {status, nlohmann::json{{"error", error}}.dump()};
}

// A view, not a copy: the text has to outlive the span. Callers pass named strings or use the span
// within the same full expression.
Bytes bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// Two lowercase digits per byte, high half first: 163 is 0xa3 and gives "a3". Lowercase matters,
// since unhex reads nothing else and lease tokens make the round trip through both.
std::string hex(Bytes bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Inverse of hex. Odd lengths, uppercase digits and other characters give nullopt, while empty
// text is valid and gives an empty vector, so callers that need a given length check it
// themselves. Example: "a3" gives 10 * 16 + 3 = 163.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    // Returns -1 for a character that is no lowercase hex digit, so a bad half can be told from a
    // zero one.
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

// A missing key and a value of another type look the same to the caller: a number sent as the PIN
// is refused, not converted.
std::optional<std::string> textField(const nlohmann::json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Stricter than PostgreSQL's uuid type, which also takes uppercase. The company id enters the key
// contexts as text, so the same id in another case would pass the database and yet derive a
// different key. Version and variant digits are not looked at.
bool isLowercaseUuid(const std::string &text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Places of the hyphens in the 8-4-4-4-12 grouping.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Six to twelve ASCII digits. The check runs before any derivation, so a malformed PIN costs
// neither Argon2id time nor a counted attempt.
bool isPin(const std::string &pin)
{
    return pin.size() >= 6 && pin.size() <= 12
           && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The waiting time after the n-th failed attempt since the last success, in seconds.
long long attemptDelay(long long attempt)
{
    // Attempts one to four are free of waiting; the fifth starts the schedule.
    if (attempt < 5)
        return 0;
    // Doubles from one minute: attempt 5 waits 60 s, 6 waits 120, 7 waits 240, 8 waits 480, and 9
    // would wait 960 but is cut to 900, as are all later ones. Capping the shift at 4 keeps a very
    // high count from overflowing.
    return std::min<long long>(60LL << std::min<long long>(attempt - 5, 4), 900);
}

// Builds the binding text as a compact JSON array, such as ["label","company","user"]. The quoting
// keeps the parts apart, so no two different sets of values run together into one string. The
// bytes must stay identical between sealing and opening: a change in order or format makes stored
// seeds unreadable.
std::string context(std::string_view label, const std::string &companyId, const std::string &userId,
                    const std::string &extra = {})
{
    morvane::safe::Json array = morvane::safe::Json::array({label, companyId, userId});
    // Left out when empty rather than added as an empty string, so PIN and recovery contexts have
    // three elements and lease contexts have four.
    if (!extra.empty())
        array.push_back(extra);
    return morvane::safe::compactJson(array);
}

// HKDF-SHA-256 over the input, with the server's key as salt: a dump of the database alone opens
// no seed, whatever the input's strength.
SecureBuffer serverKey(const std::string &serverSecret, Bytes input, const std::string &info)
{
    // The secret and info are passed as views; both strings live until the call returns. The 32
    // bytes asked for are the AES-256 key size.
    return morvane::safe::crypto::hkdfSha256(input, bytesOf(serverSecret), bytesOf(info), 32);
}

// Two stages: Argon2id makes each guess at the short PIN slow, then serverKey mixes in the
// server's secret and binds the result to company and user. The salt must hold kSaltSize bytes,
// because crypto_pwhash takes a pointer without a length.
SecureBuffer pinKey(const std::string &serverSecret, const std::string &pin, Bytes salt, const std::string &companyId,
                    const std::string &userId)
{
    // libsodium has to be initialised before use. If the lambda throws, call_once leaves the flag
    // unset and the next request tries again.
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium unavailable");
    });
    SecureBuffer stretched(32);
    // Two passes over 64 MiB. These costs are not stored with the account, so changing them would
    // make every seed already sealed under a PIN fail to open.
    const int failed = crypto_pwhash(stretched.data(), stretched.size(), pin.data(), pin.size(), salt.data(), 2,
                                     64u * 1024 * 1024, crypto_pwhash_ALG_ARGON2ID13);
    // crypto_pwhash reports failure mostly when it cannot get the memory. Going on would use a
    // buffer that holds no derived key.
    if (failed != 0)
        throw std::runtime_error("key derivation failed");
    return serverKey(serverSecret, {stretched.data(), stretched.size()}, context(kPinKeyLabel, companyId, userId));
}

// nonce ‖ ciphertext ‖ tag; the associated data names the company and user.
std::vector<std::uint8_t> seal(const SecureBuffer &key, Bytes seed, const std::string &companyId,
                               const std::string &userId)
{
    // A new random nonce for every seal, since GCM loses its protection when a nonce repeats under
    // one key. It is stored in front of the ciphertext because open needs it again.
    std::array<std::uint8_t, morvane::safe::crypto::kGcmNonceSize> nonce{};
    morvane::safe::crypto::fillRandom(nonce);
    const std::string associated = context(kPinKeyLabel, companyId, userId);
    // The associated data is checked but not encrypted: a sealed seed copied into another user's
    // row fails to open there even before the key differs.
    const auto sealed = morvane::safe::crypto::aesGcmSeal({key.data(), key.size()}, nonce, seed, bytesOf(associated));
    // Sized once and filled in place: GCC 12 sees out-of-bounds copies in growing inserts.
    std::vector<std::uint8_t> out(nonce.size() + sealed.ciphertext.size() + sealed.tag.size());
    std::copy(nonce.begin(), nonce.end(), out.begin());
    std::copy(sealed.ciphertext.begin(), sealed.ciphertext.end(),
              out.begin() + static_cast<std::ptrdiff_t>(nonce.size()));
    // Placed from the end, so the tag fills exactly the last bytes after the ciphertext. open cuts
    // the parts at the same borders.
    std::copy(sealed.tag.begin(), sealed.tag.end(), out.end() - static_cast<std::ptrdiff_t>(sealed.tag.size()));
    return out;
}

// The seed, or nothing when the key or the stored bytes do not verify.
std::optional<SecureBuffer> open(const SecureBuffer &key, Bytes sealed, const std::string &companyId,
                                 const std::string &userId)
{
    using namespace morvane::safe::crypto;
    // The layout has one valid length, checked first so the subspans below stay in range. An empty
    // value, as byteaValue gives for a null column, ends here too.
    if (sealed.size() != kGcmNonceSize + kSeedSize + kGcmTagSize)
        return std::nullopt;
    const std::string associated = context(kPinKeyLabel, companyId, userId);
    // Only a failed tag check becomes an empty result, which callers read as a wrong PIN or code.
    // Other errors pass on, so a technical fault is not reported as a wrong secret.
    try {
        return aesGcmOpen({key.data(), key.size()}, sealed.subspan(0, kGcmNonceSize),
                          sealed.subspan(kGcmNonceSize, kSeedSize), sealed.subspan(kGcmNonceSize + kSeedSize),
                          bytesOf(associated));
    } catch (const morvane::safe::AuthenticationFailure &) {
        return std::nullopt;
    }
}

// Reads PostgreSQL's hex output, such as \x0aff, which gives the bytes 10 and 255. The substr
// skips the two prefix characters and is bounded by the length, because substr throws when it
// starts past the end. Null or unreadable text gives an empty vector, so callers need not tell the
// two apart.
std::vector<std::uint8_t> byteaValue(const PgResult &result, int column)
{
    const auto text = pgValue(result, 0, column).value_or("");
    return unhex(std::string_view(text).substr(std::min<std::size_t>(2, text.size())))
        .value_or(std::vector<std::uint8_t>{});
}

// Handles a single request and is then thrown away. Methods that stretch a PIN call
// beginDerivations once before the first derive; the place it takes stays in m_place until the
// object is destroyed, also when an exception ends the request.
class SafeAccount final
{
public:
    // Dereferences the caller's user id, so safeAccount has to reject anonymous callers first. The
    // context is kept by reference and must outlive the object.
    SafeAccount(const FunctionContext &context, nlohmann::json body, std::string companyId)
        : m_context(context)
        , m_body(std::move(body))
        , m_company(std::move(companyId))
        , m_user(*context.caller.userId)
    {}

    // Each action asks for its own proof beyond membership: status and create need none, unlock
    // and change_pin the current PIN, recover the recovery code, space_key and rotate_recovery a
    // live lease.
    FunctionResponse run(const std::string &action)
    {
        if (action == "status")
            return status();
        if (action == "create")
            return create();
        if (action == "unlock")
            return unlock();
        if (action == "change_pin")
            return changePin();
        if (action == "recover")
            return recover();
        if (action == "space_key")
            return spaceKey();
        if (action == "rotate_recovery")
            return rotateRecovery();
        return refusal(400, "safe_request_invalid");
    }

private:
    FunctionResponse status()
    {
        // Both answers come as subselects of one query, so there is always exactly one row, even
        // for a user without an account.
        const PgResult row = pgExec(db(),
                                    "select (select b.backend_id::text from public.safe_backend b),"
                                    " exists (select 1 from public.safe_accounts a where a.company_id = $1::uuid"
                                    " and a.user_id = $2::uuid)",
                                    {m_company, m_user});
        return {200, nlohmann::json{{"backend_id", pgValue(row, 0, 0).value_or("")},
                                    {"configured", pgValue(row, 0, 1) == "t"}}
                         .dump()};
    }

    // The client makes the seed; the server derives its public key, seals the seed under the PIN
    // and stores both. Cheap checks come first, so bad input or an existing account takes no
    // derivation place.
    FunctionResponse create()
    {
        const auto pin = textField(m_body, "pin");
        const auto deviceId = textField(m_body, "device_id");
        const auto seedText = textField(m_body, "seed");
        if (!pin || !isPin(*pin) || !deviceId || !isLowercaseUuid(*deviceId) || !seedText)
            return refusal(400, "safe_request_invalid");
        SecureBuffer seed(kSeedSize);
        // Decoded straight into the wiped buffer, so no extra raw copy is left behind. The length
        // is compared as well, because a shorter valid text would leave part of the buffer
        // unfilled.
        const auto decoded = morvane::safe::decodeBase64(*seedText, {seed.data(), seed.size()});
        if (!decoded || *decoded != kSeedSize)
            return refusal(400, "safe_request_invalid");
        // An early exit only. Another create can still finish during the derivation, which the
        // insert below settles.
        if (configured())
            return refusal(409, "safe_account_exists");
        if (auto refused = beginDerivations())
            return *refused;
        // Stored in the clear so an admin's request can seal area keys for this user without the
        // PIN; see sealForGrantedUsers.
        const auto publicKey = morvane::safe::crypto::x25519PublicKey({seed.data(), seed.size()});
        std::array<std::uint8_t, kSaltSize> salt{};
        morvane::safe::crypto::fillRandom(salt);
        const SecureBuffer key = derive(*pin, salt);
        const auto sealed = seal(key, {seed.data(), seed.size()}, m_company, m_user);
        const PgResult inserted = pgExec(
            db(),
            "insert into public.safe_accounts (company_id, user_id, device_id, public_key, pin_salt, seed_sealed)"
            " values ($1::uuid, $2::uuid, $3::uuid, $4::bytea, $5::bytea, $6::bytea)"
            " on conflict (company_id, user_id) do nothing",
            {m_company, m_user, *deviceId, byteaParam(publicKey), byteaParam(salt), byteaParam(sealed)});
        // Zero rows means the conflict clause skipped the insert: a parallel create won. Its seed
        // and PIN stay, and this caller is told so instead of believing its own were stored.
        if (std::string(PQcmdTuples(inserted.get())) != "1")
            return refusal(409, "safe_account_exists");
        return {200, "{}"};
    }

    // Checks the PIN, then seals the seed a second time under a key made from a fresh random
    // lease. The client gets the seed, the lease and the account's device id.
    FunctionResponse unlock()
    {
        const auto pin = textField(m_body, "pin");
        const auto installation = textField(m_body, "installation_id");
        if (!pin || !isPin(*pin) || !installation || !isLowercaseUuid(*installation))
            return refusal(400, "safe_request_invalid");
        if (auto refused = beginDerivations())
            return *refused;
        std::optional<SecureBuffer> seed;
        if (auto refused = tryPin(*pin, seed))
            return refusal(refused->status, refused->error);
        // The database gets only the SHA-256 of these bytes, while the key is derived from the
        // bytes themselves. A lease row therefore cannot be opened without the token the client
        // holds.
        std::array<std::uint8_t, 32> leaseBytes{};
        morvane::safe::crypto::fillRandom(leaseBytes);
        const std::string lease = hex(leaseBytes);
        const SecureBuffer key = leaseKey(leaseBytes, *installation);
        const auto sealed = seal(key, {seed->data(), seed->size()}, m_company, m_user);
        // Clears expired leases of all users, not just this one. leaseSeed tests the expiry
        // itself, so correctness does not rest on this cleanup.
        pgExec(db(), "delete from public.safe_account_leases l where l.expires_at <= now()");
        pgExec(db(),
               "insert into public.safe_account_leases (token_hash, company_id, user_id, installation_id, seed_sealed,"
               " expires_at) values ($1::bytea, $2::uuid, $3::uuid, $4::uuid, $5::bytea,"
               " now() + make_interval(secs => $6::int))",
               {byteaParam(morvane::safe::crypto::sha256(leaseBytes)), m_company, m_user, *installation,
                byteaParam(sealed), std::to_string(kLeaseSeconds)});
        const PgResult device = pgExec(db(),
                                       "select a.device_id::text from public.safe_accounts a"
                                       " where a.company_id = $1::uuid and a.user_id = $2::uuid",
                                       {m_company, m_user});
        return {200, nlohmann::json{{"seed", morvane::safe::encodeBase64({seed->data(), seed->size()})},
                                    {"lease", lease},
                                    {"device_id", pgValue(device, 0, 0).value_or("")}}
                         .dump()};
    }

    // Runs two derivations, one to check the old PIN and one for the new, under a single
    // beginDerivations call. The seed itself does not change, so the public key and area envelopes
    // stay valid.
    FunctionResponse changePin()
    {
        const auto pin = textField(m_body, "pin");
        const auto newPin = textField(m_body, "new_pin");
        if (!pin || !isPin(*pin) || !newPin || !isPin(*newPin))
            return refusal(400, "safe_request_invalid");
        if (auto refused = beginDerivations())
            return *refused;
        std::optional<SecureBuffer> seed;
        if (auto refused = tryPin(*pin, seed))
            return refusal(refused->status, refused->error);
        storePin(*newPin, *seed);
        return {200, "{}"};
    }

    // Opens the recovery copy with the code and seals the seed under a new PIN. The code needs no
    // Argon2id, but storePin does, so the place is taken up front and a wrong code also uses up
    // part of the hourly allowance.
    FunctionResponse recover()
    {
        const auto code = textField(m_body, "code");
        const auto newPin = textField(m_body, "new_pin");
        if (!code || !newPin || !isPin(*newPin))
            return refusal(400, "safe_request_invalid");
        if (auto refused = beginDerivations())
            return *refused;
        // Typed as the device mode takes it: grouped with hyphens or blanks, in either case.
        const morvane::safe::WipedString normalised = morvane::safe::withoutSeparatorsLowerCase(*code);
        // Not rejected yet when malformed: the test waits until the attempt has been counted, so a
        // badly typed code costs an attempt like a wrong one.
        const auto codeBytes = unhex({normalised.data(), normalised.size()});
        // The attempt is counted, and committed, before anything is tried.
        pgCommand(db(), "BEGIN");
        const PgResult row =
            pgExec(db(),
                   "select a.recovery_failures, a.recovery_not_before > now(), a.recovery_sealed"
                   " from public.safe_accounts a where a.company_id = $1::uuid and a.user_id = $2::uuid"
                   " for update",
                   {m_company, m_user});
        // The same answer as for a wrong code, so the reply does not tell whether an account
        // exists.
        if (PQntuples(row.get()) == 0) {
            pgCommand(db(), "ROLLBACK");
            return refusal(400, "safe_recovery_incorrect");
        }
        if (pgValue(row, 0, 1) == "t") {
            pgCommand(db(), "ROLLBACK");
            return refusal(429, "safe_pin_wait");
        }
        // The row lock makes parallel attempts read this count one after another. With 4 failures
        // stored this is attempt 5, and the next one has to wait 60 s.
        const long long attempt = std::stoll(pgValue(row, 0, 0).value_or("0")) + 1;
        const auto sealed = byteaValue(row, 2);
        pgExec(db(),
               "update public.safe_accounts set recovery_failures = $3::int,"
               " recovery_not_before = now() + make_interval(secs => $4::int), updated_at = now()"
               " where company_id = $1::uuid and user_id = $2::uuid",
               {m_company, m_user, std::to_string(attempt), std::to_string(attemptDelay(attempt))});
        pgCommand(db(), "COMMIT");
        // A code is 32 bytes, typed as 64 hex digits. An empty sealed value means there is no
        // recovery copy, either never made or already used; the answer is the same as for a wrong
        // code.
        if (!codeBytes || codeBytes->size() != 32 || sealed.empty())
            return refusal(400, "safe_recovery_incorrect");
        const SecureBuffer key = serverKey(serverSecret(), *codeBytes, context(kRecoveryKeyLabel, m_company, m_user));
        const auto seed = open(key, sealed, m_company, m_user);
        if (!seed)
            return refusal(400, "safe_recovery_incorrect");
        // A code opens once: the recovery copy goes with the new PIN.
        storePin(*newPin, *seed, true);
        return {200, "{}"};
    }

    // Opens the area key from the envelope made for the caller's account device and returns it. A
    // lease is enough, so no PIN, derivation place or hourly allowance is involved.
    FunctionResponse spaceKey()
    {
        const auto spaceId = textField(m_body, "space_id");
        if (!spaceId || !isLowercaseUuid(*spaceId))
            return refusal(400, "safe_request_invalid");
        const auto seed = leaseSeed();
        if (!seed)
            return refusal(403, "safe_lease_invalid");
        // The left join keeps the row when no envelope exists, so an uninitialised area can be
        // told from a missing or foreign one, which gives no row at all.
        const PgResult space =
            pgExec(db(),
                   "select s.key_version, public.safe_access_of($1::uuid, s.id), a.device_id::text,"
                   " e.envelope::text, (select b.backend_id::text from public.safe_backend b)"
                   " from public.safe_spaces s"
                   " join public.safe_accounts a on a.company_id = s.company_id and a.user_id = $3::uuid"
                   " left join public.safe_envelopes e on e.space_id = s.id and e.device_id = a.device_id"
                   " where s.id = $2::uuid and s.company_id = $1::uuid",
                   {m_company, *spaceId, m_user});
        // Access is judged before the envelope, so a caller without rights does not learn whether
        // the area has a key for this account.
        if (PQntuples(space.get()) == 0 || !pgValue(space, 0, 1))
            return refusal(403, "Accesso negato.");
        if (!pgValue(space, 0, 3))
            return refusal(409, "safe_area_not_initialized");
        const std::int64_t keyVersion = std::stoll(*pgValue(space, 0, 0));
        const std::string deviceId = *pgValue(space, 0, 2);
        const std::string backendScope = std::string(morvane::safe::kBackendScopePrefix) + *pgValue(space, 0, 4);
        const auto envelope = morvane::safe::parseJsonObject(*pgValue(space, 0, 3));
        if (!envelope)
            return refusal(500, "safe_account_unavailable");
        // The stored seed is the private side of the account's key pair, so the pair can be
        // rebuilt here each time and need not be stored.
        const auto keyPair = morvane::safe::SafeKeyPair::fromSeed({seed->data(), seed->size()});
        const morvane::safe::SafeKeyEnvelope envelopes;
        const SecureBuffer areaKey =
            envelopes.open(backendScope, m_company, deviceId, keyPair, *envelope, keyVersion, *spaceId);
        // Only an admin's fetch passes the key on. Someone newly granted access gets the 409 above
        // until an admin next asks for this area's key.
        if (*pgValue(space, 0, 1) == "admin")
            sealForGrantedUsers(envelopes, backendScope, *spaceId, keyVersion, areaKey);
        return {200, nlohmann::json{{"key", morvane::safe::encodeBase64({areaKey.data(), areaKey.size()})}}.dump()};
    }

    // Makes a new recovery code from 32 random bytes and returns it once as hex; the database
    // keeps only the seed sealed under it.
    FunctionResponse rotateRecovery()
    {
        const auto seed = leaseSeed();
        if (!seed)
            return refusal(403, "safe_lease_invalid");
        std::array<std::uint8_t, 32> code{};
        morvane::safe::crypto::fillRandom(code);
        const SecureBuffer key = serverKey(serverSecret(), code, context(kRecoveryKeyLabel, m_company, m_user));
        const auto sealed = seal(key, {seed->data(), seed->size()}, m_company, m_user);
        // Overwriting the single recovery copy ends the previous code at once. The failure count
        // and waiting time go back to zero, as they belonged to that code.
        pgExec(
            db(),
            "update public.safe_accounts set recovery_sealed = $3::bytea, recovery_failures = 0,"
            " recovery_not_before = '-infinity', updated_at = now() where company_id = $1::uuid and user_id = $2::uuid",
            {m_company, m_user, byteaParam(sealed)});
        const std::string text = hex(code);
        morvane::safe::crypto::fillRandom(code);
        return {200, nlohmann::json{{"code", text}}.dump()};
    }

    // The function's connection, taken again after a derivation handed it back.
    PGconn *db() const { return m_context.service(); }

    // Before a request's first derivation: a place among the company's and the server's (refused
    // at once when none is free), and one of the user's derivations of the hour. The answer when
    // either refuses.
    std::optional<FunctionResponse> beginDerivations()
    {
        const ServerContext &server = m_context.server;
        // A turn may take a moment to come: no connection is held meanwhile.
        m_context.releaseService();
        // Filled by enter when no place is free, and decides which refusal the caller gets.
        SlowWorkGate::Refused refused;
        auto place = server.derivations.enter(m_company, refused);
        if (!place)
            return slowWorkRefusal(refused, "safe_busy");
        // Moved into the member so the place lasts beyond this method and covers every derivation
        // of the request.
        m_place.emplace(std::move(*place));
        const int perHour = server.options.safeUnlocksPerUser;
        // Asked after the place is won, so a request turned away as busy does not use up the
        // user's allowance.
        if (!server.safeUnlocks.allow(m_user, perHour, kDerivationWindow)) {
            // Given back right away: this request will not derive anything, and others may be
            // waiting for the place.
            m_place.reset();
            FunctionResponse wait = refusal(429, "safe_pin_wait");
            // When the hour's oldest derivation leaves the window, not a fixed minute.
            const long long retry = server.safeUnlocks.retryAfter(m_user, perHour, kDerivationWindow);
            // At least one second, since a zero would invite an immediate retry.
            wait.headers.emplace_back("Retry-After", std::to_string(std::max<long long>(1, retry)));
            return wait;
        }
        return std::nullopt;
    }

    // Argon2id runs for about half a second: the connection goes back to the pool meanwhile. The
    // connection taken again afterwards asks again whether the caller is still a member on an
    // approved device and the company still keeps its safe in account mode: a member removed
    // meanwhile gets nothing the derivation opened.
    SecureBuffer derive(const std::string &pin, Bytes salt)
    {
        // Callers must have no transaction open here, which is why tryPin and recover commit
        // first. Query results already read stay valid, as libpq keeps them in client memory.
        m_context.releaseService();
        SecureBuffer key = pinKey(serverSecret(), pin, salt, m_company, m_user);
        // Thrown rather than returned, so no caller can go on with the key by forgetting a check.
        // safeAccount turns it into 403.
        if (!stillAllowed(db(), m_company))
            throw NoLongerMember();
        return key;
    }

    bool configured()
    {
        const PgResult row = pgExec(db(),
                                    "select 1 from public.safe_accounts a where a.company_id = $1::uuid"
                                    " and a.user_id = $2::uuid",
                                    {m_company, m_user});
        return PQntuples(row.get()) > 0;
    }

    // A PIN attempt on the account's schedule: the raised counter is committed before the
    // derivation, so an interrupted attempt still counts. The seed on success.
    std::optional<Refusal> tryPin(const std::string &pin, std::optional<SecureBuffer> &seed)
    {
        // The lock taken with "for update" needs a transaction; without one it would end with the
        // select, and two parallel guesses could read the same count.
        pgCommand(db(), "BEGIN");
        const PgResult row =
            pgExec(db(),
                   "select a.pin_failures, now() < a.pin_not_before or now() < a.pin_last_attempt,"
                   " a.pin_salt, a.seed_sealed"
                   " from public.safe_accounts a where a.company_id = $1::uuid and a.user_id = $2::uuid"
                   " for update",
                   {m_company, m_user});
        if (PQntuples(row.get()) == 0) {
            pgCommand(db(), "ROLLBACK");
            return Refusal{409, "safe_account_missing"};
        }
        // Also true when now() lies before the last attempt, so setting the database clock back
        // does not open a way around the schedule.
        if (pgValue(row, 0, 1) == "t") {
            pgCommand(db(), "ROLLBACK");
            return Refusal{429, "safe_pin_wait"};
        }
        // Counted as a failure in advance and reset only after the seed has opened. Salt and
        // sealed seed are copied out in the same locked read, so they belong together.
        const long long attempt = std::stoll(pgValue(row, 0, 0).value_or("0")) + 1;
        const auto salt = byteaValue(row, 2);
        const auto sealed = byteaValue(row, 3);
        pgExec(db(),
               "update public.safe_accounts set pin_failures = $3::int, pin_last_attempt = now(),"
               " pin_not_before = now() + make_interval(secs => $4::int), updated_at = now()"
               " where company_id = $1::uuid and user_id = $2::uuid",
               {m_company, m_user, std::to_string(attempt), std::to_string(attemptDelay(attempt))});
        pgCommand(db(), "COMMIT");
        const SecureBuffer key = derive(pin, salt);
        seed = open(key, sealed, m_company, m_user);
        // A wrong PIN gives a wrong key, which shows only as a failed tag check. A damaged stored
        // seed looks the same from here.
        if (!seed)
            return Refusal{400, "safe_pin_incorrect"};
        pgExec(db(),
               "update public.safe_accounts set pin_failures = 0, pin_not_before = '-infinity', updated_at = now()"
               " where company_id = $1::uuid and user_id = $2::uuid",
               {m_company, m_user});
        return std::nullopt;
    }

    // The seed under a new PIN and salt, attempt counters reset; with `dropRecovery` the recovery
    // copy goes too.
    void storePin(const std::string &pin, const SecureBuffer &seed, bool dropRecovery = false)
    {
        // A new salt even if the PIN is unchanged, so the old key never seals again.
        std::array<std::uint8_t, kSaltSize> salt{};
        morvane::safe::crypto::fillRandom(salt);
        const SecureBuffer key = derive(pin, salt);
        const auto sealed = seal(key, {seed.data(), seed.size()}, m_company, m_user);
        // Salt and sealed seed change in one statement, because either without the other would
        // lock the user out. If it fails, the old PIN still works. The recovery columns join the
        // same update, so a used code cannot outlive the PIN change it allowed.
        pgExec(db(),
               std::string("update public.safe_accounts set pin_salt = $3::bytea, seed_sealed = $4::bytea,"
                           " pin_failures = 0, pin_not_before = '-infinity', updated_at = now()")
                   + (dropRecovery
                          ? ", recovery_sealed = null, recovery_failures = 0, recovery_not_before = '-infinity'"
                          : "")
                   + " where company_id = $1::uuid and user_id = $2::uuid",
               {m_company, m_user, byteaParam(salt), byteaParam(sealed)});
    }

    // Used with the request's installation id when unlock makes the lease and with the stored one
    // when leaseSeed reads it. Both must be the same text, or the seed does not open.
    SecureBuffer leaseKey(Bytes leaseBytes, const std::string &installation)
    {
        return serverKey(serverSecret(), leaseBytes, context(kLeaseKeyLabel, m_company, m_user, installation));
    }

    // The seed a live lease of this caller and company holds; nothing for any other lease.
    std::optional<SecureBuffer> leaseSeed()
    {
        const auto lease = textField(m_body, "lease");
        // 32 bytes as hex make 64 characters; other lengths are turned away without a query.
        if (!lease || lease->size() != 64)
            return std::nullopt;
        const auto leaseBytes = unhex(*lease);
        if (!leaseBytes)
            return std::nullopt;
        // Looks the lease up by hash and binds it to the caller, so a token from another user or
        // company finds no row even when it is still live.
        const PgResult row =
            pgExec(db(),
                   "select l.installation_id::text, l.seed_sealed from public.safe_account_leases l"
                   " where l.token_hash = $1::bytea and l.company_id = $2::uuid and l.user_id = $3::uuid"
                   " and l.expires_at > now()",
                   {byteaParam(morvane::safe::crypto::sha256(*leaseBytes)), m_company, m_user});
        if (PQntuples(row.get()) == 0)
            return std::nullopt;
        // The installation id is part of the key, so a row whose id was altered after the unlock
        // gives nothing.
        const SecureBuffer key = leaseKey(*leaseBytes, pgValue(row, 0, 0).value_or(""));
        return open(key, byteaValue(row, 1), m_company, m_user);
    }

    // Users granted the area since its admin last fetched the key get it sealed for their account.
    void sealForGrantedUsers(const morvane::safe::SafeKeyEnvelope &envelopes, const std::string &backendScope,
                             const std::string &spaceId, std::int64_t keyVersion, const SecureBuffer &areaKey)
    {
        // Skips users who have left the company and devices that already hold an envelope, so
        // repeated fetches by an admin find an empty list and cost only this query.
        const PgResult waiting =
            pgExec(db(),
                   "select a.device_id::text, encode(a.public_key, 'hex') from public.safe_space_access g"
                   " join public.safe_accounts a on a.company_id = g.company_id and a.user_id = g.user_id"
                   " where g.space_id = $1::uuid and g.company_id = $2::uuid"
                   " and public.safe_user_in_company(g.company_id, g.user_id)"
                   " and not exists (select 1 from public.safe_envelopes e"
                   " where e.space_id = g.space_id and e.device_id = a.device_id)",
                   {spaceId, m_company});
        for (int row = 0; row < PQntuples(waiting.get()); ++row) {
            const std::string deviceId = pgValue(waiting, row, 0).value_or("");
            const auto publicKey = unhex(pgValue(waiting, row, 1).value_or(""));
            if (!publicKey)
                continue;
            // Sealed to the user's public key, so neither their PIN nor their seed is needed while
            // they are away.
            const auto envelope = envelopes.seal(backendScope, m_company, deviceId, keyVersion, *publicKey, spaceId,
                                                 {areaKey.data(), areaKey.size()});
            // Two admins may fetch the key at once and both see the same user waiting; the second
            // insert is then dropped and the first envelope stays.
            pgExec(db(),
                   "insert into public.safe_envelopes (space_id, device_id, company_id, envelope, created_by)"
                   " values ($1::uuid, $2::uuid, $3::uuid, $4::jsonb, $5::uuid) on conflict do nothing",
                   {spaceId, deviceId, m_company, morvane::safe::compactJson(envelope), m_user});
        }
    }

    const FunctionContext &m_context;
    // The place this request's derivations hold (SlowWorkGate), taken before the first one.
    std::optional<SlowWorkGate::Place> m_place;
    nlohmann::json m_body;
    std::string m_company;
    std::string m_user;
};

// Checks run from cheap to costly: server key, login, body, then the database. Membership and mode
// are asked here before any action, and derive asks again after each slow step.
FunctionResponse safeAccount(const FunctionContext &context, const FunctionRequest &request)
{
    // Any length but 32 bytes turns the whole function off, so nothing is ever sealed under a
    // missing or cut key.
    if (serverSecret().size() != 32)
        return refusal(503, "safe_account_unavailable");
    if (!context.caller.userId)
        return refusal(401, "Utente non autenticato.");
    // Exceptions are off: bad JSON gives a discarded value, and an empty body is read as null.
    // Neither is an object, so both end in the 400 below.
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return refusal(400, "safe_request_invalid");
    const auto action = textField(body, "action");
    const auto companyId = textField(body, "company_id");
    // The lowercase test matters beyond syntax, as this text becomes part of the key contexts.
    if (!action || !companyId || !isLowercaseUuid(*companyId))
        return refusal(403, "Accesso negato.");
    try {
        // Membership on an approved device first: nothing, the mode included, is told to others.
        const PgResult member =
            pgExec(context.service(), "select public.is_company_member($1::uuid), public.safe_company_mode($1::uuid)", {*companyId});
        if (pgValue(member, 0, 0) != "t")
            return refusal(403, "Accesso negato.");
        // Only members get this far, so only they can learn that the company keeps its safe in
        // another mode.
        if (pgValue(member, 0, 1) != "account")
            return refusal(404, "safe_account_unavailable");
        SafeAccount account(context, body, *companyId);
        return account.run(*action);
    } catch (const NoLongerMember &) {
        // By now the SafeAccount object is gone and its derivation place is free again; the
        // connection is handed back as well.
        context.releaseService();
        return refusal(403, "Accesso negato.");
    } catch (const PgError &) {
        // Never the statement's text: its parameters may be sealed seeds. The hand-back rolls back.
        context.releaseService();
        return refusal(500, "safe_account_unavailable");
    } catch (const morvane::safe::SafeError &) {
        context.releaseService();
        return refusal(500, "safe_account_unavailable");
    }
}

// Constructed during static initialisation, which ties the public name to the handler without a
// call from elsewhere.
const FunctionRegistrar safeAccountRegistrar("safe-account", safeAccount);

} // namespace

// Takes the raw key bytes by value and moves them in. The length is not checked here but on every
// request in safeAccount. A different key makes all stored seeds unreadable, since PIN, recovery
// and lease keys all depend on it.
void setSafeAccountKey(std::string key)
{
    serverSecret() = std::move(key);
}

} // namespace morvane::backend
