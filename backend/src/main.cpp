/*
 * Starts the backend and runs two HTTP servers in one process, the API on the main thread and the
 * relay on a second one, until SIGTERM or SIGINT. Options and secrets come first, then the
 * migrations, the connection pools, the contexts and the servers, and last the routes and threads.
 * That order matters: handlers refer to the contexts, which refer to the pools, and the base URL
 * is known only once a port is bound. Small guard objects in main stop and join the threads in
 * reverse order, before anything they use is destroyed.
 */
#include "admin/admin_routes.h"
#include "auth/auth_routes.h"
#include "core/admission.h"
#include "core/body_route.h"
#include "core/event_server.h"
#include "core/http.h"
#include "core/migrations.h"
#include "core/rest_route.h"
#include "core/secrets.h"
#include "functions/calendar_remote.h"
#include "functions/calendar_sync.h"
#include "functions/safe_account.h"
#include "functions/function_routes.h"
#include "relay/relay_routes.h"
#include "storage/storage_routes.h"

#include <httplib.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <thread>

using namespace morvane::backend;

namespace {

// Handlers running at once per server; database connections are fewer, and a handler waits at
// most the pool's time for one. Idle and slow connections cost no worker (see EventServer).
constexpr std::size_t kApiWorkers = 48;
constexpr std::size_t kRelayWorkers = 24;
// With the relay's 4096 this allows 12,288 client connections in all, each holding a descriptor;
// raiseDescriptorLimit makes room for them.
constexpr std::size_t kApiConnections = 8192;
constexpr std::size_t kRelayConnections = 4096;

// Ends the process with status 2, which tells a wrong command line from a failed start or run
// (status 1).
[[noreturn]] void usage()
{
    std::cerr << "usage: morvane-backend --data-dir DIR --pg CONNINFO --sql-dir DIR [--port N] [--relay-port N] [--jwt-expiry S] [--statement-timeout-ms MS] [--max-rows N] [--session-lifetime S] [--refresh-token-lifetime S] [--rate-window S] [--attempts-per-address N] [--attempts-per-client N] [--recovery-interval S] [--signed-url-max-seconds S] [--db-connections N] [--relay-db-connections N] [--db-wait-ms MS] [--header-timeout S] [--request-timeout S] [--mail-window S] [--mails-per-company N] [--mails-per-recipient N] [--calendar-allow-host HOST:PORT] [--calendar-ca-file FILE] [--caldav-icloud-url URL] [--calendar-sync-interval S] [--calendar-oauth-stand-in] [--derivations N] [--derivations-per-company N] [--remote-calls N] [--remote-calls-per-company N] [--remote-calls-per-hour N] [--safe-unlocks-per-user N] [--auto-confirm] [--test]\n";
    std::exit(2);
}

// Reads the command line into Options, or ends in usage() on an unknown option, a missing value or
// a value out of range. When an option is repeated the last one counts, except
// --calendar-allow-host, which adds a host each time.
Options parseOptions(int argc, char **argv)
{
    Options options;
    // Read before the loop so that --jwt-expiry overrides it. A text that is not a number becomes
    // 0, which the range check below refuses unless the option replaced it.
    if (const char *expiry = std::getenv("MORVANE_BACKEND_JWT_EXPIRY"))
        options.jwtExpiry = std::atoi(expiry);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the value after the current option and moves i past it, so that the loop does not
        // read the value as an option.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--data-dir")
            options.dataDir = next();
        else if (arg == "--pg")
            options.pgConninfo = next();
        else if (arg == "--sql-dir")
            options.sqlDir = next();
        else if (arg == "--port")
            options.port = std::stoi(next());
        else if (arg == "--relay-port")
            options.relayPort = std::stoi(next());
        else if (arg == "--jwt-expiry")
            options.jwtExpiry = std::stoi(next());
        else if (arg == "--statement-timeout-ms")
            options.statementTimeoutMs = std::stoi(next());
        else if (arg == "--max-rows")
            options.maxRows = std::stoll(next());
        else if (arg == "--session-lifetime")
            options.sessionLifetime = std::stoi(next());
        else if (arg == "--refresh-token-lifetime")
            options.refreshTokenLifetime = std::stoi(next());
        else if (arg == "--rate-window")
            options.rateWindow = std::stoi(next());
        else if (arg == "--attempts-per-address")
            options.attemptsPerAddress = std::stoi(next());
        else if (arg == "--attempts-per-client")
            options.attemptsPerClient = std::stoi(next());
        else if (arg == "--recovery-interval")
            options.recoveryInterval = std::stoi(next());
        else if (arg == "--signed-url-max-seconds")
            options.signedUrlMaxSeconds = std::stoll(next());
        else if (arg == "--db-connections")
            options.dbConnections = std::stoi(next());
        else if (arg == "--relay-db-connections")
            options.relayDbConnections = std::stoi(next());
        else if (arg == "--db-wait-ms")
            options.dbWaitMs = std::stoi(next());
        else if (arg == "--header-timeout")
            options.headerTimeout = std::stoi(next());
        else if (arg == "--request-timeout")
            options.requestTimeout = std::stoi(next());
        else if (arg == "--mail-window")
            options.mailWindow = std::stoi(next());
        else if (arg == "--mails-per-company")
            options.mailsPerCompany = std::stoi(next());
        else if (arg == "--mails-per-recipient")
            options.mailsPerRecipient = std::stoi(next());
        else if (arg == "--calendar-allow-host")
            options.calendarAllowHosts.push_back(next());
        else if (arg == "--calendar-ca-file")
            options.calendarCaFile = next();
        else if (arg == "--caldav-icloud-url")
            options.caldavIcloudUrl = next();
        else if (arg == "--calendar-sync-interval")
            options.calendarSyncInterval = std::stoi(next());
        else if (arg == "--calendar-oauth-stand-in")
            options.calendarOAuthStandIn = true;
        else if (arg == "--derivations")
            options.derivations = std::stoi(next());
        else if (arg == "--derivations-per-company")
            options.derivationsPerCompany = std::stoi(next());
        else if (arg == "--remote-calls")
            options.remoteCalls = std::stoi(next());
        else if (arg == "--remote-calls-per-company")
            options.remoteCallsPerCompany = std::stoi(next());
        else if (arg == "--remote-calls-per-hour")
            options.remoteCallsPerHour = std::stoi(next());
        else if (arg == "--safe-unlocks-per-user")
            options.safeUnlocksPerUser = std::stoi(next());
        else if (arg == "--test")
            options.test = true;
        else if (arg == "--auto-confirm")
            options.autoConfirm = true;
        else
            usage();
    }
    // A negative value means "not set" for this and the next three settings. They are filled in
    // after the loop because --test may stand anywhere on the command line; an explicit 0 is kept.
    if (options.attemptsPerClient < 0)
        options.attemptsPerClient = options.test ? 0 : 300;
    if (options.safeUnlocksPerUser < 0)
        options.safeUnlocksPerUser = options.test ? 0 : 20;
    if (options.calendarSyncInterval < 0)
        options.calendarSyncInterval = options.test ? 0 : 300;
    if (options.remoteCallsPerHour < 0)
        options.remoteCallsPerHour = options.test ? 0 : 120;
    // Settings compared with < 0 may be 0, the others must be positive. The four filled in above
    // are not tested, as they can no longer be negative; a port that cannot be used shows only
    // when main tries to listen.
    if (options.dataDir.empty() || options.pgConninfo.empty() || options.sqlDir.empty() || options.jwtExpiry <= 0
        || options.statementTimeoutMs <= 0 || options.maxRows <= 0 || options.sessionLifetime <= 0 || options.refreshTokenLifetime <= 0
        || options.rateWindow <= 0 || options.attemptsPerAddress < 0 || options.recoveryInterval < 0
        || options.signedUrlMaxSeconds <= 0 || options.dbConnections <= 0 || options.relayDbConnections <= 0 || options.dbWaitMs <= 0
        || options.headerTimeout <= 0 || options.requestTimeout <= 0 || options.mailWindow <= 0 || options.mailsPerCompany < 0
        || options.mailsPerRecipient < 0 || options.derivations <= 0 || options.derivationsPerCompany <= 0
        || options.remoteCalls <= 0 || options.remoteCallsPerCompany <= 0)
        usage();
    return options;
}

