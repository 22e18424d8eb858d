/*
 * Implements the API under /auth/v1: sign-up, the password, refresh and PKCE grants, logout,
 * reading and changing the user, recovery and the links sent by mail. The sign-in paths meet in
 * issueSession(), which records a session and refresh token and signs the access token. Mail links
 * rest on one-time tokens, which the queue functions store and consumeToken() deletes on use.
 * Handlers that change several rows work in one transaction and must commit before they answer; an
 * early return leaves the changes uncommitted, so error paths whose deletions must last commit
 * too.
 */
#include "auth/auth_routes.h"

#include "auth/passkey_routes.h"

#include "core/body_route.h"
#include "core/crypto.h"
#include "core/email_address.h"
#include "core/http.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace morvane::backend {

// The numeric code repeats the HTTP status, while error_code is the stable word a client can
// branch on.
void authError(httplib::Response &response, int status, const std::string &errorCode, const std::string &message)
{
    sendJson(response, status, {{"code", status}, {"error_code", errorCode}, {"msg", message}});
}

// A missing key and a value of another type both give an empty string, so one empty() check in the
// caller covers absent, wrongly typed and blank input.
std::string stringField(const nlohmann::json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

namespace {

using nlohmann::json;

// How long a recovery link can be used, enforced by consumeToken(): one hour.
constexpr int kRecoveryTokenSeconds = 3600;
// How long a code from a redirect can be exchanged in pkceGrant(): five minutes, enough for the
// application to open and redeem it.
constexpr int kAuthCodeSeconds = 300;
// Where verifyGet() sends the browser when the requested target is missing or fails
// validRedirect().
const char *const kDefaultRedirect = "morvane://auth/callback";

// The token endpoint also carries the OAuth-style fields some clients read.
void grantError(httplib::Response &response, int status, const std::string &errorCode, const std::string &message)
{
    sendJson(response, status,
             {{"code", status}, {"error_code", errorCode}, {"msg", message}, {"error", "invalid_grant"},
              {"error_description", message}});
}

// The bound on user metadata (it travels in every access token, see kMaxUserMetadataBytes).
void metadataTooLarge(httplib::Response &response)
{
    authError(response, 422, "validation_failed", "User metadata is too large");
}

// An attempt counts against the client's address and, when given, the e-mail address it names.
bool withinLimits(ServerContext &context, const httplib::Request &request, const std::string &action, const std::string &email,
                  httplib::Response &response)
{
    // Both limits are consulted before either result is tested, so an attempt refused for the
    // client is still put to the address limit. The action is part of the key, which keeps sign-up
    // and recovery attempts apart.
    const auto window = std::chrono::seconds(context.options.rateWindow);
    const bool client = context.limiter.allow(action + "|client|" + request.remote_addr, context.options.attemptsPerClient, window);
    const bool address =
        email.empty()
        || context.limiter.allow(action + "|email|" + asciiLowered(email), context.options.attemptsPerAddress, window);
    if (client && address)
        return true;
    authError(response, 429, "over_request_rate_limit", "Request rate limit reached");
    return false;
}

// Returns an SQL expression for use inside a crypt() call, not a salt. It is one of two fixed
// texts, so putting it into a statement brings in no request data.
std::string saltSql(const ServerContext &context)
{
    // bcrypt at the usual cost; throw-away test backends use the minimum so tests stay fast.
    return context.options.test ? "gen_salt('bf', 4)" : "gen_salt('bf', 10)";
}

// The database function decides which fields a user has in answers and tokens. An SQL null becomes
// a JSON null, on which issueSession() could not read fields, so callers pass the id of a row they
// have just found or written.
json userJson(PGconn *connection, const std::string &userId)
{
    const PgResult r = pgExec(connection, "select auth.user_json(u)::text from auth.users u where u.id = $1", {userId});
    return json::parse(pgValue(r, 0, 0).value_or("null"));
}

// A sign-up link lasts a day, 86400 seconds, against one hour for a recovery link.
constexpr int kSignupTokenSeconds = 24 * 3600;
// User metadata travels in every access token, and the token in a header line, which the HTTP
// library refuses past kMaxHeaderLineBytes: measured as the token carries it (the stored value's
// compact JSON), 5 KiB leaves room for the other claims, a 255-character e-mail included, within
// the line once encoded (4 characters for 3 bytes). More would make a token no request can carry.
constexpr std::size_t kMaxUserMetadataBytes = 5 * 1024;
// The database's own check on the stored text (its form has a space after each ':' and ',').
constexpr std::size_t kDatabaseMetadataBytes = 16384;

// Whether metadata, in the text the database gives back for it, fits a token.
bool storedMetadataFits(const std::optional<std::string> &storedText)
{
    const std::string text = storedText.value_or("{}");
    const json stored = json::parse(text, nullptr, false);
    // Two lengths are checked because the stored text and the compact JSON can differ widely. An
    // object with a set to 1 takes 8 bytes stored and 7 compact, but the number 1e300 is stored
    // with all its 301 digits and dumped as 1e+300. A number too large for a double fails to parse
    // and is refused as well.
    return text.size() <= kDatabaseMetadataBytes && !stored.is_discarded() && stored.dump().size() <= kMaxUserMetadataBytes;
}

// The confirmation link opens the auth API itself: whoever opens it from the mailbox confirms it.
// The link carries the password and metadata of its own sign-up (hashed and stored with its token).
void queueSignupEmail(PGconn *connection, const ServerContext &context, const std::string &userId, const std::string &email,
                      const std::string &password, const json &metadata)
{
    // The link carries 64 hexadecimal characters and the token table gets the hash of those
    // characters. consumeToken() hashes what it receives in the same way to find the row, so both
    // sides must keep the same form.
    const std::string token = sha256Hex(randomBytes(32));
    pgExec(connection,
           "insert into auth.one_time_tokens (user_id, token_type, token_hash, pending_password, pending_metadata) "
           "values ($1, 'signup', $2, crypt($3, " + saltSql(context) + "), $4::jsonb)",
           {userId, sha256Hex(token), password, metadata.dump()});
    // This address is served by verifyGet(), which accepts the parameter name token beside
    // token_hash.
    const std::string link = context.baseUrl + "/auth/v1/verify?token=" + token + "&type=signup";
    pgExec(connection, "insert into local.outbox (to_email, subject, body, kind, link) values ($1, $2, $3, 'signup', $4)",
           {email, "Confirm Your Signup", "Follow this link to confirm your user:\n" + link, link});
}

} // namespace

// Each attempt counts against the client, but the lock on an address counts failures and stops
// only clients that have failed there themselves. With a limit of 5 and five failures from one
// client, that client is refused, while the owner, coming from another address without a failure,
// can still sign in. This keeps a stranger from locking an account out. A limit of 0 or less
// switches the lock off, but not the client limit.
bool passwordAttemptAllowed(ServerContext &context, const httplib::Request &request, const std::string &email,
                            httplib::Response &response)
{
    const auto window = std::chrono::seconds(context.options.rateWindow);
    const std::string address = asciiLowered(email);
    const bool client = context.limiter.allow("password|client|" + request.remote_addr, context.options.attemptsPerClient, window);
    const bool locked = context.options.attemptsPerAddress > 0
                        && context.limiter.count("password|fail|" + address, window)
                               >= static_cast<std::size_t>(context.options.attemptsPerAddress);
    const bool guesser = context.limiter.count("password|fail|" + address + "|" + request.remote_addr, window) > 0;
    if (client && !(locked && guesser))
        return true;
    authError(response, 429, "over_request_rate_limit", "Request rate limit reached");
    return false;
}

// Writes the two counters that passwordAttemptAllowed() reads. The keys must be built the same way
// in both places, lowered address included, or failures would be counted where nobody looks.
void notePasswordFailure(ServerContext &context, const httplib::Request &request, const std::string &email)
{
    const std::string address = asciiLowered(email);
    context.limiter.note("password|fail|" + address);
    context.limiter.note("password|fail|" + address + "|" + request.remote_addr);
}

// Without a session id a new session is opened; with one, as on a refresh, the session continues
// and only its updated_at moves. Its created_at stays, so the session lifetime runs from the first
// sign-in however often it is refreshed. Call it inside the transaction that uses up the code or
// old token, so that the new session and the consumed credential are committed together.
json issueSession(PGconn *connection, const ServerContext &context, const std::string &userId,
                  std::optional<std::string> sessionId, const std::string &method)
{
    if (!sessionId) {
        const PgResult s = pgExec(connection, "insert into auth.sessions (user_id) values ($1) returning id", {userId});
        sessionId = pgValue(s, 0, 0);
    } else {
        pgExec(connection, "update auth.sessions set updated_at = now() where id = $1", {*sessionId});
    }
    // The token itself goes only into the answer, and the table gets its hash. refreshGrant()
    // looks it up by that hash, so the token cannot be read back from the table.
    const std::string refreshToken = randomToken(24);
    pgExec(connection, "insert into auth.refresh_tokens (token_hash, user_id, session_id) values ($1, $2, $3)",
           {sha256Hex(refreshToken), userId, *sessionId});
    // A refresh is not a sign-in: for token_refresh the condition matches no row and the time
    // stays.
    pgExec(connection, "update auth.users set last_sign_in_at = now() where id = $1 and $2 <> 'token_refresh'",
           {userId, method});
    // Read after the update, so the user in the claims and in the answer reflects the row as this
    // sign-in leaves it.
    const json user = userJson(connection, userId);
    const long long now = nowSeconds();
    // One clock reading serves the token and the answer: with now at 1000 and an expiry of 3600,
    // both say 4600.
    const long long expiresAt = now + context.options.jwtExpiry;
    // The session_id claim ties the token to its row in auth.sessions. requireUser() looks that
    // row up, so deleting it ends the token's use there before exp is reached.
    json claims = {{"aud", "authenticated"},
                         {"exp", expiresAt},
                         {"iat", now},
                         {"iss", context.baseUrl + "/auth/v1"},
                         {"sub", userId},
                         {"email", user.value("email", "")},
                         {"phone", ""},
                         {"app_metadata", user.value("app_metadata", json::object())},
                         {"user_metadata", user.value("user_metadata", json::object())},
                         {"role", "authenticated"},
                         {"aal", "aal1"},
                         {"amr", json::array({{{"method", method}, {"timestamp", now}}})},
                         {"session_id", *sessionId},
                         {"is_anonymous", false}};
    std::string accessToken = context.jwt.sign(claims);
    // An account whose metadata was stored before its bound, or whose e-mail escapes long, still
    // gets a token a request can carry (else it could not even shrink its metadata): then without
    // the metadata, which the answer's user still holds.
    if (std::string_view("Authorization: Bearer \r\n").size() + accessToken.size() > kMaxHeaderLineBytes) {
        // The header name, the scheme and the line end take 24 bytes, so the token may use the
        // limit less 24. The signature covers the claims, so changing them means signing again.
        claims["user_metadata"] = json::object();
        accessToken = context.jwt.sign(claims);
    }
    return {{"access_token", accessToken},
            {"token_type", "bearer"},
            {"expires_in", context.options.jwtExpiry},
            {"expires_at", expiresAt},
            {"refresh_token", refreshToken},
            {"user", user}};
}

// The signed-in caller of /user and /logout: a valid access token whose session still exists.
std::optional<Identity> requireUser(const ServerContext &context, PGconn *connection, const httplib::Request &request,
                                    httplib::Response &response)
{
    // An empty result means the error is already in the response, and the caller has to return
    // without writing another. The signature alone is not enough: the user and session are looked
    // up as well, so a sign-out takes effect while the token is still unexpired.
    const auto token = bearerToken(request);
    if (!token) {
        authError(response, 401, "no_authorization", "This endpoint requires a Bearer token");
        return std::nullopt;
    }
    JwtError error = JwtError::None;
    auto claims = context.jwt.verifyCaller(*token, &error);
    // A valid signature with another role, or without a text subject, is refused like a broken
    // token. The claims are tested first because the later conditions read them.
    if (!claims || claims->value("role", "") != "authenticated" || !(*claims)["sub"].is_string()) {
        authError(response, 403, "bad_jwt",
                  error == JwtError::Expired ? "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired"
                                             : "invalid JWT: unable to parse or verify signature");
        return std::nullopt;
    }
    Identity identity;
    identity.role = "authenticated";
    identity.userId = (*claims)["sub"].get<std::string>();
    const std::string sessionId = claims->value("session_id", "");
    // The ids are compared as text, so a claim that is not a valid uuid simply matches no row,
    // where a cast would raise a database error. The session must also belong to the user named in
    // the token.
    const PgResult r = pgExec(connection,
                              "select exists (select 1 from auth.users where id::text = $1), "
                              "exists (select 1 from auth.sessions where id::text = $2 and user_id::text = $1)",
                              {*identity.userId, sessionId});
    if (pgValue(r, 0, 0) != "t") {
        authError(response, 403, "user_not_found", "User from sub claim in JWT does not exist");
        return std::nullopt;
    }
    if (pgValue(r, 0, 1) != "t") {
        authError(response, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
        return std::nullopt;
    }
    // Moved last, after the final read of the claims; logout() and putUser() take the session id
    // from here.
    identity.claims = std::move(*claims);
    identity.token = *token;
    return identity;
}

namespace {

bool validRedirect(const std::string &target)
{
    // Links only lead back into the application, never to an outside site.
    return target.rfind("morvane://", 0) == 0 && target.find_first_of(" \r\n\"<>") == std::string::npos;
}

// The error text put into a redirect contains spaces, which may not stand unencoded in an address.
std::string formEncode(const std::string &value)
{
    return httplib::detail::encode_query_param(value);
}

// There are three outcomes. A confirmed address is refused, an unconfirmed one gets a further
// link, and a new one gets a row, with a session at once under autoConfirm or a confirmation mail
// otherwise. The cheap checks on the input come first, then the rate limits, then the database.
void signup(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return authError(response, 400, "bad_json", "Could not parse request body as JSON");
    const std::string email = stringField(*body, "email");
    const std::string password = stringField(*body, "password");
    // A data field that is not an object is ignored, not refused, and the account starts with
    // empty metadata.
    json metadata = json::object();
    if (body->contains("data") && (*body)["data"].is_object())
        metadata = (*body)["data"];
    if (!validEmailAddress(email))
        return authError(response, 400, "validation_failed", "Unable to validate email address: invalid format");
    if (password.size() < 6)
        return authError(response, 422, "weak_password", "Password should be at least 6 characters.");
    // Asked before a connection is leased, so a refused flood takes none from the pool. Malformed
    // input has already returned above and does not count as an attempt.
    if (!withinLimits(context, request, "signup", email, response))
        return;
    // The cast to jsonb and back gives the text the database would store, which is the form
    // storedMetadataFits() measures.
    PgLease lease = context.pool.acquire();
    // Checked here, before the row exists: the database's own check would name the whole row.
    const PgResult stored = pgExec(lease.get(), "select $1::jsonb::text", {metadata.dump()});
    if (!storedMetadataFits(pgValue(stored, 0, 0)))
        return metadataTooLarge(response);
    // The row lock makes sign-ups for the same unconfirmed address wait for each other. For an
    // unknown address there is no row to lock, so two may both go on to the insert; the unique
    // violation caught at the end settles that race.
    PgTransaction tx(lease.get());
    const PgResult existing = pgExec(lease.get(),
                                     "select id, email_confirmed_at is not null from auth.users where lower(email) = lower($1) for update",
                                     {email});
    if (PQntuples(existing.get()) == 1) {
        // Under autoConfirm an existing row counts as taken even when unconfirmed, since no mail
        // is sent that could settle whose account it is.
        if (pgValue(existing, 0, 1) == "t" || context.options.autoConfirm)
            return authError(response, 422, "user_already_exists", "User already registered");
        // A never-confirmed account: whoever signed up first proved nothing, so this sign-up gets
        // its own link, and the link that is opened decides the password and the metadata.
        const std::string userId = *pgValue(existing, 0, 0);
        // A result above zero refuses the mail. It is asked before the token is stored, so no link
        // is recorded that will not be sent.
        if (context.mailBudget.take(std::string(), {email}) > 0)
            return authError(response, 429, "over_email_send_rate_limit", "Email rate limit exceeded");
        queueSignupEmail(lease.get(), context, userId, email, password, metadata);
        // Answered as a first sign-up: nothing of the earlier one shows.
        json user = userJson(lease.get(), userId);
        // The row still holds the metadata of an earlier sign-up, and this request's data waits
        // with its token until the link is opened; the answer shows what was sent now.
        user["user_metadata"] = metadata;
        tx.commit();
        return sendJson(response, 200, user);
    }
    try {
        const PgResult r = pgExec(lease.get(),
                                  "insert into auth.users (email, encrypted_password, raw_user_meta_data, email_confirmed_at) "
                                  "values ($1, crypt($2, " + saltSql(context) + "), $3::jsonb, "
                                  + (context.options.autoConfirm ? "now()" : "null") + ") returning id",
                                  {email, password, metadata.dump()});
        const std::string userId = *pgValue(r, 0, 0);
        // The account and its first session are committed together, so a failure while issuing the
        // session does not leave a user behind.
        if (context.options.autoConfirm) {
            const json session = issueSession(lease.get(), context, userId, std::nullopt, "password");
            tx.commit();
            return sendJson(response, 200, session);
        }
        // Whoever typed the address proves the mailbox through the link before the account signs in;
        // until then the answer is the user without a session, as hosted auth answers.
        if (context.mailBudget.take(std::string(), {email}) > 0)
            return authError(response, 429, "over_email_send_rate_limit", "Email rate limit exceeded");
        // The new row is still uncommitted here: a mail refused above leaves no account behind,
        // and the user, the token and the mail appear together at the commit.
        queueSignupEmail(lease.get(), context, userId, email, password, metadata);
        const json user = userJson(lease.get(), userId);
        tx.commit();
        sendJson(response, 200, user);
    } catch (const PgError &error) {
        // Another request committed the same address after the lookup above; the caller gets the
        // answer it would have had a moment later. Other database errors are passed on.
        if (error.sqlState() == "23505")
            return authError(response, 422, "user_already_exists", "User already registered");
        throw;
    }
}

// An unknown address and a wrong password give the same answer and are both noted as failures.
// That the address is unconfirmed is told only after the password has matched, so it is revealed
// to nobody who merely knows the address, and it does not count as a failure.
void passwordGrant(ServerContext &context, const httplib::Request &request, const json &body, httplib::Response &response)
{
    const std::string email = stringField(body, "email");
    const std::string password = stringField(body, "password");
    if (email.empty() || password.empty())
        return grantError(response, 400, "validation_failed", "missing email or phone");
    if (!passwordAttemptAllowed(context, request, email, response))
        return;
    PgLease lease = context.pool.acquire();
    PgTransaction tx(lease.get());
    // The id, the confirmation and the password match come from one row in one query. The shared
    // password fragment takes the password as the second parameter, so the order of the parameters
    // must stay.
    const PgResult r = pgExec(lease.get(),
                              std::string("select id, email_confirmed_at is not null, ") + kPasswordMatchesSql
                                  + " from auth.users where lower(email) = lower($1)",
                              {email, password});
    if (PQntuples(r.get()) != 1) {
        // The same hashing as for a known address: the answer's time does not tell which addresses exist.
        pgExec(lease.get(), "select crypt($1, " + saltSql(context) + ")", {password});
        notePasswordFailure(context, request, email);
        return grantError(response, 400, "invalid_credentials", "Invalid login credentials");
    }
    if (pgValue(r, 0, 2) != "t") {
        notePasswordFailure(context, request, email);
        return grantError(response, 400, "invalid_credentials", "Invalid login credentials");
    }
    if (pgValue(r, 0, 1) != "t")
        return grantError(response, 400, "email_not_confirmed", "Email not confirmed");
    const json session = issueSession(lease.get(), context, *pgValue(r, 0, 0), std::nullopt, "password");
    tx.commit();
    sendJson(response, 200, session);
}

// Each refresh uses up the token presented and returns a new one for the same session. The order
// is: lock the session, end it if it is too old, revoke the token if it is still unused, and only
// then issue the next one. A refused token ends either this request alone or the whole session,
// depending on how long ago it was used.
void refreshGrant(ServerContext &context, const json &body, httplib::Response &response)
{
    const std::string token = stringField(body, "refresh_token");
    if (token.empty())
        return grantError(response, 400, "validation_failed", "refresh_token required");
    PgLease lease = context.pool.acquire();
    PgTransaction tx(lease.get());
    // The session first, then its token: the order in which a sign-out's delete cascades, so that
    // a refresh and a sign-out of the same session wait for each other instead of deadlocking.
    const PgResult found = pgExec(lease.get(),
                                  "select s.id, s.created_at < now() - make_interval(secs => $2::int) "
                                  "or t.created_at < now() - make_interval(secs => $3::int), "
                                  "t.revoked and t.updated_at < now() - make_interval(secs => $4::int) "
                                  "from auth.sessions s join auth.refresh_tokens t on t.session_id = s.id "
                                  "where t.token_hash = $1 for no key update of s",
                                  {sha256Hex(token), std::to_string(context.options.sessionLifetime),
                                   std::to_string(context.options.refreshTokenLifetime),
                                   std::to_string(context.options.refreshReuseSeconds)});
    // Either age is enough. With a session lifetime of 86400 seconds, a session opened 25 hours
    // ago, 90000 seconds, ends here even if its token is a minute old. The commit makes the
    // deletion last although the answer is an error.
    if (PQntuples(found.get()) == 1 && pgValue(found, 0, 1) == "t") {
        pgExec(lease.get(), "delete from auth.sessions where id = $1", {pgValue(found, 0, 0)});
        tx.commit();
        return grantError(response, 400, "session_expired", "Invalid Refresh Token: Session Expired");
    }
    // Revoking in the same statement that reads makes two concurrent uses of one token impossible.
    const PgResult r = pgExec(lease.get(),
                              "update auth.refresh_tokens set revoked = true, updated_at = now() "
                              "where token_hash = $1 and not revoked returning user_id, session_id",
                              {sha256Hex(token)});
    // No updated row means the token is unknown or was used before, and the first query tells
    // which: it found a row only for a known token. With a reuse interval of 10 seconds, a token
    // revoked 4 seconds ago is merely refused, while one revoked 60 seconds ago ends its session.
    if (PQntuples(r.get()) != 1) {
        if (PQntuples(found.get()) != 1)
            return grantError(response, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        // A token rotated a while ago comes back: it was copied, so the whole session ends. Within
        // the reuse interval it is a client's concurrent refresh and only this request is refused.
        if (pgValue(found, 0, 2) == "t") {
            pgExec(lease.get(), "delete from auth.sessions where id = $1", {pgValue(found, 0, 0)});
            // Without this commit the session would survive the refusal, and whoever holds its
            // newer token could go on refreshing.
            tx.commit();
        }
        return grantError(response, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // Passing the session id on keeps the session and its age; a null there would open a new one
    // and restart the lifetime.
    const json session = issueSession(lease.get(), context, *pgValue(r, 0, 0), pgValue(r, 0, 1), "token_refresh");
    tx.commit();
    sendJson(response, 200, session);
}

// Checks a PKCE verifier against the challenge stored when the flow began. The word plain means
// the two are equal; any other method is treated as S256, where the challenge is the base64url
// form of the verifier's SHA-256.
bool verifierMatches(const std::string &verifier, const std::string &challenge, const std::string &method)
{
    if (method == "plain")
        return constantTimeEquals(verifier, challenge);
    return constantTimeEquals(base64UrlEncode(sha256(verifier)), challenge);
}

// Exchanges the code from a redirect for a session. The code travelled through the browser, so it
// is not enough by itself: the caller must also show the verifier behind the challenge stored with
// the flow.
void pkceGrant(ServerContext &context, const json &body, httplib::Response &response)
{
    const std::string authCode = stringField(body, "auth_code");
    const std::string verifier = stringField(body, "code_verifier");
    if (authCode.empty() || verifier.empty())
        return grantError(response, 400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
    PgLease lease = context.pool.acquire();
    PgTransaction tx(lease.get());
    // One attempt per code: the flow is consumed whether or not the verifier fits.
    const PgResult r = pgExec(lease.get(),
                              "delete from auth.flow_state where auth_code_hash = $1 "
                              "and created_at > now() - make_interval(secs => $2::int) "
                              "returning user_id, code_challenge, code_challenge_method, authentication_method",
                              {sha256Hex(authCode), std::to_string(kAuthCodeSeconds)});
    // A code that was never issued, was already used or is older than 300 seconds gets the same
    // answer, because the delete matched no row in each case.
    if (PQntuples(r.get()) != 1)
        return grantError(response, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    if (!verifierMatches(verifier, *pgValue(r, 0, 1), *pgValue(r, 0, 2))) {
        // The deletion has to last although the exchange failed; left uncommitted, the code could
        // be tried again with other verifiers.
        tx.commit();
        return grantError(response, 400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
    }
    // The method stored with the flow, recovery for one started by verifyGet(), becomes the method
    // recorded in the token's amr claim.
    const json session = issueSession(lease.get(), context, *pgValue(r, 0, 0), std::nullopt, *pgValue(r, 0, 3));
    tx.commit();
    sendJson(response, 200, session);
}

void token(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return grantError(response, 400, "bad_json", "Could not parse request body as JSON");
    // The grant type is a request parameter, not a field of the JSON body. A missing one reads as
    // empty and ends in the unsupported answer below.
    const std::string grantType = request.get_param_value("grant_type");
    if (grantType == "password")
        return passwordGrant(context, request, *body, response);
    if (grantType == "refresh_token")
        return refreshGrant(context, *body, response);
    if (grantType == "pkce")
        return pkceGrant(context, *body, response);
    grantError(response, 400, "validation_failed", "unsupported_grant_type");
}

// Ends sessions by deleting their rows: the caller's own for local, the user's whole set for
// global, and the set without the caller's for others. Access tokens already handed out are then
// refused by requireUser(), which no longer finds the session.
void logout(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // No scope means global, so a plain logout signs the user out on each device. An unknown scope
    // is refused before a connection is leased.
    const std::string scope = request.has_param("scope") ? request.get_param_value("scope") : "global";
    if (scope != "global" && scope != "local" && scope != "others")
        return authError(response, 400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    const std::string sessionId = identity->claims.value("session_id", "");
    if (scope == "local")
        pgExec(lease.get(), "delete from auth.sessions where id::text = $1", {sessionId});
    else if (scope == "global")
        pgExec(lease.get(), "delete from auth.sessions where user_id = $1", {*identity->userId});
    else
        pgExec(lease.get(), "delete from auth.sessions where user_id = $1 and id::text <> $2", {*identity->userId, sessionId});
    // Sent also when the delete matched nothing, for instance with others and a single session.
    response.status = 204;
}

void getUser(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    // The answer comes from the row and not from the token's claims, so it shows changes made
    // since the token was issued. Without an identity the error is already written.
    if (identity)
        sendJson(response, 200, userJson(lease.get(), *identity->userId));
}

// The password and the metadata can change in one request and do so together or not at all: a
// valid new password sent with metadata that is too large changes neither, because the refusal
// returns before the commit.
void putUser(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return authError(response, 400, "bad_json", "Could not parse request body as JSON");
    PgLease lease = context.pool.acquire();
    const auto identity = requireUser(context, lease.get(), request, response);
    if (!identity)
        return;
    PgTransaction tx(lease.get());
    const json current = userJson(lease.get(), *identity->userId);
    // Sending the present address back is accepted, so a client may return the user it has read.
    // The comparison is exact, so a different case counts as a change.
    if (body->contains("email") && (*body)["email"] != current["email"])
        return authError(response, 422, "email_change_not_supported", "Changing the e-mail address is not supported");
    if (body->contains("password")) {
        const std::string password = stringField(*body, "password");
        if (password.size() < 6)
            return authError(response, 422, "weak_password", "Password should be at least 6 characters.");
        // The stored hash cannot be compared with a newly made one, since each has its own salt;
        // the database checks the new password against the old hash instead.
        const PgResult same = pgExec(lease.get(), std::string("select ") + kPasswordMatchesSql + " from auth.users where id = $1",
                                     {*identity->userId, password});
        if (pgValue(same, 0, 0) == "t")
            return authError(response, 422, "same_password", "New password should be different from the old password.");
        pgExec(lease.get(), "update auth.users set encrypted_password = crypt($2, " + saltSql(context) + "), updated_at = now() where id = $1",
               {*identity->userId, password});
        // Whoever knew the old password is signed out everywhere but here.
        pgExec(lease.get(), "delete from auth.sessions where user_id = $1 and id::text <> $2",
               {*identity->userId, identity->claims.value("session_id", "")});
    }
    if (body->contains("data")) {
        if (!(*body)["data"].is_object())
            return authError(response, 400, "validation_failed", "data must be an object");
        // Keys given as null are removed; the others replace or add top-level keys. The size is
        // checked before the update: the database's own check would name the whole row.
        const PgResult merged = pgExec(lease.get(),
                                       "select ((raw_user_meta_data || $2::jsonb) - array(select key from "
                                       "jsonb_each($2::jsonb) where value = 'null'::jsonb))::text from auth.users where id = $1",
                                       {*identity->userId, (*body)["data"].dump()});
        // With a as 1 and b as 2 stored, and b as null and c as 3 sent, the merge gives a as 1 and
        // c as 3. The update below repeats the same expression, so what is measured here is what
        // gets written; change the two together.
        if (!storedMetadataFits(pgValue(merged, 0, 0)))
            return metadataTooLarge(response);
        try {
            pgExec(lease.get(),
                   "update auth.users set raw_user_meta_data = (raw_user_meta_data || $2::jsonb) "
                   "- array(select key from jsonb_each($2::jsonb) where value = 'null'::jsonb), updated_at = now() where id = $1",
                   {*identity->userId, (*body)["data"].dump()});
        } catch (const PgError &error) {
            // The row is not locked between the measurement and the update, so another request can
            // enlarge the metadata in between. The database's own check then refuses the result,
            // and the caller sees the same answer as for the early check.
            if (error.sqlState() == "23514")
                return metadataTooLarge(response);
            throw;
        }
    }
    // Read inside the transaction, so the answer already contains the changes made above.
    const json user = userJson(lease.get(), *identity->userId);
    tx.commit();
    sendJson(response, 200, user);
}

void recover(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return authError(response, 400, "bad_json", "Could not parse request body as JSON");
    const std::string email = stringField(*body, "email");
    if (!validEmailAddress(email))
        return authError(response, 400, "validation_failed", "Unable to validate email address: invalid format");
    std::optional<std::string> challenge, method;
    // The challenge is optional. Without it both values stay unset, and a link opened through
    // verifyGet() hands over the session directly instead of a code. With it a method is required:
    // S256 is stored in lower case, and an empty or unknown method is refused here, before a mail
    // goes out with a link nobody could redeem.
    if (!stringField(*body, "code_challenge").empty()) {
        challenge = stringField(*body, "code_challenge");
        method = stringField(*body, "code_challenge_method");
        if (*method == "S256")
            method = "s256";
        if (*method != "s256" && *method != "plain")
            return authError(response, 400, "validation_failed", "Unsupported code challenge method");
    }
    if (!withinLimits(context, request, "recover", email, response))
        return;
    // One mail per address and interval, whether or not the address has an account.
    if (!context.limiter.allow("recovery-mail|" + asciiLowered(email), context.options.recoveryInterval > 0 ? 1 : 0,
                               std::chrono::seconds(context.options.recoveryInterval)))
        return authError(response, 429, "over_email_send_rate_limit",
                         "For security purposes, you can only request this after " + std::to_string(context.options.recoveryInterval)
                             + " seconds.");
    PgLease lease = context.pool.acquire();
    PgTransaction tx(lease.get());
    // The address is matched without regard to case, and the mail goes to its stored form, not to
    // the spelling in the request.
    const PgResult r = pgExec(lease.get(), "select id, email from auth.users where lower(email) = lower($1)", {email});
    // The answer is the same whether the account exists, so nobody can probe for addresses.
    if (PQntuples(r.get()) == 1)
        queueRecoveryEmail(lease.get(), *pgValue(r, 0, 0), *pgValue(r, 0, 1), challenge, method);
    // With no matching account this commits an empty transaction, and the request goes on to the
    // same answer.
    tx.commit();
    sendJson(response, 200, json::object());
}

// What a used link leaves for the caller: whose account it was and, if the request for it carried
// one, the PKCE challenge the application must answer. Both optional fields stay empty for a link
// requested without a challenge.
struct ConsumedToken
{
    std::string userId;
    std::optional<std::string> challenge;
    std::optional<std::string> method;
};

// Uses up a link and confirms the address it was mailed to. The row is deleted by the statement
// that reads it, so of two concurrent uses only one gets a result. The function opens no
// transaction: the caller must hold one and commit it, or the account changes and the deletion
// would not stand or fall together.
std::optional<ConsumedToken> consumeToken(PGconn *connection, const std::string &type, const std::string &tokenHash)
{
    const PgResult r = pgExec(connection,
                              "delete from auth.one_time_tokens where token_hash = $1 and token_type = $2 "
                              "and created_at > now() - make_interval(secs => $3::int) "
                              "returning user_id, code_challenge, code_challenge_method, pending_password, pending_metadata::text",
                              {sha256Hex(tokenHash), type,
                               std::to_string(type == "signup" ? kSignupTokenSeconds : kRecoveryTokenSeconds)});
    // Unknown, used, expired and wrongly typed tokens are not told apart. The type is part of the
    // match, so a sign-up token cannot pass as a recovery.
    if (PQntuples(r.get()) != 1)
        return std::nullopt;
    const std::string userId = *pgValue(r, 0, 0);
    // A never-confirmed account may have been claimed by anybody who typed the address: the
    // mailbox's owner decides now. A confirmation keeps only its own sign-up's password and
    // metadata; a recovery keeps none (a new password follows).
    if (type == "signup" && pgValue(r, 0, 3))
        pgExec(connection,
               "update auth.users set encrypted_password = $2, raw_user_meta_data = coalesce($3::jsonb, '{}'), updated_at = now() "
               "where id = $1 and email_confirmed_at is null",
               {userId, pgValue(r, 0, 3), pgValue(r, 0, 4)});
    // This and the sign-up update above must run before the address is marked as confirmed, since
    // both match only while it is not. An account confirmed earlier thus keeps its password and
    // metadata.
    if (type == "recovery")
        pgExec(connection,
               "update auth.users set encrypted_password = '', raw_user_meta_data = '{}', updated_at = now() "
               "where id = $1 and email_confirmed_at is null",
               {userId});
    // Opening a recovery link proves the mailbox as well, so it confirms the address too. The
    // coalesce keeps the time of the first confirmation.
    pgExec(connection, "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1", {userId});
    // A recovery is for an account that may be in other hands: every session ends, and so does
    // every other link still in a mailbox.
    if (type == "recovery")
        pgExec(connection, "delete from auth.sessions where user_id = $1", {userId});
    // Sign-up links go in either case, since they could still replace nothing but confuse a
    // confirmed account. A recovery also removes the other recovery links, while a confirmation
    // leaves those usable.
    pgExec(connection, "delete from auth.one_time_tokens where user_id = $1 and (token_type = $2 or token_type = 'signup')",
           {userId, type});
    return ConsumedToken{userId, pgValue(r, 0, 1), pgValue(r, 0, 2)};
}

// Exchanges a token for a session on behalf of the application itself. Here a sign-up token signs
// the user in as well, whereas the same token opened in a browser through verifyGet() only
// confirms the address.
void verifyPost(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object())
        return authError(response, 400, "bad_json", "Could not parse request body as JSON");
    const std::string type = stringField(*body, "type");
    const std::string tokenHash = stringField(*body, "token_hash");
    if (type != "recovery" && type != "signup")
        return authError(response, 400, "validation_failed", "Verify requires a verification type");
    if (tokenHash.empty())
        return authError(response, 400, "validation_failed", "Verify requires a token_hash");
    PgLease lease = context.pool.acquire();
    // The token is used up and the session created in one transaction, so if issuing the session
    // fails, the link can be used again.
    PgTransaction tx(lease.get());
    const auto consumed = consumeToken(lease.get(), type, tokenHash);
    if (!consumed)
        return authError(response, 403, "otp_expired", "Email link is invalid or has expired");
    const json session = issueSession(lease.get(), context, consumed->userId, std::nullopt, "otp");
    tx.commit();
    sendJson(response, 200, session);
}

// The link opened from an e-mail: back into the app with a PKCE code, or with the session in the fragment.
void verifyGet(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // The target comes from the address of the request, so anybody can choose it. One that does
    // not pass is replaced, not refused, so the user still reaches the application.
    std::string redirect = request.get_param_value("redirect_to");
    if (!validRedirect(redirect))
        redirect = kDefaultRedirect;
    const std::string type = request.get_param_value("type");
    // The link written by queueSignupEmail() uses the name token; token_hash is preferred when
    // both are present.
    const std::string tokenHash = request.has_param("token_hash") ? request.get_param_value("token_hash") : request.get_param_value("token");
    PgLease lease = context.pool.acquire();
    PgTransaction tx(lease.get());
    if (type == "signup") {
        // Opened in a browser from the mail: it confirms the address and says so; the account
        // then signs in in the application.
        const bool confirmed = !tokenHash.empty() && consumeToken(lease.get(), type, tokenHash);
        // Runs for a failed confirmation too, where no row was changed and the commit has no
        // effect.
        tx.commit();
        response.status = confirmed ? 200 : 403;
        response.set_content(confirmed ? "Indirizzo email confermato. Torna in Morvane ed effettua l’accesso.\n"
                                       : "Il link di conferma non è valido o è scaduto.\n",
                             "text/plain; charset=utf-8");
        return;
    }
    // A type other than recovery, an empty token and a token that no longer works all end in the
    // same error redirect.
    const auto consumed = type == "recovery" && !tokenHash.empty() ? consumeToken(lease.get(), type, tokenHash) : std::nullopt;
    if (!consumed) {
        response.set_redirect(redirect + "#error=access_denied&error_code=otp_expired&error_description="
                                  + formEncode("Email link is invalid or has expired"),
                              303);
        return;
    }
    // A target without a query, such as the default one, gets a question mark before code; one
    // that already has a query gets an ampersand, so its own parameters survive.
    const char separator = redirect.find('?') == std::string::npos ? '?' : '&';
    if (consumed->challenge) {
        // The redirect carries the code and the table its hash, which pkceGrant() looks up. The
        // challenge moves from the mail token to this flow, so only the application that asked for
        // the recovery, and holds the verifier, can finish it.
        const std::string authCode = randomToken(24);
        pgExec(lease.get(),
               "insert into auth.flow_state (user_id, auth_code_hash, code_challenge, code_challenge_method, authentication_method) "
               "values ($1, $2, $3, $4, 'recovery')",
               {consumed->userId, sha256Hex(authCode), consumed->challenge, consumed->method});
        // Committed before the redirect is set, so the application finds the flow when it comes
        // back with the code.
        tx.commit();
        response.set_redirect(redirect + separator + "code=" + authCode, 303);
        return;
    }
    // Without a challenge the tokens go back directly, in the fragment, which a browser keeps to
    // itself and does not send to a server.
    const json session = issueSession(lease.get(), context, consumed->userId, std::nullopt, "otp");
    tx.commit();
    response.set_redirect(redirect + "#access_token=" + session["access_token"].get<std::string>()
                              + "&expires_at=" + std::to_string(session["expires_at"].get<long long>())
                              + "&expires_in=" + std::to_string(context.options.jwtExpiry)
                              + "&refresh_token=" + session["refresh_token"].get<std::string>()
                              + "&token_type=bearer&type=recovery",
                          303);
}

} // namespace

// Makes an account whose address counts as confirmed at once; no mail is sent and no session is
// opened. It does not check the address, the password length or the metadata size itself, and an
// address already in use surfaces as a PgError that the caller has to handle, as createUser()
// does. It opens no transaction of its own.
nlohmann::json createConfirmedUser(PGconn *connection, const ServerContext &context, const std::string &email,
                                   const std::string &password, const nlohmann::json &metadata)
{
    const PgResult r = pgExec(connection,
                              "insert into auth.users (email, encrypted_password, raw_user_meta_data, email_confirmed_at) "
                              "values ($1, crypt($2, " + saltSql(context) + "), $3::jsonb, now()) returning id, email",
                              {email, password, metadata.dump()});
    return {{"id", *pgValue(r, 0, 0)}, {"email", *pgValue(r, 0, 1)}};
}

void registerAuthRoutes(httplib::Server &server, ServerContext &context)
{
    // The handlers keep this pointer beyond the call, so the context must live as long as the
    // server.
    ServerContext *c = &context;
    server.Get("/auth/v1/health", [](const httplib::Request &, httplib::Response &response) {
        sendJson(response, 200, {{"version", "v2.0.0-morvane"}, {"name", "GoTrue"}, {"description", "Morvane local auth"}});
    });
    server.Post("/auth/v1/signup", withBody([c](const auto &req, auto &res) { signup(*c, req, res); }));
    server.Post("/auth/v1/token", withBody([c](const auto &req, auto &res) { token(*c, req, res); }));
    server.Post("/auth/v1/logout", withBody([c](const auto &req, auto &res) { logout(*c, req, res); }));
    server.Get("/auth/v1/user", [c](const auto &req, auto &res) { getUser(*c, req, res); });
    server.Put("/auth/v1/user", withBody([c](const auto &req, auto &res) { putUser(*c, req, res); }));
    server.Post("/auth/v1/recover", withBody([c](const auto &req, auto &res) { recover(*c, req, res); }));
    server.Post("/auth/v1/verify", withBody([c](const auto &req, auto &res) { verifyPost(*c, req, res); }));
    server.Get("/auth/v1/verify", [c](const auto &req, auto &res) { verifyGet(*c, req, res); });
    // The passkey endpoints are registered with the same server and context, so one call sets up
    // the whole sign-in API.
    registerPasskeyRoutes(server, context);
}

// Stores a recovery token and queues its mail. Both inserts belong in the caller's transaction, so
// that no mail goes out for a token that was not stored. Absent challenge values are stored as
// nulls and come back as empty optionals from consumeToken().
void queueRecoveryEmail(PGconn *connection, const std::string &userId, const std::string &email,
                        const std::optional<std::string> &challenge, const std::optional<std::string> &challengeMethod)
{
    // The link carries the token; only its hash is stored.
    const std::string tokenHash = sha256Hex(randomBytes(32));
    pgExec(connection,
           "insert into auth.one_time_tokens (user_id, token_type, token_hash, code_challenge, code_challenge_method) "
           "values ($1, 'recovery', $2, $3, $4)",
           {userId, sha256Hex(tokenHash), challenge, challengeMethod});
    // Unlike the sign-up link, this one opens the application directly, carrying the token_hash
    // and type that verifyPost() expects.
    const std::string link = "morvane://auth/recovery?token_hash=" + tokenHash + "&type=recovery";
    pgExec(connection, "insert into local.outbox (to_email, subject, body, kind, link) values ($1, $2, $3, 'recovery', $4)",
           {email, "Reset Your Password", "Follow this link to reset the password for your user:\n" + link, link});
}

} // namespace morvane::backend
