/*
 * Runs the client library against a live local backend, from sign-in and refresh through paged
 * reads, filters, writes and procedures to functions and storage. initTestCase creates two tables,
 * a procedure that fails on purpose, one user and a signed-in client, which many tests share. SQL
 * sent through m_backend prepares and checks the data without going through the client under test.
 * The paging tests put a PagingGateway between client and backend to count reads, change rows
 * between them or fail one. Tests that end sessions or change a password create a user of their
 * own, because m_user has to stay able to sign in.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "backend_client/read_paged.h"
#include "backend_client/read_paged_each.h"
#include "backend_client/read_paged_lanes.h"
#include "backend_client/storage_client.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>

// Test data columns pass their values through Qt's meta-type system, and
// signOutScope_endsItsSessionsOnly_data has a column of this enumeration.
Q_DECLARE_METATYPE(SignOutScope)

namespace {

// Collects the labels into a set, so a comparison ignores the order of the rows, which the filter
// tests do not ask for.
QSet<QString> rowLabels(const QList<QJsonObject> &rows)
{
    QSet<QString> labels;
    for (const QJsonObject &row : rows)
        labels.insert(row.value(QLatin1String("label")).toString());
    return labels;
}

// Texts that would change a PostgREST query if they were not quoted and escaped.
const QStringList kTrickyLabels = {
    QStringLiteral("a,b"),          QStringLiteral("(x)"),       QStringLiteral("say \"hi\""),
    QStringLiteral("back\\slash"),  QStringLiteral("x),label.eq.plain"), QStringLiteral("plus+sign"),
    QStringLiteral("amp&label=plain"), QStringLiteral("hash#tag"), QStringLiteral("dot.colon:"),
    QStringLiteral("  blanks  "),   QStringLiteral("perché"),    QStringLiteral("plain"),
    QStringLiteral("a"),            QStringLiteral("b"),         QStringLiteral("x"),
};

// Counts the reads of one table and runs `beforeRead` as each arrives, before the backend sees
// it: what the hook changes lands between two pages of a paged read. `failRead` answers that
// read (counted from 1) with a PostgREST error instead.
class PagingGateway final : public ForwardingGateway
{
public:
    // The prefix ends with the question mark, so a table whose name merely begins with this one is
    // not counted, and neither is a request without a query.
    PagingGateway(QUrl backend, QString table)
        : ForwardingGateway(std::move(backend))
        , m_prefix("/rest/v1/" + table.toUtf8() + "?")
    {}

    int reads = 0;
    QList<QByteArray> targets; // each read's, in the order they came
    std::function<void(int read)> beforeRead;
    // Reads are counted from 1, so the initial 0 matches none of them and every read is passed on.
    int failRead = 0;

protected:
    // Returning no answer lets the request go on to the backend. The read is counted and noted
    // first, then the hook runs, then the failure is decided, so the hook also runs for a read
    // that is about to fail. Requests for other tables and writes, sign-in among them, pass
    // uncounted.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if ((method != "GET" && method != "HEAD") || !target.startsWith(m_prefix))
            return std::nullopt;
        ++reads;
        targets.append(target);
        if (beforeRead)
            beforeRead(reads);
        if (reads != failRead)
            return std::nullopt;
        Answer answer;
        answer.status = 400;
        answer.contentType = "application/json";
        answer.body = R"({"code":"42703","message":"column does not exist","details":null,"hint":null})";
        return answer;
    }

private:
    QByteArray m_prefix;
};

// "at desc nulls last, id" as the client's order.
PostgrestBuilder ordered(PostgrestBuilder query, const QString &order)
{
    // Turns each comma-separated term into one order() call. For "at desc nulls last, id" the
    // first term gives at, descending, nulls last; the second has a single word, and value()
    // returns an empty string past the end of the list, so id is ascending. The same text also
    // goes into the SQL of the tests, so both sides sort by one description.
    for (const QString &term : order.split(QLatin1Char(','))) {
        const QStringList words = term.simplified().split(QLatin1Char(' '));
        const Order direction = words.value(1) == QLatin1String("desc") ? Order::Descending : Order::Ascending;
        std::optional<Nulls> nulls;
        // Without the word "nulls" the placement stays unset and the default applies, which in
        // PostgreSQL is nulls last when ascending and nulls first when descending.
        if (words.value(2) == QLatin1String("nulls"))
            nulls = words.value(3) == QLatin1String("first") ? Nulls::First : Nulls::Last;
        query = query.order(words.value(0), direction, nulls);
    }
    return query;
}

} // namespace

// The client against the local backend: authentication, queries, procedures, functions.
class BackendClientBackendTest : public QObject
{
    Q_OBJECT

private slots:
    // The work is done in prepare() so that any exception from it becomes a test failure with its
    // text; a failure here makes Qt Test skip the tests.
    void initTestCase()
    {
        try {
            prepare();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Runs even when the preparation failed. Without a backend there is nothing to drop, and "if
    // exists" covers a preparation that stopped half way.
    void cleanupTestCase()
    {
        if (!m_backend)
            return;
        m_backend->sql(QStringLiteral("drop table if exists public.%1, public.%2").arg(m_rowsTable, m_labelsTable));
        m_backend->sql(QStringLiteral("drop function if exists public.%1(text)").arg(m_failingFunction));
    }

private:
    // An ordinary private method, not a slot, so Qt Test does not run it as a test. The order
    // matters: tables and procedure come before the rights granted on them, and the user exists
    // before the shared client signs in.
    void prepare()
    {
        m_backend = std::make_unique<TestBackend>();
        // PostgreSQL folds unquoted names to lower case, while the client asks for the table by
        // the exact text. Lowering the names here makes the SQL and the REST requests mean the
        // same table.
        m_rowsTable = TestBackend::uniqueName(QStringLiteral("client_rows")).toLower();
        m_labelsTable = TestBackend::uniqueName(QStringLiteral("client_labels")).toLower();
        m_failingFunction = TestBackend::uniqueName(QStringLiteral("client_fail")).toLower();
        m_backend->sql(QStringLiteral("create table public.%1 (n int primary key, label text)").arg(m_rowsTable));
        // n runs from 1 to 10000 without gaps, so a filter fixes the number of matching rows: n <=
        // 2345 gives 2345 of them. Tests that compare counts depend on this table never being
        // written to.
        m_backend->sql(QStringLiteral("insert into public.%1 select g, 'row ' || g from generate_series(1, 10000) g")
                           .arg(m_rowsTable));
        m_backend->sql(QStringLiteral("create table public.%1 (id serial primary key, label text unique not null,"
                                      " note text)").arg(m_labelsTable));
        // The label goes in as a parameter, so its quotes, commas and backslashes are stored
        // exactly and need no escaping in the SQL.
        for (const QString &label : kTrickyLabels)
            m_backend->sql(QStringLiteral("insert into public.%1 (label) values ($1)").arg(m_labelsTable), {label});
        // The procedure always raises, with its own code, message, detail and hint, so that
        // rpcErrors_surfaceCodeAndMessage can follow each of the four to the client. The argument
        // ends up in the message: "prova" gives "Motivo: prova".
        m_backend->sql(QStringLiteral("create function public.%1(p_reason text) returns int language plpgsql as $$"
                                      " begin raise exception using errcode = '22023', message = 'Motivo: ' || p_reason,"
                                      " detail = 'dettaglio', hint = 'suggerimento'; end $$").arg(m_failingFunction));
        for (const QString &table : {m_rowsTable, m_labelsTable})
            m_backend->sql(QStringLiteral("grant select, insert, update, delete on public.%1 to authenticated").arg(table));
        // A serial column draws its value from a sequence named after the table and the column.
        // Inserting as a signed-in user needs this right besides the one on the table, or
        // writes_giveBackTheRowsTheyTouched would fail.
        m_backend->sql(QStringLiteral("grant usage on sequence public.%1_id_seq to authenticated").arg(m_labelsTable));
        m_backend->sql(QStringLiteral("grant execute on function public.%1(text) to authenticated").arg(m_failingFunction));

        // This user is also signed in by other clients in the tests, each with a session of its
        // own, so the email and password must stay valid to the end of the run.
        m_user = m_backend->createUser();
        m_client = m_backend->newClient();
        m_backend->signIn(*m_client, m_user.email, m_user.password);
    }

private slots:
    // Follows one session through sign-in, refresh and sign-out, and checks the signals, the
    // client's state at each signal and the effect on the server.
    void signInRefreshSignOut_emitInOrder()
    {
        const TestUser user = m_backend->createUser();
        auto client = m_backend->newClient();
        QList<AuthChangeEvent> events;
        QList<bool> withSession;
        connect(client.get(), &BackendClient::authStateChanged, this,
                [&](AuthChangeEvent event, std::optional<Session> session) {
                    events.append(event);
                    // Records whether the signal brings a session and the client already holds one
                    // at that moment. A client that signalled before updating its state would give
                    // false for the sign-in here.
                    withSession.append(session.has_value() && client->currentSession().has_value());
                });

        const Session first = m_backend->signIn(*client, user.email, user.password);
        QCOMPARE(first.user.id, user.id);
        const Session refreshed = awaitTask(client->refreshSession());
        // A refresh replaces both tokens but continues the same session, so the session id taken
        // from the first sign-in has to survive it.
        QVERIFY(refreshed.accessToken != first.accessToken);
        QVERIFY(refreshed.refreshToken != first.refreshToken);
        QVERIFY(!first.sessionId().isEmpty());
        QCOMPARE(refreshed.sessionId(), first.sessionId());
        awaitTask(client->signOut());

        QCOMPARE(events, (QList<AuthChangeEvent>{AuthChangeEvent::signedIn, AuthChangeEvent::tokenRefreshed,
                                                 AuthChangeEvent::signedOut}));
        QCOMPARE(withSession, (QList<bool>{true, true, false}));
        QVERIFY(!client->currentSession());

        // The sign-out reached the server: the last refresh token no longer works there.
        HttpRequest reuse;
        // The request is written out by hand because the client has dropped its session by now.
        // Only a 4xx counts: a 5xx would mean that the server failed, not that it refused the
        // token.
        reuse.method = "POST";
        reuse.url = client->endpoint(QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
        reuse.body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshed.refreshToken}}).toJson();
        reuse.headers.emplaceBack("Content-Type", "application/json");
        const HttpResponse answer = awaitTask(client->send(reuse));
        QVERIFY2(answer.status >= 400 && answer.status < 500, answer.body.constData());
    }

    // Each scope says which of two sign-ins of the same user survive: local ends the one that
    // asks, global both, and others every one except the one that asks.
    void signOutScope_endsItsSessionsOnly_data()
    {
        QTest::addColumn<SignOutScope>("scope");
        QTest::addColumn<bool>("thisDeviceKept");
        QTest::addColumn<bool>("otherDeviceKept");
        QTest::newRow("local") << SignOutScope::local << false << true;
        QTest::newRow("global") << SignOutScope::global << false << false;
        QTest::newRow("others") << SignOutScope::others << true << false;
    }

    // Signs one user in on two clients, signs out from the first, and then checks the first
    // client's own state and both sessions on the server.
    void signOutScope_endsItsSessionsOnly()
    {
        QFETCH(SignOutScope, scope);
        QFETCH(bool, thisDeviceKept);
        QFETCH(bool, otherDeviceKept);
        const TestUser user = m_backend->createUser();
        auto client = m_backend->newClient();
        auto otherDevice = m_backend->newClient();
        const Session mine = m_backend->signIn(*client, user.email, user.password);
        const Session other = m_backend->signIn(*otherDevice, user.email, user.password);
        QList<QString> announced; // access tokens of the sessions announced before being dropped
        // The signal has to come while the session is still there, so that a listener can use it
        // for a last request. The check inside runs at the moment of the signal.
        connect(client.get(), &BackendClient::aboutToSignOut, this, [&](const Session &session) {
            announced.append(session.accessToken);
            QVERIFY(client->currentSession().has_value());
        });

        awaitTask(client->signOut(scope));

        QCOMPARE(client->currentSession().has_value(), thisDeviceKept);
        // With the scope others this client keeps its session, so nothing may be announced; in the
        // other two cases its own token is announced exactly once.
        QCOMPARE(announced, thisDeviceKept ? QList<QString>() : QList<QString>{mine.accessToken});
        // Tries a session's refresh token directly on the server, since a client's local state
        // cannot tell whether the server has ended the session. Each token is tried once, because
        // a refresh hands out a new one in its place.
        auto refreshWorks = [&](const Session &session) {
            HttpRequest reuse;
            reuse.method = "POST";
            reuse.url = client->endpoint(QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
            reuse.body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), session.refreshToken}}).toJson();
            reuse.headers.emplaceBack("Content-Type", "application/json");
            return awaitTask(client->send(reuse)).status == 200;
        };
        QCOMPARE(refreshWorks(mine), thisDeviceKept);
        QCOMPARE(refreshWorks(other), otherDeviceKept);
    }

    void automaticRefresh_runsBeforeExpiry()
    {
        // The options hold a plain pointer to the clock. Declared before the client, it is
        // destroyed after it, so the client never points at a dead clock.
        FakeClock clock(QDateTime::currentDateTimeUtc());
        AuthOptions options;
        options.clock = &clock;
        auto client = m_backend->newClient(options);
        QList<AuthChangeEvent> events;
        connect(client.get(), &BackendClient::authStateChanged, this,
                [&events](AuthChangeEvent event, const std::optional<Session> &) { events.append(event); });
        const Session first = m_backend->signIn(*client, m_user.email, m_user.password);
        QVERIFY(first.expiresIn > BackendClient::kRefreshMarginSecs);

        // Stops one second short of the refresh moment. If a session lasted 3600 seconds and the
        // margin were 60, the clock would move by 3539 seconds and nothing may happen, and the one
        // further second below would reach 3540 and start the refresh.
        clock.advance(std::chrono::seconds(first.expiresIn - BackendClient::kRefreshMarginSecs - 1));
        QCoreApplication::processEvents();
        QCOMPARE(events, QList<AuthChangeEvent>{AuthChangeEvent::signedIn});

        clock.advance(std::chrono::seconds(1));
        // The refresh is a real request to the backend, so its signal comes some time after the
        // clock moves. QTRY_COMPARE keeps the event loop running until the list matches or its
        // time is up.
        QTRY_COMPARE(events, (QList<AuthChangeEvent>{AuthChangeEvent::signedIn, AuthChangeEvent::tokenRefreshed}));
        QVERIFY(client->currentSession()->accessToken != first.accessToken);
        QVERIFY(client->currentSession()->expiresAt > first.expiresAt);
    }

    void signOutDuringRefresh_staysSignedOut()
    {
        // A user of its own: a sign-out ends every session of its user, the shared client's too.
        const TestUser user = m_backend->createUser();
        auto client = m_backend->newClient();
        m_backend->signIn(*client, user.email, user.password);
        // The refresh is held as a task and awaited only after the sign-out has finished. Its
        // outcome then has to be an AuthException and not a new session, which would sign the user
        // in again behind the sign-out.
        auto refresh = client->refreshSession();
        awaitTask(client->signOut());
        QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(std::move(refresh)));
        QVERIFY(!client->currentSession());
    }

    // Goes the way of a user who forgot the password: ask for the mail, take the token from its
    // link, verify it, set a new password and sign in with that. The password changes, hence a
    // user made for this test.
    void recoveryLink_verifiesIntoPasswordRecovery()
    {
        const TestUser user = m_backend->createUser();
        auto client = m_backend->newClient();
        awaitTask(client->resetPasswordForEmail(user.email));
        // Mail of the local backend lands in a table, so the link can be read with SQL. The user
        // is new, so exactly one recovery mail must be there.
        const QList<QJsonObject> mails = m_backend->sql(
            QStringLiteral("select link from local.outbox where to_email = $1 and kind = 'recovery'"), {user.email});
        QCOMPARE(mails.size(), 1);
        const QString tokenHash = QUrlQuery(QUrl(mails.first().value(QLatin1String("link")).toString()))
                                      .queryItemValue(QStringLiteral("token_hash"));
        QVERIFY(!tokenHash.isEmpty());

        QList<AuthChangeEvent> events;
        connect(client.get(), &BackendClient::authStateChanged, this,
                [&events](AuthChangeEvent event, const std::optional<Session> &) { events.append(event); });
        const AuthResponse response = awaitTask(client->verifyOtp(tokenHash, OtpType::recovery));
        QCOMPARE(response.session->user.id, user.id);
        // Verifying with the recovery type signs the user in but is announced as passwordRecovery
        // alone, without a signedIn beside it.
        QCOMPARE(events, QList<AuthChangeEvent>{AuthChangeEvent::passwordRecovery});

        awaitTask(client->updateUser(UserAttributes{std::nullopt, QStringLiteral("Nuova-Password-1"), std::nullopt}));
        QCOMPARE(events.last(), AuthChangeEvent::userUpdated);
        // A second client proves that the server took the new password, since the first one is
        // signed in already.
        auto other = m_backend->newClient();
        QCOMPARE(m_backend->signIn(*other, user.email, QStringLiteral("Nuova-Password-1")).user.id, user.id);
    }

    // The backend answers at most 1000 rows a read, as a hosted project. A page shorter than the
    // one before ends the read; a full last page takes one more read, which finds nothing.
    void readPaged_readsEveryRowAndNoMore_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("reads");
        // The reads bring 1000, 1000 and 345 rows, and the short third page ends it. With exactly
        // 2000 rows the second page is still full, so a third read comes back empty.
        QTest::newRow("2,345 rows in pages of 1000") << 2345 << 1000 << 3;
        QTest::newRow("exactly 2000: one more read finds the end") << 2000 << 1000 << 3;
        QTest::newRow("499 in pages of 500: the count ends it") << 499 << 500 << 1;
        QTest::newRow("exactly 500 in pages of 500: the count ends it") << 500 << 500 << 1;
        QTest::newRow("1,001 in pages of 500") << 1001 << 500 << 3;
        QTest::newRow("none") << 0 << 1000 << 1;
        // The server cuts every page to 1000 rows, fewer than the 1500 asked for, so a page below
        // the requested size is no sign of the end. The reads bring 1000, 1000 and 345; with 3000
        // rows they bring three times 1000 and then nothing, which makes four.
        QTest::newRow("2,345 in pages of 1500, above the cap") << 2345 << 1500 << 3;
        QTest::newRow("exactly 3000 in pages of 1500, above the cap") << 3000 << 1500 << 4;
    }

    // The client talks to the gateway instead of the backend, so the number of reads can be
    // compared along with the rows. The filter on n sets how many rows match, and none do when the
    // limit is 0.
    void readPaged_readsEveryRowAndNoMore()
    {
        QFETCH(int, rows);
        QFETCH(int, pageSize);
        QFETCH(int, reads);
        PagingGateway gateway(m_backend->url(), m_rowsTable);
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, m_user.email, m_user.password, TestDevice::None);
        const QList<QJsonObject> result =
            awaitTask(readPaged(client.from(m_rowsTable)
                                    .select(QStringLiteral("n, label"))
                                    .lte(QStringLiteral("n"), rows)
                                    .order(QStringLiteral("n"), Order::Descending, Nulls::Last),
                                pageSize));
        QCOMPARE(gateway.reads, reads);
        QCOMPARE(result.size(), rows);
        // Descending from the limit, row i has to hold rows - i: for 2345 rows the first holds
        // 2345 and the last 1. A lost, repeated or misplaced row breaks this at its position.
        for (int i = 0; i < result.size(); ++i) {
            if (result[i].value(QLatin1String("n")).toInt() != rows - i)
                QFAIL(qPrintable(QStringLiteral("row %1 holds n=%2").arg(i).arg(result[i].value(QLatin1String("n")).toInt())));
        }
    }

    // Pages are read one after another while the one before is handed over: a failing page ends
    // the read with its error, and no page after it is handed over.
    void readPagedEach_laterPageFailsTheRead()
    {
        PagingGateway gateway(m_backend->url(), m_rowsTable);
        // The third read gets the gateway's error. Of the 2345 matching rows the first two pages
        // of 500 have been read by then.
        gateway.failRead = 3;
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, m_user.email, m_user.password, TestDevice::None);
        QList<int> handed;
        try {
            awaitTask(readPagedEach(client.from(m_rowsTable)
                                        .select(QStringLiteral("n"))
                                        .lte(QStringLiteral("n"), 2345)
                                        .order(QStringLiteral("n"), Order::Descending, Nulls::Last),
                                    500, [&](const QList<QJsonObject> &rows) { handed.append(int(rows.size())); }));
            QFAIL("the read must fail with the page's error");
        } catch (const PostgrestException &error) {
            QCOMPARE(error.code(), QStringLiteral("42703"));
        }
        // Both pages before the error were handed over, each once, and nothing was handed over for
        // the failed one.
        QCOMPARE(handed, (QList<int>{500, 500}));
    }

    // Each page starts after the last row of the one before, in the query's own order: rows
    // deleted and added between two pages, before or after that row, shift no other row, so
    // every row that was there all along is read once, in order. Ties, nulls on either side,
    // descending keys and texts that are grammar to PostgREST all go through the filters.
    void readPaged_changesBetweenPagesLoseAndRepeatNoRow_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("changeBeforeRead");
        QTest::newRow("time desc nulls last, then id") << "at desc nulls last, id" << 2;
        QTest::newRow("time asc nulls first, then id desc") << "at asc nulls first, id desc" << 2;
        QTest::newRow("text (nulls last), rank desc (nulls first), id") << "grp, rank desc, id" << 2;
        QTest::newRow("rank desc nulls last, text desc nulls first, id desc")
            << "rank desc nulls last, grp desc nulls first, id desc" << 3;
        QTest::newRow("text desc (nulls first), time (nulls last), id") << "grp desc, at, id" << 4;
        QTest::newRow("id alone") << "id" << 2;
        QTest::newRow("id alone, descending") << "id desc" << 5;
        QTest::newRow("time desc nulls last, changes in the null stretch") << "at desc nulls last, id" << 8;
    }

    // Reads 40 rows in pages of four while the gateway changes the table just before one of the
    // reads. The ids in SQL order before and after the change tell which rows were there
    // throughout, and those have to come exactly once and in order.
    void readPaged_changesBetweenPagesLoseAndRepeatNoRow()
    {
        QFETCH(QString, order);
        QFETCH(int, changeBeforeRead);
        const QString table = TestBackend::uniqueName(QStringLiteral("client_keyset")).toLower();
        m_backend->sql(QStringLiteral("create table public.%1 (id int primary key, grp text, at timestamptz, rank int)")
                           .arg(table));
        m_backend->sql(QStringLiteral("grant select on public.%1 to authenticated").arg(table));
        // Ties on every key, nulls in each, and texts with commas, brackets and quotes.
        m_backend->sql(QStringLiteral("insert into public.%1 select i,"
                                      " (array[null, 'a,b', '(x)', 'say \"hi\"', 'z'])[1 + i %% 5],"
                                      " case when i %% 6 = 0 then null else timestamptz '2026-03-01 "
                                      "10:00:00.123456+00' + (i %% 4) * interval '1 second' end,"
                                      " case when i %% 3 = 0 then null else i %% 4 end"
                                      " from generate_series(1, 40) i")
                           .arg(table)
                           .replace(QLatin1String("%%"), QLatin1String("%")));
        // Asks the database itself for the order, with the same text that ordered() turns into the
        // client's query. Every order in the data ends in id, so there is one right sequence even
        // among ties.
        const auto idsInOrder = [&] {
            QList<int> ids;
            for (const QJsonObject &row :
                 m_backend->sql(QStringLiteral("select id from public.%1 order by %2").arg(table, order)))
                ids.append(row.value(QLatin1String("id")).toInt());
            return ids;
        };
        const QList<int> before = idsInOrder();

        PagingGateway gateway(m_backend->url(), table);
        gateway.beforeRead = [&](int read) {
            if (read != changeBeforeRead)
                return;
            // A row read already and one still ahead go; copies of both, and a row of nulls, come.
            const int early = before.at(1), late = before.at(before.size() - 6);
            // With 40 rows the first deleted row has index 1, on the first page, and the second
            // has index 34, on the ninth page of four. The changes come before a read between the
            // second and the eighth, so in every case one row is behind the reader and the other
            // still ahead.
            m_backend->sql(QStringLiteral("delete from public.%1 where id in ($1, $2)").arg(table),
                           {QString::number(early), QString::number(late)});
            // The copies keep all sort values and differ in id alone, so they land among the ties
            // of their originals. Adding 1000 gives ids from 1001 to 1040, clear of the existing
            // rows and of the row 2000.
            m_backend->sql(QStringLiteral("insert into public.%1 select id + 1000, grp, at, rank from public.%1"
                                          " where id in ($1, $2)")
                               .arg(table),
                           {QString::number(before.at(0)), QString::number(before.at(before.size() - 3))});
            m_backend->sql(QStringLiteral("insert into public.%1 (id) values (2000)").arg(table));
        };
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, m_user.email, m_user.password, TestDevice::None);
        // Only grp is selected, yet the ids are read from the rows below: the paged read has to
        // fetch the key columns it continues from as well. If it did not, every id would read as 0
        // and the check for repeats would fail.
        const QList<QJsonObject> rows =
            awaitTask(readPaged(ordered(client.from(table).select(QStringLiteral("grp")), order), 4));
        // If the read ended before the change, the comparison below would pass without having
        // tested anything.
        QVERIFY2(gateway.reads >= changeBeforeRead, "the change came after the last read");

        QList<int> read;
        for (const QJsonObject &row : rows)
            read.append(row.value(QLatin1String("id")).toInt());
        // A set drops repeats, so equal sizes mean that no id was read twice, new rows included.
        QCOMPARE(QSet<int>(read.cbegin(), read.cend()).size(), read.size());
        // A row added or deleted halfway may rightly be read or not, depending on where it lies,
        // so both are left out. What remains is the rows present before and after, and comparing
        // the lists checks completeness and order at once.
        const QList<int> after = idsInOrder();
        QList<int> throughout, seen;
        for (int id : after)
            if (before.contains(id))
                throughout.append(id);
        for (int id : read)
            if (throughout.contains(id))
                seen.append(id);
        QCOMPARE(seen, throughout);
        m_backend->sql(QStringLiteral("drop table public.%1").arg(table));
    }

    // A long list is read in lanes at once, each a stretch of the order between two values of its
    // first key: every row that was there all along comes once and in the query's order, ties on
    // that key and its nulls included, the query's own filter holds in every lane, and rows
    // changed while the lanes read lose or repeat no other. An order the client cannot split
    // (nulls first, a text first) is read in one lane.
    void readPagedAs_lanesReadEveryRowOnceInOrder_data()
    {
        // lanes is the number of stretches the read has to be split into, and changeBeforeRead the
        // read before which rows change. Reads count from 1, so 0 means no change.
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<int>("changeBeforeRead");
        QTest::newRow("time desc nulls last, ties and nulls") << "at desc nulls last, id" << 4 << 0;
        QTest::newRow("time asc nulls last, id desc") << "at asc nulls last, id desc" << 4 << 0;
        QTest::newRow("number desc nulls last, few values") << "rank desc nulls last, id" << 4 << 0;
        QTest::newRow("unique key alone") << "id" << 4 << 0;
        QTest::newRow("changes while the lanes read") << "at desc nulls last, id" << 4 << 9;
        QTest::newRow("nulls first: one lane") << "at desc, id" << 1 << 0;
        QTest::newRow("text first: one lane") << "grp, id" << 1 << 0;
    }

    // Reads one owner's 500 rows out of 1000 in pages of 40. The split is checked through the
    // requests the gateway saw, and the rows against the database's own order.
    void readPagedAs_lanesReadEveryRowOnceInOrder()
    {
        QFETCH(QString, order);
        QFETCH(int, lanes);
        QFETCH(int, changeBeforeRead);
        const QString table = TestBackend::uniqueName(QStringLiteral("client_lanes")).toLower();
        m_backend->sql(QStringLiteral("create table public.%1 (id int primary key, owner int not null, grp text,"
                                      " at timestamptz, rank int)").arg(table));
        m_backend->sql(QStringLiteral("grant select on public.%1 to authenticated").arg(table));
        // 1,000 rows, half of them another owner's; times tied in sevens, a tenth of them null,
        // microseconds apart across a second; ranks of five values with nulls.
        m_backend->sql(QStringLiteral("insert into public.%1 select i, i %% 2,"
                                      " (array[null, 'a,b', '(x)', 'z'])[1 + i %% 4],"
                                      " case when i %% 10 = 0 then null else timestamptz '2026-03-01 "
                                      "10:00:00.123456+00' + (i / 7) * interval '1 millisecond'"
                                      " + (i %% 3) * interval '1 microsecond' end,"
                                      " case when i %% 11 = 0 then null else i %% 5 end"
                                      " from generate_series(1, 1000) i")
                           .arg(table)
                           .replace(QLatin1String("%%"), QLatin1String("%")));
        // Carries the same owner filter as the client's query, so a row of the other owner is in
        // neither the list before nor the one after.
        const auto idsInOrder = [&] {
            QList<int> ids;
            for (const QJsonObject &row :
                 m_backend->sql(QStringLiteral("select id from public.%1 where owner = 1 order by %2").arg(table, order)))
                ids.append(row.value(QLatin1String("id")).toInt());
            return ids;
        };
        const QList<int> before = idsInOrder();

        PagingGateway gateway(m_backend->url(), table);
        gateway.beforeRead = [&](int read) {
            if (read != changeBeforeRead)
                return;
            // Rows at both ends go, copies of rows in the middle come, and a row of nulls.
            m_backend->sql(QStringLiteral("delete from public.%1 where id in ($1, $2)").arg(table),
                           {QString::number(before.at(3)), QString::number(before.at(before.size() - 4))});
            // The owner is copied along, so the copies pass the query's filter. Of 500 rows they
            // are those at index 166 and 250, well inside the order, where a boundary between
            // lanes may lie; the deleted ones have index 3 and 496, near its ends.
            m_backend->sql(QStringLiteral("insert into public.%1 select id + 1000, owner, grp, at, rank from public.%1"
                                          " where id in ($1, $2)")
                               .arg(table),
                           {QString::number(before.at(before.size() / 3)), QString::number(before.at(before.size() / 2))});
            m_backend->sql(QStringLiteral("insert into public.%1 (id, owner) values (3001, 1)").arg(table));
        };
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, m_user.email, m_user.password, TestDevice::None);
        // The callback turns each row into a record, here just its id. The result is one list in
        // the query's order, although the lanes are read at the same time.
        const QList<int> read = awaitTask(readPagedAs<int>(
            ordered(client.from(table).select(QStringLiteral("grp")).eq(QStringLiteral("owner"), 1), order), 40,
            [](const QJsonObject &row) { return row.value(QLatin1String("id")).toInt(); }));

        // The lanes after the first start where a probe found the first key's value.
        const qsizetype probes = std::count_if(gateway.targets.cbegin(), gateway.targets.cend(),
                                               [](const QByteArray &target) { return target.contains("offset="); });
        // A probe is the only request recognised by an offset. The first lane starts at the
        // beginning and needs none, so four lanes take three probes, and an order read in one lane
        // takes none.
        QCOMPARE(probes, qsizetype(lanes - 1));
        QVERIFY2(gateway.reads >= changeBeforeRead, "the change came after the last read");
        QCOMPARE(QSet<int>(read.cbegin(), read.cend()).size(), read.size());
        const QList<int> after = idsInOrder();
        // On a table that stays still the result has to be the full list. With changes only the
        // rows present throughout can be compared, which is done below for both cases.
        if (!changeBeforeRead)
            QCOMPARE(read, after);
        QList<int> throughout, seen;
        for (int id : after)
            if (before.contains(id))
                throughout.append(id);
        for (int id : read)
            if (throughout.contains(id))
                seen.append(id);
        QCOMPARE(seen, throughout);
        // Both lists hold rows of owner 1 alone, so an id outside them means that a lane lost the
        // filter on the owner.
        for (int id : read)
            QVERIFY2(after.contains(id) || before.contains(id), qPrintable(QStringLiteral("row %1 is not the owner's").arg(id)));
        m_backend->sql(QStringLiteral("drop table public.%1").arg(table));
    }

    // A row that cannot be made into a record, in a later lane, fails the whole read with its
    // error, after every lane has ended.
    void readPagedAs_failingRowFailsTheRead()
    {
        // No read is made to fail here: the backend answers normally and the error comes from
        // turning a row into a record.
        PagingGateway gateway(m_backend->url(), m_rowsTable);
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, m_user.email, m_user.password, TestDevice::None);
        try {
            awaitTask(readPagedAs<int>(client.from(m_rowsTable)
                                           .select(QStringLiteral("n"))
                                           .lte(QStringLiteral("n"), 4000)
                                           .order(QStringLiteral("n")),
                                       250, [](const QJsonObject &row) {
                                           // Of the rows 1 to 4000 just one throws, far enough
                                           // along to fall in a later lane. The caller has to
                                           // receive that same exception with its message, not a
                                           // general failure of the read.
                                           const int n = row.value(QLatin1String("n")).toInt();
                                           if (n == 3333)
                                               throw AppException(QStringLiteral("riga %1 illeggibile").arg(n));
                                           return n;
                                       }));
            QFAIL("the read must fail with the row's error");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("riga 3333 illeggibile"));
        }
        // At least one probe must have gone out; otherwise the read ran in a single lane and the
        // test did not cover a failure in a later one.
        QVERIFY(std::any_of(gateway.targets.cbegin(), gateway.targets.cend(),
                            [](const QByteArray &target) { return target.contains("offset="); }));
    }

    // The table's n starts at 1, so -1 matches nothing, while 7 and 8 each match one row.
    void singleAndMaybeSingle_countRows_data()
    {
        QTest::addColumn<QVariantList>("ns");
        QTest::addColumn<int>("matches");
        QTest::newRow("no row") << QVariantList{-1} << 0;
        QTest::newRow("one row") << QVariantList{7} << 1;
        QTest::newRow("two rows") << QVariantList{7, 8} << 2;
    }

    // single() demands exactly one row, maybeSingle() also accepts none, and count() gives the
    // number without judging it.
    void singleAndMaybeSingle_countRows()
    {
        QFETCH(QVariantList, ns);
        QFETCH(int, matches);
        // The builder is constant and is used for three requests in turn, so asking for a single
        // row must not change the query that is counted afterwards.
        const PostgrestBuilder query = m_client->from(m_rowsTable).select(QStringLiteral("n")).in(QStringLiteral("n"), ns);

        // Two rows are an error even for maybeSingle(), which never picks one of them. No row
        // gives an empty optional instead of an error.
        if (matches == 2) {
            try {
                awaitTask(query.maybeSingle());
                QFAIL("two rows must fail");
            } catch (const PostgrestException &error) {
                QCOMPARE(error.code(), QStringLiteral("PGRST116"));
            }
        } else {
            const std::optional<QJsonObject> row = awaitTask(query.maybeSingle());
            QCOMPARE(row.has_value(), matches == 1);
            if (row)
                QCOMPARE(row->value(QLatin1String("n")).toInt(), 7);
        }

        if (matches == 1) {
            QCOMPARE(awaitTask(query.single()).value(QLatin1String("n")).toInt(), 7);
        } else {
            // Both none and two fail the same way, with PostgREST's code PGRST116 and HTTP status
            // 406.
            try {
                awaitTask(query.single());
                QFAIL("single() must fail without exactly one row");
            } catch (const PostgrestException &error) {
                QCOMPARE(error.code(), QStringLiteral("PGRST116"));
                QCOMPARE(error.status(), 406);
            }
        }
        QCOMPARE(awaitTask(query.count()), qint64(matches));
    }

    // An answer taken whole carries the total only when asked for: every matching row counted,
    // past a limit and past the server's own cap, nought when none match; a refused query still
    // fails as every other read does.
    void raw_totalWhenAsked_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("below");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("askTotal");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("total"); // -1: none
        // n below 2501 matches 2500 rows. The limit lets 10 of them through, and the total still
        // has to say 2500.
        QTest::newRow("filter and limit") << "n" << 2501 << 10 << true << 10 << qint64(2500);
        // A limit of 0 means that none is sent. The server then cuts the 5000 matches to its 1000
        // rows, and the total is how a caller learns of the rest.
        QTest::newRow("past the server's cap") << "n" << 5001 << 0 << true << 1000 << qint64(5000);
        QTest::newRow("no row matches") << "n" << 1 << 10 << true << 0 << qint64(0);
        QTest::newRow("not asked") << "n" << 2501 << 10 << false << 10 << qint64(-1);
        // The -1 in the rows column marks a query that has to be refused.
        QTest::newRow("refused: no such column") << "nope" << 2501 << 10 << true << -1 << qint64(-1);
    }

    // Builds one query from the data row, takes the answer as unparsed bytes with the optional
    // total beside it, and compares both.
    void raw_totalWhenAsked()
    {
        QFETCH(QString, column);
        QFETCH(int, below);
        QFETCH(int, limit);
        QFETCH(bool, askTotal);
        QFETCH(int, rows);
        QFETCH(qint64, total);
        PostgrestBuilder query =
            m_client->from(m_rowsTable).select(column).lt(QStringLiteral("n"), below).order(QStringLiteral("n"));
        if (limit > 0)
            query = query.limit(limit);
        if (askTotal)
            query = query.withTotal();
        // The refused query must throw with the database's code, 42703 for an undefined column,
        // instead of handing back the error's body as an answer.
        if (rows < 0) {
            try {
                awaitTask(query.raw());
                QFAIL("a refused query must fail");
            } catch (const PostgrestException &error) {
                QCOMPARE(error.status(), 400);
                QCOMPARE(error.code(), QStringLiteral("42703"));
            }
            return;
        }
        const RawAnswer answer = awaitTask(query.raw());
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        QVERIFY(document.isArray());
        QCOMPARE(document.array().size(), rows);
        // The order is ascending, so a limited or cut answer still begins with n = 1.
        if (rows > 0)
            QCOMPARE(document.array().first().toObject().value(QLatin1String("n")).toInt(), 1);
        // A total of zero and no total are different results: "no row matches" expects the value
        // 0, "not asked" expects an empty optional.
        QCOMPARE(answer.total.has_value(), total >= 0);
        if (answer.total)
            QCOMPARE(*answer.total, total);
    }

    // One error comes from inside the procedure, with the SQLSTATE it raised, and the other from
    // PostgREST itself, which finds no procedure of that name.
    void rpcErrors_surfaceCodeAndMessage_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("raised by the procedure") << true << 400 << "22023";
        QTest::newRow("no such procedure") << false << 404 << "PGRST202";
    }

    void rpcErrors_surfaceCodeAndMessage()
    {
        QFETCH(bool, known);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The suffix makes a name that the preparation did not create, so the same call can be
        // used for both rows.
        const QString name = known ? m_failingFunction : m_failingFunction + QStringLiteral("_missing");
        try {
            awaitTask(m_client->rpc(name, {{QStringLiteral("p_reason"), QStringLiteral("prova")}}).execute());
            QFAIL("the call must fail");
        } catch (const PostgrestException &error) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.code(), code);
            QVERIFY(!error.message().isEmpty());
            QVERIFY(errorText(error).contains(error.message()));
            // The exact texts are known only for the procedure's own error. For the missing one it
            // is enough that a message is there and that errorText() includes it.
            if (known) {
                QCOMPARE(error.message(), QStringLiteral("Motivo: prova"));
                QCOMPARE(error.details(), QStringLiteral("dettaglio"));
                QCOMPARE(error.hint(), QStringLiteral("suggerimento"));
            }
        }
    }

    // Crosses the labels that contain special characters with three kinds of filter. Each has to
    // find its own row and no other, which fails as soon as a character is taken as part of the
    // query's grammar.
    void filterValues_selectExactlyTheIntendedRows_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("values");
        // The first eleven labels are the difficult ones. The last four, plain, a, b and x, are
        // there to be matched by mistake: unquoted, "a,b" in a list would find the rows a and b
        // instead of its own. A new difficult label belongs before them, with this number raised.
        for (const QString &label : kTrickyLabels.mid(0, 11)) {
            QTest::addRow("eq %s", qPrintable(label)) << "eq" << QStringList{label};
            QTest::addRow("in %s", qPrintable(label)) << "in" << QStringList{label, QStringLiteral("a")};
            QTest::addRow("or %s", qPrintable(label)) << "or" << QStringList{label, QStringLiteral("b")};
        }
        QTest::newRow("in of all tricky") << "in" << kTrickyLabels.mid(0, 11);
        QTest::newRow("not in") << "not in" << QStringList{QStringLiteral("a,b"), QStringLiteral("(x)")};
        // This text consists of two stored labels joined by a comma but is no label itself, so it
        // must find nothing.
        QTest::newRow("eq no match") << "eq" << QStringList{QStringLiteral("a,b,(x)")};
    }

    // The same values are prepared in two forms, as a list for in() and as separate equality
    // filters for orFilter(), and the data row chooses which is used.
    void filterValues_selectExactlyTheIntendedRows()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, values);
        QVariantList variants;
        QList<PostgrestFilter> alternatives;
        for (const QString &value : values) {
            variants.append(value);
            alternatives.append(PostgrestFilter::eq(QStringLiteral("label"), value));
        }
        PostgrestBuilder query = m_client->from(m_labelsTable).select(QStringLiteral("label"));
        // Starts from the values asked for and keeps those that exist in the table. For "a,b,(x)"
        // nothing is left, so an empty answer is expected.
        QSet<QString> expected(values.cbegin(), values.cend());
        expected.intersect(QSet<QString>(kTrickyLabels.cbegin(), kTrickyLabels.cend()));
        if (filter == QLatin1String("eq")) {
            query = query.eq(QStringLiteral("label"), values.first());
        } else if (filter == QLatin1String("in")) {
            query = query.in(QStringLiteral("label"), variants);
        } else if (filter == QLatin1String("or")) {
            query = query.orFilter(alternatives);
        } else {
            // The expected rows are all labels except the two named, 13 of the 15. This holds only
            // while the table contains exactly the prepared labels, so a test that adds a row has
            // to remove it again.
            query = query.notFilter(PostgrestFilter::in(QStringLiteral("label"), variants));
            expected = QSet<QString>(kTrickyLabels.cbegin(), kTrickyLabels.cend()) - expected;
        }
        QCOMPARE(rowLabels(awaitTask(query.rows())), expected);
    }

    // Takes one row through insert, upsert, update and delete, and each time checks the rows the
    // write itself returns. The label is new for each run, so the prepared rows stay untouched.
    void writes_giveBackTheRowsTheyTouched()
    {
        const QString label = TestBackend::uniqueName(QStringLiteral("w"));
        const QJsonObject inserted = awaitTask(
            m_client->from(m_labelsTable).insert(QJsonObject{{QStringLiteral("label"), label}}).select().single());
        QVERIFY(inserted.value(QLatin1String("id")).toInt() > 0);

        // The conflict column is label, which is unique, so this write meets the row inserted
        // above. The same id coming back shows that it was updated and not added a second time.
        const QList<QJsonObject> upserted = awaitTask(
            m_client->from(m_labelsTable)
                .upsert(QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("note"), QStringLiteral("uno")}},
                        QStringLiteral("label"))
                .select()
                .rows());
        QCOMPARE(upserted.size(), 1);
        QCOMPARE(upserted.first().value(QLatin1String("id")), inserted.value(QLatin1String("id")));
        QCOMPARE(upserted.first().value(QLatin1String("note")).toString(), QStringLiteral("uno"));

        const QList<QJsonObject> updated = awaitTask(m_client->from(m_labelsTable)
                                                         .update({{QStringLiteral("note"), QStringLiteral("due")}})
                                                         .eq(QStringLiteral("label"), label)
                                                         .select(QStringLiteral("note"))
                                                         .rows());
        // Only note was selected, so the returned object must hold that one field and leave out id
        // and label.
        QCOMPARE(updated, (QList<QJsonObject>{{{QStringLiteral("note"), QStringLiteral("due")}}}));

        const QList<QJsonObject> removed =
            awaitTask(m_client->from(m_labelsTable).remove().eq(QStringLiteral("label"), label).select().rows());
        QCOMPARE(removed.size(), 1);
        // Looks in the table with SQL, as the returned row alone would not prove that the delete
        // was carried out.
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from public.%1 where label = $1").arg(m_labelsTable), {label}).size(), 0);
    }

    // A function's failure is a result and not an exception: invoke() returns the status and
    // leaves it to the caller to turn it into an error.
    void functions_giveStatusAndBody_alsoForFailures()
    {
        const FunctionResponse ok = awaitTask(m_client->functions().invoke(
            QStringLiteral("morvane-test-echo"), QJsonObject{{QStringLiteral("x"), 1}}));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.data.toObject().value(QLatin1String("user_id")).toString(), m_user.id);
        QCOMPARE(ok.data.toObject().value(QLatin1String("body")).toObject().value(QLatin1String("x")).toInt(), 1);

        // The 404 comes back as a normal response, and the exception appears only when
        // throwIfError() is called on it.
        const FunctionResponse missing = awaitTask(m_client->functions().invoke(QStringLiteral("no-such-function")));
        QCOMPARE(missing.status, 404);
        QVERIFY_THROWS_EXCEPTION(FunctionException, missing.throwIfError());

        // A caller's own bearer replaces the session's: here the bare publishable key, so no user.
        const FunctionResponse anonymous = awaitTask(m_client->functions().invoke(
            QStringLiteral("morvane-test-echo"), QJsonObject(),
            {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_backend->anonKey()}}));
        QCOMPARE(anonymous.data.toObject().value(QLatin1String("role")).toString(), QStringLiteral("anon"));
    }

    // Takes a file through upload, replacement, download, listing, signing and removal, in a
    // bucket whose policy gives each user the folder named after their id.
    void storage_roundTripInTheUsersOwnFolder()
    {
        const QString bucket = TestBackend::uniqueName(QStringLiteral("client-bucket")).toLower();
        m_backend->sql(QStringLiteral("insert into storage.buckets (id, name) values ($1, $1)"), {bucket});
        // The first folder of the object's name has to equal the caller's own user id. It is
        // checked for existing rows and for new ones, so a user can neither read nor write in
        // another folder.
        m_backend->sql(QStringLiteral("create policy \"%1_own\" on storage.objects for all to authenticated"
                                      " using (bucket_id = '%1' and (storage.foldername(name))[1] = auth.uid()::text)"
                                      " with check (bucket_id = '%1' and (storage.foldername(name))[1] = auth.uid()::text)")
                           .arg(bucket));
        const StorageBucket files = m_client->storage().from(bucket);
        // The name holds spaces, a plus sign and an accented letter, which change meaning or form
        // in a URL. The client has to encode them so that the listing shows the same name again.
        const QString path = m_user.id + QStringLiteral("/rapporto finale+1 è.txt");

        awaitTask(files.upload(path, "prima"));
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitTask(files.upload(path, "doppio")));
        // An upload to a taken path fails unless the options allow replacing it. The download
        // afterwards tells which of the three contents was kept.
        FileOptions replace;
        replace.upsert = true;
        awaitTask(files.upload(path, "seconda", replace));
        QCOMPARE(awaitTask(files.download(path)), QByteArray("seconda"));

        // The listing is asked for the user's folder and gives names relative to it, so the id is
        // not part of the expected name.
        const QList<QJsonObject> listed = awaitTask(files.list(m_user.id));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().value(QLatin1String("name")).toString(), QStringLiteral("rapporto finale+1 è.txt"));

        // Anyone holding the signed URL reads the file, without a session.
        const QString signedUrl = awaitTask(files.createSignedUrl(path, 60));
        // This client has not signed in yet, so the signed URL is all it has to read the file
        // with. It signs in as another user only afterwards.
        auto stranger = m_backend->newClient();
        HttpRequest fetch;
        fetch.url = QUrl(signedUrl);
        const HttpResponse fetched = awaitTask(stranger->send(fetch));
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, QByteArray("seconda"));

        // Another user's folder stays closed.
        const TestUser other = m_backend->createUser();
        m_backend->signIn(*stranger, other.email, other.password);
        // Being signed in is not enough: the path starts with the first user's id, which is not
        // this user's, so the download must throw.
        QVERIFY_THROWS_EXCEPTION(StorageException, awaitTask(stranger->storage().from(bucket).download(path)));

        QCOMPARE(awaitTask(files.remove({path})).size(), 1);
        QVERIFY(awaitTask(files.list(m_user.id)).isEmpty());
    }

    // Checks the company that the test support creates: each member sees their own membership with
    // the right role, and an outsider sees nothing.
    void testCompany_membersSeeTheirCompany()
    {
        const TestCompany company = m_backend->createCompany();
        // Each member asks through their own signed-in client, so the policies apply to that
        // person. The loop takes addresses in order to use the members in place.
        for (const TestMember *member : {&company.owner, &company.admin, &company.technician}) {
            const std::optional<QJsonObject> membership = awaitTask(
                member->client->from(QStringLiteral("company_members")).select(QStringLiteral("company_id, role"))
                    .eq(QStringLiteral("user_id"), member->user.id).maybeSingle());
            QVERIFY(membership);
            QCOMPARE(membership->value(QLatin1String("company_id")).toString(), company.id);
            QCOMPARE(membership->value(QLatin1String("role")).toString(), member->role);
        }
        // Another user sees nothing of it.
        const std::optional<QJsonObject> foreign = awaitTask(
            m_client->from(QStringLiteral("companies")).select(QStringLiteral("id")).eq(QStringLiteral("id"), company.id)
                .maybeSingle());
        // The rows are filtered before they are returned, so a foreign company looks like one that
        // does not exist: an empty optional and no error.
        QVERIFY(!foreign);
    }

private:
    // Declared before m_client and so destroyed after it, which keeps the backend there for as
    // long as the shared client exists.
    std::unique_ptr<TestBackend> m_backend;
    // Shared by many tests. One that signs it out everywhere or changes its password would break
    // those that run after it.
    TestUser m_user;
    std::unique_ptr<BackendClient> m_client;
    QString m_rowsTable;
    QString m_labelsTable;
    QString m_failingFunction;
};

MORVANE_TEST_GUILESS_MAIN(BackendClientBackendTest)
#include "backend_client_backend_test.moc"