// Writes the addresses and keys a local client needs to reach this run. The service key and the
// database connection go in only under --test.
void writeEnvFile(const ServerContext &context, int relayPort)
{
    std::string text = "MORVANE_BACKEND_URL=" + context.baseUrl + "\n"
                       + "MORVANE_BACKEND_ANON_KEY=" + context.anonKey + "\n"
                       + "MORVANE_RELAY_URL=http://127.0.0.1:" + std::to_string(relayPort) + "\n";
    if (context.options.test) {
        text += "MORVANE_BACKEND_SERVICE_KEY=" + context.serviceKey + "\n";
        // Quoted because a connection string has spaces between its settings.
        text += "MORVANE_BACKEND_PG_CONNINFO='" + context.options.pgConninfo + "'\n";
    }
    // The temporary file lies in the same directory as the final one, so the rename replaces
    // backend.env in one step and a reader never sees half a file.
    const auto temp = context.options.dataDir / "backend.env.tmp";
    // O_TRUNC empties what an interrupted start may have left. The mode 0600 applies only when the
    // file is created.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A write that took only part of the text counts as a failure too.
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        if (fd >= 0)
            ::close(fd);
        // Caught at the end of main: the guards there stop both servers' threads and the process
        // ends with status 1.
        throw std::runtime_error("cannot write " + temp.string());
    }
    ::close(fd);
    // Renamed into place only now: its appearance tells backend-start that both ports answer.
    std::filesystem::rename(temp, context.options.dataDir / "backend.env");
}

