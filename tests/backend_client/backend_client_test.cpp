/*
 * Drives BackendClient against a scripted HTTP server on the loopback interface and checks what
 * callers see when an answer is missing, late, redirected or refused. Slots ending in _data fill a
 * table, and the slot of the same name runs once per row. Where time matters the client gets a
 * FakeClock, so a deadline passes only when the test advances it, while the QTRY macros keep the
 * event loop turning for the real socket traffic. The executable has a second role: started with
 * --exit-with-request it becomes the child program whose shutdown
 * processWideClient_endsItsRequestsWithTheApplication observes.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "backend_client/storage_client.h"
#include "support/scripted_http_server.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "utils/app_exception.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include <cstdio>
#include <functional>

using Call = std::function<QCoro::Task<>(BackendClient &, int timeoutMs)>;
// Column values travel as QVariant, so the type has to be registered. The macro specialises a Qt
// template and therefore stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Call)

namespace {

// The sign-in answer shared by the tests that need a session.
// signOut_localFirst_serverRefusalsCountAsDone repeats the access token literally when it checks
// the Authorization header, so the two have to change together.
const QByteArray kSessionJson = R"({"access_token":"a.eyJzdWIiOiJ1MSJ9.s","refresh_token":"r1","token_type":"bearer",)"
                                R"("expires_in":3600,"user":{"id":"u1","email":"u1@example.test"}})";

// The options keep only the address of the clock, so the clock must outlive the client. The tests
// declare it before the client, and locals are destroyed in reverse order.
AuthOptions withClock(FakeClock &clock)
{
    AuthOptions options;
    options.clock = &clock;
    options.autoRefresh = false;
    return options;
}

// The child program of processWideClient_endsItsRequestsWithTheApplication: a request of the
// process-wide client still unanswered when the application ends.
QCoro::Task<> requestUntilTheEnd(QUrl url)
{
    AuthOptions options;
    options.autoRefresh = false;
    co_await BackendClient::initialize(url, QStringLiteral("anon"), options);
    try {
        // 600000 ms is ten minutes, far beyond the 20 seconds the parent waits, so a time-out
        // cannot be what ends this request.
        co_await BackendClient::instance().rpc(QStringLiteral("fn")).timeout(600000).execute();
        std::printf("answered\n");
    } catch (const NetworkException &error) {
        // The parent compares this line word for word, so its prefix is part of the test.
        std::printf("caller ended: %s\n", qPrintable(errorText(error)));
    }
    // Text written to a pipe is normally held back in a buffer; the flush hands the line to the
    // parent at once instead of relying on the exit to do so.
    std::fflush(stdout);
}

// Runs the child role, with the server's address in argv[2]. The loop ends while the request is
// still waiting, and leaving this function then destroys the notifier and the application. The
// pending caller has to be told during that teardown, and the parent learns of it through the
// output and the exit code.
int exitWithRequestInFlight(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Nobody awaits the task. A QCoro task starts at once and its frame lives on without the
    // returned object, and the address is a by-value parameter, so the frame keeps its own copy
    // after this temporary is gone.
    requestUntilTheEnd(QUrl(QString::fromUtf8(argv[2])));
    // The parent writes a line once the server holds the request.
    QSocketNotifier input(0, QSocketNotifier::Read);
    // Readiness of the input is enough to quit; what the parent wrote is not read.
    QObject::connect(&input, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    return application.exec();
}

} // namespace

// The client against a scripted server: what the local backend cannot be made to do.
class BackendClientTest : public QObject
{
    Q_OBJECT

private slots:
    // Every row wraps one kind of request in a coroutine that takes the time-out, so the test
    // bodies need not know which interface they drive. everyCall_failsWhenItsClientGoesAway uses
    // the same table. A new row also needs its path scripted in both test bodies: otherwise the
    // server answers 404 and the wait for a silent connection fails.
    void everyCall_timesOutOnItsOwnDeadline_data()
    {
        QTest::addColumn<Call>("call");
        // The lambdas capture nothing. A coroutine's captures stay in the closure object, not in
        // its frame, so a capturing row would depend on how long the Call lives.
        QTest::newRow("table read") << Call([](BackendClient &c, int ms) -> QCoro::Task<> {
            co_await c.from(QStringLiteral("customers")).select().timeout(ms).rows();
        });
        QTest::newRow("remote procedure") << Call([](BackendClient &c, int ms) -> QCoro::Task<> {
            co_await c.rpc(QStringLiteral("fn")).timeout(ms).execute();
        });
        QTest::newRow("password sign-in") << Call([](BackendClient &c, int ms) -> QCoro::Task<> {
            RequestOptions options;
            options.timeoutMs = ms;
            co_await c.signInWithPassword(QStringLiteral("a@b.test"), QStringLiteral("pw"), options);
        });
        QTest::newRow("edge function") << Call([](BackendClient &c, int ms) -> QCoro::Task<> {
            FunctionOptions options;
            options.timeoutMs = ms;
            co_await c.functions().invoke(QStringLiteral("fn"), QJsonObject(), {}, options);
        });
        QTest::newRow("storage download") << Call([](BackendClient &c, int ms) -> QCoro::Task<> {
            RequestOptions options;
            options.timeoutMs = ms;
            co_await c.storage().from(QStringLiteral("docs")).download(QStringLiteral("a/b.pdf"), options);
        });
    }

    // Brackets the deadline from both sides: at 14999 ms the caller must still be suspended, and
    // at 14999 + 1 = 15000 ms it must be released. The error then has timedOut() set and status 0,
    // because no HTTP answer ever arrived.
    void everyCall_timesOutOnItsOwnDeadline()
    {
        QFETCH(Call, call);
        ScriptedHttpServer server;
        // All five paths are scripted in every row although a row reaches just one. The last
        // argument makes the reply silent: the request is read, the connection stays open and
        // nothing is sent.
        for (const char *path : {"/rest/v1/customers", "/rest/v1/rpc/fn", "/auth/v1/token", "/functions/v1/fn",
                                 "/storage/v1/object/docs/a/b.pdf"})
            server.script(path, {200, "[]", {}, true});
        FakeClock clock;
        BackendClient client(server.url(), QStringLiteral("anon"), withClock(clock));

        bool finished = false;
        std::exception_ptr failure;
        // The coroutine uses its captures after it has been suspended, so the closure must be a
        // named local that outlives it, not a temporary. Exceptions are stored because nobody
        // awaits the task that would carry them.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await call(client, 15000);
            } catch (...) {
                failure = std::current_exception();
            }
            finished = true;
        };
        run();
        // The clock moves only once the server holds the whole request, so that what runs out is
        // the time of a request in flight and not of one still to be sent.
        QTRY_COMPARE(server.openSilentConnections(), 1);
        clock.advance(std::chrono::milliseconds(14999));
        // Gives a time-out that fired too early the chance to resume the caller. Without this pass
        // the next check could succeed merely because no event had been handled yet.
        QCoreApplication::processEvents();
        QVERIFY2(!finished, "gave up before its own time-out");
        clock.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(finished);
        // Rethrowing lets the typed handler look at the error. An exception of another type is not
        // caught here and leaves the slot, so it cannot pass for the expected one.
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkException &error) {
            QVERIFY(error.timedOut());
            QCOMPARE(error.status(), 0);
            QCOMPARE(errorText(error), QStringLiteral("Il server non ha risposto in tempo. Riprova."));
        }
    }

    // A client deleted with its request in flight (a page's own client closing with it): the
    // caller is told, rather than waiting for ever.
    void everyCall_failsWhenItsClientGoesAway_data() { everyCall_timesOutOnItsOwnDeadline_data(); }

    // Begins like the time-out test but destroys the client instead of moving the clock. As the
    // clock stands still, the deadline cannot be what ends the call, and timedOut() must be false.
    // The caller has to be resumed later from the event loop: code resumed inside the destructor
    // could reach a client that is already half destroyed.
    void everyCall_failsWhenItsClientGoesAway()
    {
        QFETCH(Call, call);
        ScriptedHttpServer server;
        for (const char *path : {"/rest/v1/customers", "/rest/v1/rpc/fn", "/auth/v1/token", "/functions/v1/fn",
                                 "/storage/v1/object/docs/a/b.pdf"})
            server.script(path, {200, "[]", {}, true});
        FakeClock clock;
        // Held by pointer so that it can be destroyed in the middle of a request. The call keeps a
        // reference to it, which is why the rows touch the client no more after their co_await.
        auto client = std::make_unique<BackendClient>(server.url(), QStringLiteral("anon"), withClock(clock));

        bool finished = false;
        std::exception_ptr failure;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await call(*client, 15000);
            } catch (...) {
                failure = std::current_exception();
            }
            finished = true;
        };
        run();
        QTRY_COMPARE(server.openSilentConnections(), 1);
        // The test runs no event loop between the reset and the check, so finished could be true
        // there only if the destructor itself had resumed the caller.
        client.reset();
        QVERIFY2(!finished, "resumed inside the client's destructor");
        QTRY_VERIFY(finished);
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkException &error) {
            QVERIFY(!error.timedOut());
            QCOMPARE(errorText(error), QStringLiteral("Impossibile raggiungere il server. Controlla la connessione."));
        }
    }

    // The process-wide client goes with the application, after its loop stopped: a caller still
    // waiting is told then, instead of staying suspended past the end of the program.
    void processWideClient_endsItsRequestsWithTheApplication()
    {
        // Starts this same executable in its child role, because the application running the tests
        // cannot be ended halfway. The silent reply guarantees that the child's request is still
        // open when it is told to quit.
        ScriptedHttpServer server;
        server.script("/rest/v1/rpc/fn", {200, "[]", {}, true});
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--exit-with-request"), server.url().toString()});
        QVERIFY(child.waitForStarted());
        // QTRY_COMPARE gives up after 5 seconds by default; a program that has yet to load and
        // connect gets 20.
        QTRY_COMPARE_WITH_TIMEOUT(server.openSilentConnections(), 1, 20000);
        child.write("quit\n");
        // Polling the state keeps this process's event loop turning, and the scripted server lives
        // on that loop. A blocking wait would freeze the server while the child ends.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
        // A crash during the child's teardown would show up here and not in the output, which is
        // flushed before.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The whole output must be this one line, so a child that printed "answered" fails as
        // well.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
                 QStringLiteral("caller ended: Impossibile raggiungere il server. Controlla la connessione."));
    }

    // Lets the sign-in run out of time and then sends a valid session on whatever connection is
    // left. The result of answerSilent is not checked, since the client may already have closed
    // the connection; either way no session and no event may appear.
    void lateAnswerAfterTimeout_changesNothing()
    {
        ScriptedHttpServer server;
        server.script("/auth/v1/token", {200, {}, {}, true});
        FakeClock clock;
        BackendClient client(server.url(), QStringLiteral("anon"), withClock(clock));
        int events = 0;
        // Connected before the sign-in starts, so the final count covers the time-out as well as
        // the late answer.
        connect(&client, &BackendClient::authStateChanged, this, [&events] { ++events; });

        RequestOptions options;
        options.timeoutMs = 1000;
        // The task starts on this call. Keeping it in a variable lets the clock be moved before
        // the outcome is awaited.
        auto signIn = client.signInWithPassword(QStringLiteral("a@b.test"), QStringLiteral("pw"), options);
        QTRY_COMPARE(server.openSilentConnections(), 1);
        clock.advance(std::chrono::milliseconds(1000));
        QVERIFY_THROWS_EXCEPTION(NetworkException, awaitTask(std::move(signIn), 5000));

        // The session the server sends now must not sign anyone in.
        server.answerSilent({200, kSessionJson, {}, false});
        QTRY_COMPARE(server.openSilentConnections(), 0);
        // Lets the client handle whatever has arrived before its state is examined.
        QCoreApplication::processEvents();
        QVERIFY(!client.currentSession());
        QCOMPARE(events, 0);
    }

    // Both rows meet the same 302. When it is followed the caller sees the target's 200; when it
    // is not, the 302 itself comes back as an ordinary response and not as an exception.
    void redirects_followedOnlyWhereAsked_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("status");
        QTest::newRow("followed") << true << 200;
        QTest::newRow("not followed") << false << 302;
    }

    void redirects_followedOnlyWhereAsked()
    {
        QFETCH(bool, follow);
        QFETCH(int, status);
        ScriptedHttpServer server;
        // The target has the scheme, host and port of the first request, so the rule about other
        // origins, tested further down, plays no part here.
        server.script("/functions/v1/moved", {302, {}, {{"Location", server.url().toString().toUtf8() + "/elsewhere"}}});
        server.script("/elsewhere", {200, R"({"ok":true})"});
        BackendClient client(server.url(), QStringLiteral("anon"));

        FunctionOptions options;
        options.method = "GET";
        options.followRedirects = follow;
        const FunctionResponse response =
            awaitTask(client.functions().invoke(QStringLiteral("moved"), QJsonValue(QJsonValue::Undefined), {}, options));
        QCOMPARE(response.status, status);
        // The status alone would not tell whether the target was contacted, so the server's log of
        // requests is searched too.
        bool reachedTarget = false;
        for (const ScriptedHttpServer::Received &request : server.received())
            reachedTarget = reachedTarget || request.path() == "/elsewhere";
        QCOMPARE(reachedTarget, follow);
    }

    void redirects_neverCarryCredentialsToAnotherOrigin_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("same origin: followed, with the key") << true;
        QTest::newRow("another port: not followed") << false;
    }

    // followRedirects is left at its default here, so the same-origin row also shows that the
    // client follows a redirect unless told otherwise.
    void redirects_neverCarryCredentialsToAnotherOrigin()
    {
        QFETCH(bool, sameOrigin);
        ScriptedHttpServer server;
        ScriptedHttpServer other;
        // In the same-origin row this is the first server itself, and the other one gets no script
        // and no traffic.
        ScriptedHttpServer &target = sameOrigin ? server : other;
        server.script("/functions/v1/moved", {302, {}, {{"Location", target.url().toString().toUtf8() + "/elsewhere"}}});
        target.script("/elsewhere", {200, R"({"ok":true})"});
        BackendClient client(server.url(), QStringLiteral("anon"));

        FunctionOptions options;
        options.method = "GET";
        const FunctionResponse response =
            awaitTask(client.functions().invoke(QStringLiteral("moved"), QJsonValue(QJsonValue::Undefined), {}, options));
        QCOMPARE(response.status, sameOrigin ? 200 : 302);
        // Both headers have to be on the redirected request. The path is compared as well because
        // in the same-origin row the log also holds the first request, which carries credentials
        // of its own.
        bool keySent = false;
        for (const ScriptedHttpServer::Received &request : target.received())
            keySent = keySent || (request.path() == "/elsewhere" && request.headers.contains("apikey") && request.headers.contains("authorization"));
        QCOMPARE(keySent, sameOrigin);
        // Leaving out the credentials would not be enough: the other origin must not receive any
        // request.
        if (!sameOrigin)
            QVERIFY(other.received().isEmpty());
    }

    // The refusals 401, 403 and 404 are treated like the 204, and only the 500 is thrown. What
    // happens locally must be the same in all five rows, the throwing one included.
    void signOut_localFirst_serverRefusalsCountAsDone_data()
    {
        QTest::addColumn<int>("serverStatus");
        QTest::addColumn<bool>("throws");
        QTest::newRow("revoked") << 204 << false;
        QTest::newRow("401 already gone") << 401 << false;
        QTest::newRow("403 forbidden") << 403 << false;
        QTest::newRow("404 session unknown") << 404 << false;
        QTest::newRow("500 server failure") << 500 << true;
    }

    // The order of events is the point: the signal handler records the state at the moment of the
    // event, when the session must be gone and the logout request not yet sent. The checks after
    // the if run for the throwing row too, so a failing server must not bring the session back.
    void signOut_localFirst_serverRefusalsCountAsDone()
    {
        QFETCH(int, serverStatus);
        QFETCH(bool, throws);
        ScriptedHttpServer server;
        server.script("/auth/v1/token", {200, kSessionJson});
        // HTTP allows no body with a 204, so that row sends none.
        server.script("/auth/v1/logout", {serverStatus, serverStatus == 204 ? QByteArray() : R"({"msg":"no"})"});
        BackendClient client(server.url(), QStringLiteral("anon"));
        awaitTask(client.signInWithPassword(QStringLiteral("u1@example.test"), QStringLiteral("pw")));

        QList<AuthChangeEvent> events;
        bool sessionGoneAtEvent = false;
        // Stays at -1 if the handler never runs, which cannot be mistaken for a count of requests.
        int requestsAtEvent = -1;
        // Connected after the sign-in has finished, so the list holds only what signing out emits.
        connect(&client, &BackendClient::authStateChanged, this, [&](AuthChangeEvent event, std::optional<Session> s) {
            events.append(event);
            sessionGoneAtEvent = !s && !client.currentSession();
            requestsAtEvent = int(server.received().size());
        });

        if (throws) {
            try {
                awaitTask(client.signOut());
                QFAIL("a server failure other than 401/403/404 must reach the caller");
            } catch (const AuthException &error) {
                QCOMPARE(error.status(), serverStatus);
            }
        } else {
            awaitTask(client.signOut());
        }
        QCOMPARE(events, QList<AuthChangeEvent>{AuthChangeEvent::signedOut});
        QVERIFY(sessionGoneAtEvent);
        QCOMPARE(requestsAtEvent, 1); // only the sign-in: the event came before the server call
        QCOMPARE(server.received().size(), 2);
        // The logout needs the token of a session that currentSession() no longer returns, so the
        // client must have kept it for this call.
        QCOMPARE(server.received().last().headers.value("authorization"), QByteArray("Bearer a.eyJzdWIiOiJ1MSJ9.s"));
        QVERIFY(!client.currentSession());
    }

    // Read as pieces between slashes, every path here has a piece that is empty, "." or "..".
    // "/etc/passwd" gives "", "etc" and "passwd", so it fails on its first piece, and the empty
    // path is a single empty piece.
    void storagePaths_outsideTheFolder_areRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent piece") << "company/../other/file.pdf";
        QTest::newRow("only parent") << "..";
        QTest::newRow("dot piece") << "company/./file.pdf";
        QTest::newRow("empty piece") << "company//file.pdf";
        QTest::newRow("leading slash") << "/etc/passwd";
        QTest::newRow("empty") << "";
    }

    // Download, upload and remove must share the same refusal. The list for remove starts with a
    // good path, so one bad entry has to refuse the whole list, and the empty request log shows
    // that the check comes before any sending.
    void storagePaths_outsideTheFolder_areRefusedBeforeSending()
    {
        QFETCH(QString, path);
        ScriptedHttpServer server;
        BackendClient client(server.url(), QStringLiteral("anon"));
        const StorageBucket bucket = client.storage().from(QStringLiteral("docs"));
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitTask(bucket.download(path)));
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitTask(bucket.upload(path, "x")));
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitTask(bucket.remove({QStringLiteral("ok.pdf"), path})));
        QCOMPARE(server.received().size(), 0);
    }

    // The HTTP status and the four fields of the body must stay separately readable, while what()
    // joins them in a fixed order. That text is compared whole, so any change to its layout fails
    // here.
    void serverErrors_keepTheirFields_forTheLog()
    {
        ScriptedHttpServer server;
        server.script("/rest/v1/rpc/fn",
                      {400, R"({"code":"22023","message":"Valore non valido","details":"riga 3","hint":"controlla"})"});
        BackendClient client(server.url(), QStringLiteral("anon"));
        try {
            awaitTask(client.rpc(QStringLiteral("fn")).execute());
            QFAIL("no error");
        } catch (const PostgrestException &error) {
            QCOMPARE(error.status(), 400);
            QCOMPARE(error.code(), QStringLiteral("22023"));
            QCOMPARE(error.message(), QStringLiteral("Valore non valido"));
            QCOMPARE(error.details(), QStringLiteral("riga 3"));
            QCOMPARE(error.hint(), QStringLiteral("controlla"));
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("PostgrestException(message: Valore non valido, statusCode: 400, "
                                                                     "code: 22023, details: riga 3, hint: controlla)"));
        }
    }

    // What a page shows after its prefix is a sentence, never the client's description.
    void serverErrors_readAsASentence_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The server's reason has no full stop, so one is added; the next row's reason brings its
        // own and must not get a second.
        QTest::newRow("refusal with the server's reason") << QByteArray("/rest/v1/rpc/fn") << 400
                                                          << QByteArray(R"({"code":"22023","message":"Valore non valido"})")
                                                          << "Il server ha rifiutato la richiesta: Valore non valido.";
        QTest::newRow("reason already ends a sentence") << QByteArray("/rest/v1/rpc/fn") << 403
                                                        << QByteArray(R"({"code":"42501","message":"Accesso negato."})")
                                                        << "Il server ha rifiutato la richiesta: Accesso negato.";
        // With an empty body there is nothing to quote, and the sentence ends before the colon.
        QTest::newRow("refusal without a reason") << QByteArray("/rest/v1/rpc/fn") << 404 << QByteArray()
                                                  << "Il server ha rifiutato la richiesta.";
        // For a failure of the server itself the body is not quoted, so none of this HTML may
        // reach the page.
        QTest::newRow("server failing inside") << QByteArray("/rest/v1/rpc/fn") << 502
                                               << QByteArray("<html>Bad Gateway</html>")
                                               << QString::fromUtf8("Il server ha avuto un problema interno. Riprova più tardi.");
        // Sign-in errors use other field names, error_code and msg. A known code is replaced by a
        // text in the user's language instead of passing on the server's English one.
        QTest::newRow("sign-in refused") << QByteArray("/auth/v1/token") << 400
                                         << QByteArray(R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})")
                                         << "Il server ha rifiutato la richiesta: Email o password non corretti.";
    }

    // The path also selects the call: anything under /auth is reached by signing in, the rest
    // through rpc("fn"). A new row therefore has to use a path that one of these two calls
    // requests.
    void serverErrors_readAsASentence()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        ScriptedHttpServer server;
        server.script(path, {status, body});
        BackendClient client(server.url(), QStringLiteral("anon"));
        try {
            if (path.startsWith("/auth"))
                awaitTask(client.signInWithPassword(QStringLiteral("a@b.test"), QStringLiteral("pw")));
            else
                awaitTask(client.rpc(QStringLiteral("fn")).execute());
            QFAIL("no error");
        } catch (const BackendException &error) {
            QCOMPARE(errorText(error), expected);
        }
    }

    void unreachableServer_readsAsASentence()
    {
        QUrl closed;
        {
            // Leaving the inner scope closes the listening socket. The address stays well formed
            // but nobody listens on it any more, so the connection fails without waiting for a
            // time-out.
            ScriptedHttpServer gone;
            closed = gone.url();
        }
        BackendClient client(closed, QStringLiteral("anon"));
        try {
            awaitTask(client.rpc(QStringLiteral("fn")).execute());
            QFAIL("no error");
        } catch (const NetworkException &error) {
            QVERIFY(!error.timedOut());
            QCOMPARE(errorText(error), QStringLiteral("Impossibile raggiungere il server. Controlla la connessione."));
        }
    }
};

int main(int argc, char **argv)
{
    // Decided before any application object exists, because exitWithRequestInFlight makes its own
    // and a process may have only one. The count of 3 is the program, the flag and the address.
    if (argc == 3 && qstrcmp(argv[1], "--exit-with-request") == 0)
        return exitWithRequestInFlight(argc, argv);
    QCoreApplication application(argc, argv);
    BackendClientTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "backend_client_test.moc"
