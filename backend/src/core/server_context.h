#pragma once

#include "core/jwt.h"
#include "core/mail_budget.h"
#include "core/pg.h"
#include "core/rate_limiter.h"
#include "core/rest_call_counter.h"
#include "core/slow_work.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvane::backend {

struct Options
{
    std::filesystem::path dataDir;
    std::filesystem::path sqlDir;
    std::string pgConninfo;
    int port = 0;          // 0: any free port
    int relayPort = 0;
    bool test = false;     // enables the test administration and test-only functions
    int jwtExpiry = 3600;  // access token lifetime in seconds
    int statementTimeoutMs = 8000; // for every statement the API runs
    long long maxRows = 1000;      // the most rows a /rest/v1 read answers, as the hosted default
    int sessionLifetime = 90 * 24 * 3600;      // seconds a sign-in lasts at most, refreshed or not
    int refreshTokenLifetime = 30 * 24 * 3600; // seconds an unused refresh token stays valid
    int refreshReuseSeconds = 10;              // a rotated token replayed later than this ends its session
    // Abuse limits of the password grant, recovery, sign-up and passkey options, per window.
    int rateWindow = 300;
    int attemptsPerAddress = 30;   // per e-mail address
    int attemptsPerClient = -1;    // per client IP; -1: 300, or none in test mode (a test run signs in from one address)
    int recoveryInterval = 60;     // seconds between two recovery mails to one address
    long long signedUrlMaxSeconds = 7 * 24 * 3600; // the longest a signed storage link may live
    // Sign-ups are confirmed at once instead of through the e-mailed link: for a backend only this
    // machine reaches, where nobody else could claim an address.
    bool autoConfirm = false;
    // Database connections of the API and of the relay: separate budgets, so neither starves the other.
    int dbConnections = 24;
    int relayDbConnections = 8;
    int dbWaitMs = 5000;      // the longest a request waits for a free database connection
    int headerTimeout = 10;   // seconds for a request's line and headers
    int requestTimeout = 120; // seconds for its body and its answer
    // Mails the backend sends for companies, per window: per company and per recipient address.
    int mailWindow = 3600;
    int mailsPerCompany = 200;
    int mailsPerRecipient = 10;
    // Linked calendars: host:port pairs let through the address check, one more trusted CA, the
    // Apple mode's server, seconds between periodic synchronisations (none under --test).
    std::vector<std::string> calendarAllowHosts;
    std::string calendarCaFile;
    std::string caldavIcloudUrl = "https://caldav.icloud.com";
    int calendarSyncInterval = -1; // -1: 300, or none in test mode
    // Both OAuth calendar providers answered by the relay's own stand-in (no network needed).
    bool calendarOAuthStandIn = false;
    // Slow work at once, in all and per company: Argon2id derivations of safe PINs (64 MiB each)
    // and linked calendars' remote work (discovery, a synchronisation). Past the company's bound a
    // request is refused at once (429); past the total it waits briefly for a turn, a company
    // holding fewer places first, then 503 with Retry-After.
    int derivations = 2;
    int derivationsPerCompany = 1;
    int remoteCalls = 8;
    int remoteCallsPerCompany = 2;
    // Remote work a company's requests start per hour; -1: 120, or none in test mode.
    int remoteCallsPerHour = -1;
    // PIN derivations (unlock, set-up, PIN change, recovery) per user and hour; -1: 20, or none in
    // test mode (the tests unlock one account many times).
    int safeUnlocksPerUser = -1;
};

// The caller as the verified JWT names it.
struct Identity
{
    std::string role;                  // anon, authenticated or service_role
    nlohmann::json claims;
    std::optional<std::string> userId; // sub, for signed-in users
    std::string token;
};

struct ServerContext
{
    Options options;
    Jwt jwt;
    PgPool &pool;       // as the API's own role, never a superuser
    PgPool *adminPool;  // as the superuser, for the test administration only; null otherwise
    std::string baseUrl;
    std::string anonKey;
    std::string serviceKey;
    RateLimiter limiter;
    // Shared by the API's functions; a function gets the context as const.
    mutable MailBudget mailBudget;
    RestCallCounter restCalls; // filled in test mode only
    // Places for slow work, shared by the API's functions and the periodic calendar cycle.
    mutable SlowWorkGate derivations;
    mutable SlowWorkGate remoteCalls;
    mutable RateLimiter safeUnlocks; // by user id
};

} // namespace morvane::backend