// Both servers get the same time-outs; only the number of workers and connections differs.
ServerLimits limitsOf(const Options &options, std::size_t workers, std::size_t connections)
{
    ServerLimits limits;
    limits.workers = workers;
    limits.maxConnections = connections;
    limits.headerTimeout = std::chrono::seconds(options.headerTimeout);
    limits.requestTimeout = std::chrono::seconds(options.requestTimeout);
    return limits;
}

// Turns exceptions that leave a handler into answers. The two expected ones, a busy pool and an
// ended session, get a status the client can act on; the rest become a 500 whose cause goes to the
// log alone.
void installErrorHandling(httplib::Server &server)
{
    server.set_exception_handler([](const httplib::Request &request, httplib::Response &response, std::exception_ptr error) {
        std::string message = "unexpected failure";
        try {
            // Rethrown to get its type back. Handlers are tried in order, so the specific types
            // must stay above std::exception.
            std::rethrow_exception(error);
        } catch (const PoolBusy &) {
            // Every connection is in use for longer than a request may wait: the client tries again.
            response.set_header("Retry-After", "1");
            // The REST interface has its own error codes: "/rest/v1/tickets" gets PGRST503, a path
            // outside "/rest/v1/" gets server_busy.
            return sendApiError(request, response, 503, request.path.rfind("/rest/v1/", 0) == 0 ? "PGRST503" : "server_busy",
                                "Server busy, retry later");
        } catch (const SessionEnded &) {
            // Each interface reports an ended session in its own form: 401 with PGRST301 for REST,
            // 403 for storage, 401 with session_not_found for the rest.
            if (request.path.rfind("/rest/v1/", 0) == 0)
                return sendApiError(request, response, 401, "PGRST301", "JWT session has ended");
            if (request.path.rfind("/storage/v1/", 0) == 0)
                return sendApiError(request, response, 403, "Unauthorized", "session ended");
            return sendApiError(request, response, 401, "session_not_found", "Session from session_id claim in JWT does not exist");
        } catch (const std::exception &e) {
            message = e.what();
        } catch (...) {
        }
        // The path is logged without the query string, which can carry tokens such as the one in a
        // mail confirmation link.
        std::cerr << request.method << ' ' << request.path << " failed: " << message << '\n';
        sendJson(response, 500, {{"code", "500"}, {"message", "Internal server error"}, {"details", nullptr}, {"hint", nullptr}});
    });
    server.set_keep_alive_max_count(1000);
    server.set_payload_max_length(kMaxServerBodyBytes);
}

