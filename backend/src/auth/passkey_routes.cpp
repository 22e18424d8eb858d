/*
 * Lists, renames and removes a user's passkeys and runs the two WebAuthn ceremonies, registration
 * and sign-in, against PostgreSQL. Each ceremony takes two requests: the options route stores the
 * hash of a random challenge and hands out its text and row id, then the verify route deletes that
 * row and judges the answer against it. The order in the verify routes matters: spend the
 * challenge, check the client data, then the authenticator data, and only then write. Requests
 * share no state in memory but the context, so what links the two steps is the challenge row.
 */
#include "auth/passkey_routes.h"

#include "auth/auth_routes.h"
#include "auth/passkey_requests.h"
#include "auth/webauthn.h"
#include "core/body_route.h"
#include "core/crypto.h"
#include "core/http.h"

#include <chrono>

namespace morvane::backend {

namespace {

using nlohmann::json;

// Used twice, as the row's expiry in seconds and as the client's timeout in milliseconds (300 *
// 1000 = 300000), so the two agree.
constexpr int kChallengeSeconds = 300;
const char *const kRpName = "Morvane";

// The columns are named through the alias p, so a statement using this text must call
// auth.passkeys p.
const std::string kPasskeyObject =
    "json_build_object('id', p.id, 'friendly_name', p.friendly_name, 'created_at', p.created_at, "
    "'last_used_at', p.last_used_at)";
// The cast gives one text column that the handlers pass straight to json::parse.
const std::string kPasskeyJson = kPasskeyObject + "::text";

// The refusals of both verify routes share one status and code; only the reason in the message
// differs.
void verificationFailed(httplib::Response &response, const std::string &reason)
{
    authError(response, 400, "passkey_verification_failed", "Passkey verification failed: " + reason);
}

// The caller's origin as the client data must name it, and the relying party: the service's host.
const std::string &expectedOrigin(const ServerContext &context) { return context.baseUrl; }

// Cuts the host out of the base URL: scheme, path and port go, so a rest of "host:8443/base" gives
// "host". The base URL must have a scheme, since the cut starts right behind "://".
std::string rpId(const ServerContext &context)
{
    std::string host = context.baseUrl.substr(context.baseUrl.find("://") + 3);
    host = host.substr(0, host.find('/'));
    // An IPv6 host has colons of its own, so it is cut behind its closing bracket; the cut at the
    // first colon below would break it apart.
    if (!host.empty() && host.front() == '[')
        return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

// What both ceremonies require of the authenticator data: well formed, made for this relying
// party, with the user present. Otherwise none, with `problem` saying why.
std::optional<webauthn::AuthenticatorData> checkedAuthenticatorData(const ServerContext &context, std::string_view bytes,
                                                                    std::string &problem)
{
    // The parser fills `problem` itself when it refuses the bytes.
    auto data = webauthn::parseAuthenticatorData(bytes, problem);
    if (!data)
        return std::nullopt;
    // The authenticator data carries the raw 32-byte SHA-256 of the relying party id, so the host
    // is hashed before comparing. An answer made for another host stops here.
    if (!constantTimeEquals(data->rpIdHash, sha256(rpId(context)))) {
        problem = "relying party does not match";
        return std::nullopt;
    }
    // Presence is the only user flag demanded. Verification is merely "preferred" in the options,
    // so an answer without it still passes.
    if (!(data->flags & webauthn::kUserPresent)) {
        problem = "user not present";
        return std::nullopt;
    }
    return data;
}

// Turns PostgreSQL's hex text for a bytea into raw bytes: "\x0aff" becomes the two bytes 0a and
// ff. It relies on the hex output format; a pair that does not start with a hex digit makes
// std::stoi throw.
std::string decodedBytea(const std::string &text)
{
    // The loop starts at 2 to skip the "\x" prefix; an empty bytea is the prefix alone and gives
    // an empty string.
    std::string out;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Stores a challenge of the given kind and returns its row id; the text for the client comes back
// through `challengeText`. A registration passes the user it belongs to, a sign-in passes none,
// which is stored as NULL.
json newChallenge(PGconn *connection, const std::string &kind, const std::optional<std::string> &userId,
                  std::string &challengeText)
{
    // Expired rows that were never answered are cleared here, each time a new challenge is made.
    pgExec(connection, "delete from auth.webauthn_challenges where expires_at < now()");
    challengeText = randomToken(32);
    // Only the hash is stored, so the table does not reveal a usable challenge. The expiry is set
    // by the database clock, the same one consumeChallenge compares it with.
    const PgResult r = pgExec(connection,
                              "insert into auth.webauthn_challenges (kind, user_id, challenge_hash, expires_at) "
                              "values ($1, $2, $3, now() + make_interval(secs => $4::int)) returning id",
                              {kind, userId, sha256Hex(challengeText), std::to_string(kChallengeSeconds)});
    return *pgValue(r, 0, 0);
}

// What remains of a challenge row once it is deleted; `userId` is none for a sign-in challenge,
// and `hash` is the SHA-256 in hex.
struct Challenge
{
    std::optional<std::string> userId;
    std::string hash;
};

// Deleted in its own statement, outside any transaction: a refused attempt uses it up too.
std::optional<Challenge> consumeChallenge(PGconn *connection, const std::string &kind, const std::string &id)
{
    // The id is compared as text, so one that is no valid id finds no row instead of failing in a
    // cast. The kind must match too: a sign-in challenge cannot be spent on a registration, and
    // such a try leaves the row in place.
    const PgResult r = pgExec(connection,
                              "delete from auth.webauthn_challenges where id::text = $1 and kind = $2 "
                              "returning user_id, challenge_hash, expires_at > now()",
                              {id, kind});
    // An expired row is deleted like a valid one but counts as unknown.
    if (PQntuples(r.get()) != 1 || pgValue(r, 0, 2) != "t")
        return std::nullopt;
    return Challenge{pgValue(r, 0, 0), *pgValue(r, 0, 1)};
}

// Checks the client data of a ceremony; returns the reason of a refusal, empty when it holds.
std::string checkClientData(const ServerContext &context, const std::string &clientDataJson, const std::string &type,
                            const Challenge &challenge)
{
    // Runs on the client data exactly as received; the signature check later hashes the same
    // bytes.
    const auto clientData = webauthn::parseClientData(clientDataJson);
    if (!clientData)
        return "client data is not JSON";
    // The type keeps an answer from one ceremony from being used in the other.
    if (clientData->type != type)
        return "wrong ceremony type";
    // The stored hash was taken of the challenge's text, so the text in the client data is hashed
    // as it stands, without decoding it first.
    if (!constantTimeEquals(sha256Hex(clientData->challenge), challenge.hash))
        return "challenge does not match";
    // A plain string comparison: the base URL has to be a bare origin, with scheme, host and any
    // port but no path or final slash.
    if (clientData->origin != expectedOrigin(context))
        return "origin not allowed";
    if (clientData->crossOrigin)
        return "cross-origin use not allowed";
    return {};
}

// Answers with an array of the caller's passkeys, oldest first. When requireUser gives no
// identity, this handler adds nothing to the response, and the others do the same.
void listPasskeys(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    // The inner select carries created_at and id beside the record so that the aggregate can sort
    // by them; the id settles equal times. The aggregate gives one row even for a user without
    // passkeys, where coalesce turns its NULL into an empty array.
    const PgResult r = pgExec(lease.get(),
                              std::string("select coalesce(json_agg(x.record order by x.created_at, x.id), '[]')::text from "
                                          "(select ") + kPasskeyObject + " as record, p.created_at, p.id from auth.passkeys p "
                                  "where p.user_id = $1) x",
                              {*identity->userId});
    sendJson(response, 200, json::parse(*pgValue(r, 0, 0)));
}

// Sets or clears a passkey's name. The body is judged before a connection is leased, so a bad one
// costs no database work.
void renamePasskey(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    // Two levels of none: an outer none is a refused body, while a PasskeyName whose inner name is
    // none came from null and is allowed.
    const auto friendlyName = body ? readPasskeyName(*body) : std::nullopt;
    if (!friendlyName)
        return authError(response, 400, "validation_failed", "friendly_name must be a text or null");
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    // A none inside becomes SQL NULL, which clears the name.
    const Param name = friendlyName->name;
    // The owner is part of the condition, so another user's passkey gives the same 404 as one that
    // does not exist.
    const PgResult r = pgExec(lease.get(),
                              "update auth.passkeys p set friendly_name = $3 where p.id::text = $1 and p.user_id = $2 returning " + kPasskeyJson,
                              {request.matches[1].str(), *identity->userId, name});
    if (PQntuples(r.get()) != 1)
        return authError(response, 404, "passkey_not_found", "Passkey not found");
    sendJson(response, 200, json::parse(*pgValue(r, 0, 0)));
}

// Deletes one of the caller's own passkeys; a second request for the same id finds no row and gets
// 404.
void removePasskey(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    // The returned id serves only to show whether a row was deleted.
    const PgResult r = pgExec(lease.get(), "delete from auth.passkeys where id::text = $1 and user_id = $2 returning id",
                              {request.matches[1].str(), *identity->userId});
    if (PQntuples(r.get()) != 1)
        return authError(response, 404, "passkey_not_found", "Passkey not found");
    sendJson(response, 200, json::object());
}

// A passkey is a way in that outlives the password: only someone who just proved the account
// may add one, by a sign-in (not a refresh) of the last few minutes or by the password itself.
// A password given here is a guess like one at sign-in, under the same limits.
enum class Proof { Fresh, Missing, Limited };

// Looks first at how the token's session began and only then at a password in the body. On Limited
// the caller returns without writing, as passwordAttemptAllowed has been given the response; on
// Missing the caller sends the refusal.
Proof freshSignIn(ServerContext &context, PGconn *connection, const Identity &identity, const httplib::Request &request,
                  httplib::Response &response)
{
    // Ten minutes, the limit included: a sign-in at second 1000 counts as fresh up to second 1600.
    constexpr long long kFreshSeconds = 600;
    // Only the first entry of the claim is looked at; an absent, empty or differently shaped claim
    // leads on to the password.
    const json amr = identity.claims.value("amr", json::array());
    if (amr.is_array() && !amr.empty() && amr[0].is_object()) {
        const std::string method = amr[0].value("method", "");
        const long long at = amr[0].value("timestamp", 0LL);
        // A refresh renews a session without anyone proving anything, so its timestamp must not
        // count.
        if (method != "token_refresh" && at >= nowSeconds() - kFreshSeconds)
            return Proof::Fresh;
    }
    // The body is optional here: without one, or without a password in it, the result is Missing
    // and no attempt is counted.
    auto body = jsonBody(request);
    const std::string password = body && body->is_object() ? stringField(*body, "password") : std::string();
    if (password.empty())
        return Proof::Missing;
    const PgResult user = pgExec(connection, "select email from auth.users where id = $1", {*identity.userId});
    // Attempts are counted per email; an account without one is counted under its user id.
    const std::string email = pgValue(user, 0, 0).value_or(*identity.userId);
    // Asked before the password is compared, so a guess over the limit never learns whether it was
    // right.
    if (!passwordAttemptAllowed(context, request, email, response))
        return Proof::Limited;
    const PgResult r = pgExec(connection, std::string("select ") + kPasswordMatchesSql + " from auth.users where id = $1",
                              {*identity.userId, password});
    if (pgValue(r, 0, 0) == "t")
        return Proof::Fresh;
    // Only a wrong password is noted as a failure; a right one has already returned.
    notePasswordFailure(context, request, email);
    return Proof::Missing;
}

// First step of a registration: demands a fresh proof, then stores a challenge bound to this user
// and returns the options for the browser.
void registrationOptions(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    const std::string &userId = *identity->userId;
    // Settled before a challenge is stored, so a caller without proof leaves no row behind.
    const Proof proof = freshSignIn(context, lease.get(), *identity, request, response);
    if (proof == Proof::Limited)
        return;
    if (proof != Proof::Fresh)
        return authError(response, 403, "reauthentication_needed",
                         "Registering a passkey needs a recent sign-in or the account's password");
    const PgResult user = pgExec(lease.get(), "select coalesce(email, '') from auth.users where id = $1", {userId});
    const PgResult existing = pgExec(lease.get(), "select credential_id from auth.passkeys where user_id = $1", {userId});
    // The passkeys the user already has, so that an authenticator holding one of them declines to
    // make a second. The ids are sent as base64url, the form used in WebAuthn's JSON.
    json exclude = json::array();
    for (int i = 0; i < PQntuples(existing.get()); ++i)
        exclude.push_back({{"type", "public-key"}, {"id", base64UrlEncode(decodedBytea(*pgValue(existing, i, 0)))}});
    std::string challenge;
    const json challengeId = newChallenge(lease.get(), "registration", userId, challenge);
    // These options must fit what the verify routes accept: -7 is ES256, the only algorithm
    // parseAuthenticatorData takes, and "none" the only attestation. The resident key is required
    // because sign-in names no credentials. The user id sent here returns at sign-in as the user
    // handle and is compared there.
    const json options = {
        {"rp", {{"id", rpId(context)}, {"name", kRpName}}},
        {"user", {{"id", base64UrlEncode(userId)}, {"name", *pgValue(user, 0, 0)}}},
        {"challenge", challenge},
        {"pubKeyCredParams", json::array({{{"type", "public-key"}, {"alg", -7}}})},
        {"timeout", kChallengeSeconds * 1000},
        {"excludeCredentials", exclude},
        {"authenticatorSelection", {{"residentKey", "required"}, {"requireResidentKey", true}, {"userVerification", "preferred"}}},
        {"attestation", "none"}};
    sendJson(response, 200, {{"challenge_id", challengeId}, {"options", options}});
}

// Second step of a registration: checks the answer and stores the new public key with its counter.
void registrationVerify(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    const auto ceremony = body ? readPasskeyRegistration(*body) : std::nullopt;
    if (!ceremony)
        return authError(response, 400, "validation_failed", "challenge_id and credential are required");
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    // Spent before the answer is judged, so each further try needs new options.
    const auto challenge = consumeChallenge(lease.get(), "registration", ceremony->challengeId);
    // A challenge issued to another user is refused in the same words as an unknown one, and it is
    // used up by then.
    if (!challenge || challenge->userId != identity->userId)
        return verificationFailed(response, "unknown or expired challenge");
    if (!ceremony->credential)
        return verificationFailed(response, "malformed credential");
    // The names bind by position to the fields of PasskeyAttestation. All three are strings, so
    // reordering that struct would swap them here without a compile error.
    const auto &[clientData, attestation, rawId] = *ceremony->credential;
    if (const std::string problem = checkClientData(context, clientData, "webauthn.create", *challenge); !problem.empty())
        return verificationFailed(response, problem);
    std::string problem;
    const auto authData = webauthn::noneAttestationAuthData(attestation, problem);
    if (!authData)
        return verificationFailed(response, problem);
    const auto data = checkedAuthenticatorData(context, *authData, problem);
    if (!data)
        return verificationFailed(response, problem);
    // Without this flag the parser leaves the credential id and public key unset, and there would
    // be nothing to store.
    if (!(data->flags & webauthn::kAttestedData))
        return verificationFailed(response, "no credential in authenticator data");
    // The id sent beside the answer must be the one inside the authenticator data; the inner one
    // is stored.
    if (rawId != data->credentialId)
        return verificationFailed(response, "credential id does not match");
    try {
        // The alias p is needed by the returned JSON.
        const PgResult r = pgExec(lease.get(),
                                  "insert into auth.passkeys as p (user_id, credential_id, public_key, sign_count, aaguid) "
                                  "values ($1, $2::bytea, $3::bytea, $4::bigint, $5::bytea) returning " + kPasskeyJson,
                                  {*identity->userId, byteaParam(data->credentialId), byteaParam(data->publicKey),
                                   std::to_string(data->signCount), byteaParam(data->aaguid)});
        sendJson(response, 200, json::parse(*pgValue(r, 0, 0)));
    } catch (const PgError &failure) {
        // 23505 is PostgreSQL's unique violation: the credential is already stored. Other database
        // errors pass on to the caller.
        if (failure.sqlState() == "23505")
            return authError(response, 422, "passkey_exists", "This passkey is already registered");
        throw;
    }
}

// First step of a sign-in, open to callers without a session, so the limit is counted per client
// address.
void authenticationOptions(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // Each answer stores a challenge: no client may fill the table.
    if (!context.limiter.allow("passkey-options|client|" + request.remote_addr, context.options.attemptsPerClient,
                               std::chrono::seconds(context.options.rateWindow)))
        return authError(response, 429, "over_request_rate_limit", "Request rate limit reached");
    PgLease lease = context.pool.acquire();
    std::string challenge;
    // Bound to no user: who signs in is known only once the passkey is found.
    const json challengeId = newChallenge(lease.get(), "authentication", std::nullopt, challenge);
    // The empty list lets the authenticator offer the passkeys it holds for this relying party, so
    // no user name is asked for.
    const json options = {{"challenge", challenge},
                          {"timeout", kChallengeSeconds * 1000},
                          {"rpId", rpId(context)},
                          {"allowCredentials", json::array()},
                          {"userVerification", "preferred"}};
    sendJson(response, 200, {{"challenge_id", challengeId}, {"options", options}});
}

// Second step of a sign-in: finds the passkey by its credential id, checks the signature with the
// stored key and issues a session for the key's owner.
void authenticationVerify(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    const auto ceremony = body ? readPasskeySignIn(*body) : std::nullopt;
    if (!ceremony)
        return authError(response, 400, "validation_failed", "challenge_id and credential are required");
    PgLease lease = context.pool.acquire();
    const auto challenge = consumeChallenge(lease.get(), "authentication", ceremony->challengeId);
    if (!challenge)
        return verificationFailed(response, "unknown or expired challenge");
    if (!ceremony->credential)
        return verificationFailed(response, "malformed credential");
    const PasskeyAssertion &assertion = *ceremony->credential;
    const std::string &clientData = assertion.clientData;
    const std::string &authData = assertion.authenticatorData;
    if (const std::string problem = checkClientData(context, clientData, "webauthn.get", *challenge); !problem.empty())
        return verificationFailed(response, problem);

    // Opened after the challenge was deleted, so a refusal below, which returns without a commit,
    // does not bring the challenge back.
    PgTransaction tx(lease.get());
    // Locked: two sign-ins with one passkey at once must not both pass the counter check.
    const PgResult r = pgExec(lease.get(),
                              "select id, user_id, public_key, sign_count from auth.passkeys where credential_id = $1::bytea for update",
                              {byteaParam(assertion.rawId)});
    if (PQntuples(r.get()) != 1)
        return verificationFailed(response, "unknown passkey");
    const std::string passkeyId = *pgValue(r, 0, 0);
    const std::string userId = *pgValue(r, 0, 1);
    const std::string publicKey = decodedBytea(*pgValue(r, 0, 2));
    // The counter must grow once either side is not zero: stored 5 with 5 received is refused, 6
    // passes, and 0 with 0 passes.
    const long long storedCount = std::stoll(*pgValue(r, 0, 3));
    // The handle is optional and is compared only when sent; the owner is taken from the passkey's
    // row either way.
    if (assertion.userHandle && *assertion.userHandle != userId)
        return verificationFailed(response, "user handle does not match");
    std::string problem;
    const auto data = checkedAuthenticatorData(context, authData, problem);
    if (!data)
        return verificationFailed(response, problem);
    // The signature covers the authenticator data followed by the SHA-256 of the client data. Both
    // must be the received bytes, since JSON written out anew could differ and fail.
    if (!webauthn::verifyEs256(publicKey, authData + sha256(clientData), assertion.signature))
        return verificationFailed(response, "signature does not match");
    // A counter that does not grow means a copy of the authenticator; both zero means it keeps none.
    if ((data->signCount != 0 || storedCount != 0) && static_cast<long long>(data->signCount) <= storedCount)
        return verificationFailed(response, "sign counter did not increase");
    // Written under the row lock taken above, so a sign-in waiting for it compares with this new
    // counter.
    pgExec(lease.get(), "update auth.passkeys set sign_count = $2::bigint, last_used_at = now() where id = $1",
           {passkeyId, std::to_string(data->signCount)});
    // Uses the connection of the open transaction, so the counter and what is written for the
    // session are committed together. The answer is sent only after the commit.
    const json session = issueSession(lease.get(), context, userId, std::nullopt, "passkey");
    tx.commit();
    sendJson(response, 200, session);
}

} // namespace

void registerPasskeyRoutes(httplib::Server &server, ServerContext &context)
{
    // The handlers copy this pointer and run later, so the context must outlive the server.
    ServerContext *c = &context;
    server.Get("/auth/v1/passkeys", [c](const auto &req, auto &res) { listPasskeys(*c, req, res); });
    server.Post("/auth/v1/passkeys/registration/options", withBody([c](const auto &req, auto &res) { registrationOptions(*c, req, res); }));
    server.Post("/auth/v1/passkeys/registration/verify", withBody([c](const auto &req, auto &res) { registrationVerify(*c, req, res); }));
    server.Post("/auth/v1/passkeys/authentication/options", withBody([c](const auto &req, auto &res) { authenticationOptions(*c, req, res); }));
    server.Post("/auth/v1/passkeys/authentication/verify", withBody([c](const auto &req, auto &res) { authenticationVerify(*c, req, res); }));
    // The pattern takes exactly one path segment, which the handler reads as matches[1]; the
    // ceremony paths have two and do not match.
    server.Patch(R"(/auth/v1/passkeys/([^/]+))", withBody([c](const auto &req, auto &res) { renamePasskey(*c, req, res); }));
    server.Delete(R"(/auth/v1/passkeys/([^/]+))", withBody([c](const auto &req, auto &res) { removePasskey(*c, req, res); }));
}

} // namespace morvane::backend