// Every slow client holds a descriptor: the soft limit goes up to what the system allows.
void raiseDescriptorLimit()
{
    rlimit limit{};
    // A failure is not reported: the server then goes on with the limit it has. Raising the soft
    // limit up to the hard one needs no privilege.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// Returns 0 after a requested stop and 1 when the start or the run failed.
int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    // Signals are taken by one thread that stops both servers; the pool threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // New threads inherit this mask, so it must be set before the first one is created. A signal
    // arriving during the start stays pending until the waiting thread below takes it, so the
    // migrations are not cut short.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Stored files, secrets and logs are the server's alone, also when it runs as root.
    ::umask(0077);

    try {
        const Secrets secrets = loadOrCreateSecrets(options.dataDir);
        // Must come before any request, as the safe-account function derives its keys from this
        // one.
        setSafeAccountKey(secrets.safeAccountKey);
        setCalendarSettings({{options.calendarAllowHosts.begin(), options.calendarAllowHosts.end()},
                             options.calendarCaFile, options.caldavIcloudUrl, options.calendarSyncInterval,
                             secrets.calendarKey, {}});
        // The superuser of the given connection only migrates (and, in test mode, serves the
        // test administration); requests run as the API's own role, under a statement time-out.
        PgPool superuserPool(options.pgConninfo, options.test ? 4 : 1);
        {
            // The block gives the lease back at its end; outside test mode it is the pool's only
            // connection.
            PgLease lease = superuserPool.acquire();
            applyMigrations(lease.get(), options.sqlDir);
        }
        // When a setting occurs twice libpq takes the last, so the user appended here replaces the
        // superuser of --pg. This needs the "key=value" form of the connection string, not a URI.
        // With 8000 the end reads options='-c statement_timeout=8000', in milliseconds.
        const std::string apiConninfo = options.pgConninfo + " user=morvane_api application_name=morvane-api options='-c statement_timeout="
                                        + std::to_string(options.statementTimeoutMs) + "'";
        const std::chrono::milliseconds wait(options.dbWaitMs);
        // The API and the relay have separate pools, so a rush on one cannot use up the other's
        // connections. Both are declared before the contexts and servers and therefore outlive
        // them.
        PgPool pool(apiConninfo, static_cast<std::size_t>(options.dbConnections), wait);
        PgPool relayPool(apiConninfo, static_cast<std::size_t>(options.relayDbConnections), wait);
        std::filesystem::create_directories(options.dataDir / "storage" / "objects");
        // Uploads are written here as they arrive, on the file system they are renamed into.
        std::filesystem::create_directories(options.dataDir / "spool");
        // What lies here comes from an earlier run that ended in the middle of an upload. It is
        // removed before either server runs, when no upload can be under way.
        for (const auto &entry : std::filesystem::directory_iterator(options.dataDir / "spool"))
            std::filesystem::remove_all(entry.path());
        setSpoolDirectory(options.dataDir / "spool");
        raiseDescriptorLimit();

        // One verifier for both servers: its copies share one cache of verified callers.
        const Jwt jwt(secrets.jwtSecret);
        // The superuser pool is passed only in test mode, the same condition under which the admin
        // routes are registered below.
        ServerContext context{options, jwt, pool, options.test ? &superuserPool : nullptr, {}, secrets.anonKey,
                              secrets.serviceKey, {}, {}, {}, {}, {}, {}};
        context.mailBudget.configure({std::chrono::seconds(options.mailWindow), options.mailsPerCompany, options.mailsPerRecipient});
        // A derivation holds its place for half a second (seconds on a loaded machine), remote work
        // for a discovery's or a synchronisation step's deadline: each gate's waiters wait a few
        // times the one and about as long as the other for a turn.
        context.derivations.configure({options.derivationsPerCompany, options.derivations, 4,
                                       std::chrono::milliseconds(10000), 0, 1});
        // The hourly limit is 120 unless set, or 0 under --test; the derivation gate above always
        // passes 0 in that place.
        context.remoteCalls.configure({options.remoteCallsPerCompany, options.remoteCalls, 8,
                                       std::chrono::milliseconds(kRemoteWorkPatienceMs), options.remoteCallsPerHour,
                                       kRemoteWorkRetrySeconds});
        // The relay shares the verifier and the keys but has its own pool, and gets no superuser
        // pool even in test mode.
        ServerContext relayContext{options, jwt, relayPool, nullptr, {}, secrets.anonKey, secrets.serviceKey, {}, {}, {}, {}, {}, {}};
        EventServer api(limitsOf(options, kApiWorkers, kApiConnections));
        EventServer relay(limitsOf(options, kRelayWorkers, kRelayConnections));
        installErrorHandling(api);
        installErrorHandling(relay);
        // Bound to the loopback address, so only this machine reaches the servers directly. The
        // addresses below are built from the returned port, not from the option.
        const int port = api.listenOn("127.0.0.1", options.port);
        const int relayPort = relay.listenOn("127.0.0.1", options.relayPort);
        // No thread of main's own is running yet, so a plain return is enough here.
        if (port <= 0 || relayPort <= 0) {
            std::cerr << "morvane-backend: cannot listen on the requested port\n";
            return 1;
        }
        context.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        if (options.calendarOAuthStandIn) {
            // Changes a copy of the settings made above and stores it whole, which keeps the
            // hosts, the key and the interval. It has to wait for the relay's port, and to come
            // before the first request and the periodic synchronisation.
            CalendarSettings settings = calendarSettings();
            const std::string relayOrigin = "http://127.0.0.1:" + std::to_string(relayPort);
            settings.oauthOrigins = {{"google", relayOrigin}, {"microsoft365", relayOrigin}};
            setCalendarSettings(std::move(settings));
        }
        // The relay's context carries the API's address, not the relay's own.
        relayContext.baseUrl = context.baseUrl;

        // No storage answer is sniffed into something a browser would run.
        api.set_post_routing_handler([](const httplib::Request &request, httplib::Response &response) {
            if (request.path.rfind("/storage/v1/", 0) == 0)
                response.set_header("X-Content-Type-Options", "nosniff");
        });
        admitApiBodies(api, context);
        admitRelayBodies(relay);
        registerAuthRoutes(api, context);
        registerRestRoutes(api, context);
        registerStorageRoutes(api, context);
        registerNativeDocumentRoutes(api, context);
        registerFunctionRoutes(api, context);
        // Outside test mode these routes do not exist at all, and the context has no superuser
        // pool to serve them.
        if (options.test)
            registerAdminRoutes(api, context);
        registerRelayRoutes(relay, relayContext);
        // Stays after all the routes: httplib tries handlers in the order they were added.
        refuseUnroutedBodies(api);
        refuseUnroutedBodies(relay);

        // A stop signal ends both servers' loops; the requests being handled finish, idle
        // keep-alive connections are closed (every request is its own transaction). Then
        // everything ends in order and the process leaves through main, so that the leak check
        // of an instrumented build sees the whole heap. Leaving main any other way wakes the
        // waiting thread with the same signal.
        std::thread signalThread([&] {
            // Takes a signal blocked at the start of main. Stopping the API makes api.run() at the
            // end of this block return, and main then leaves through the guards.
            int received = 0;
            sigwait(&signals, &received);
            api.stop();
            relay.stop();
        });
        // Declared right after its thread, because destroying a std::thread that was not joined
        // ends the process. Guards run in reverse order: first the relay, then the
        // synchronisation, then this one.
        struct SignalWaiter
        {
            std::thread &thread;
            ~SignalWaiter()
            {
                // If the run ended without a signal, the thread still sits in sigwait and join
                // would wait for ever; this wakes it. After a normal stop it has already taken its
                // signal.
                pthread_kill(thread.native_handle(), SIGTERM);
                thread.join();
            }
        } signalWaiter{signalThread};
        // Linked calendars are synchronised on their own as well; under --test only when asked.
        startPeriodicCalendarSync(context, options.calendarSyncInterval);
        // The synchronisation works with the context, so it is stopped before the context and its
        // pool are destroyed.
        struct PeriodicSyncStop
        {
            ~PeriodicSyncStop() { stopPeriodicCalendarSync(); }
        } periodicSyncStop;
        // run() blocks until stop(), so the relay needs a thread of its own while the API occupies
        // this one.
        std::thread relayThread([&relay] { relay.run(); });
        struct RelayStop
        {
            EventServer &relay;
            std::thread &thread;
            ~RelayStop()
            {
                // Stopped here as well, since an exception such as a failed writeEnvFile gets here
                // without the signal thread having stopped the relay; join would then never
                // return.
                relay.stop();
                thread.join();
            }
        } relayStop{relay, relayThread};
        // Written last, when routes, guards and the relay's thread are in place, because a client
        // may connect as soon as the file appears.
        writeEnvFile(context, relayPort);
        std::cerr << "morvane-backend: listening on " << context.baseUrl << ", relay on port " << relayPort
                  << (options.test ? " (test mode)" : "") << '\n';
        // Blocks until the signal thread calls api.stop().
        api.run();
    } catch (const std::exception &error) {
        // Reached after the guards have run and the servers and pools are gone, so no thread of
        // main's is left at this point.
        std::cerr << "morvane-backend: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
