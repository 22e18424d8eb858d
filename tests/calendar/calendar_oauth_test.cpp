/*
 * Runs the authorization of an external calendar and its synchronisation from end to end, with
 * curl acting as the browser and as the remote user. The usual path is start, consent(), status,
 * finishOAuth() and then synchronize(); link() does the linking part in one go for tests that are
 * about what follows. A request id ties those steps together, and each needs the one before it.
 * Results are read from three sides: the services' answers, the backend's tables through sql(),
 * and the provider's API through api() and remoteEvents(). One backend serves the whole run, so
 * tests that count synchronised events create a company of their own.
 */
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "runner/test_entry.h"
#include "services/calendar/calendar_connection_service.h"
#include "services/calendar/calendar_sync_service.h"
#include "utils/app_exception.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <memory>
#include <optional>

// Linking Google and Microsoft 365 calendars through the backend's authorization flow against the
// relay's stand-in for the providers, and synchronising them.
class CalendarOAuthTest : public QObject
{
    Q_OBJECT

private:
    // What curl tells of one exchange. When no HTTP answer came the status is 0, as curl then
    // prints 000, so a comparison with 200 or 400 fails instead of passing by accident.
    struct HttpAnswer
    {
        int status = 0;
        QByteArray body;
        QString location;
    };

    // Created in initTestCase() and kept for the whole run: rows that one test leaves behind are
    // still there for the next.
    std::unique_ptr<TestBackend> m_backend;
    // The company shared by the linking, callback and token tests. It stays empty until
    // initTestCase() has a backend to create it on.
    std::optional<TestCompany> m_a;

    // The relay's address without trailing slashes, since callers append paths that begin with
    // one. The linking test also compares the result as text, where a doubled slash would count as
    // a difference.
    QString relay() const
    {
        QString url = m_backend->relayUrl().toString();
        while (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        return url;
    }

    // One request by curl: its status, body and redirect target, redirects not followed unless
    // `follow`.
    static HttpAnswer http(const QString &url, const QByteArray &body = {}, const QString &contentType = {},
                           bool follow = false, const QStringList &extra = {})
    {
        QProcess curl;
        // Body and result share standard output: the body goes there through "-o -", then the -w
        // format adds a line feed, the status and the redirect target, which is empty when there
        // is none.
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-w"),
                              QStringLiteral("\n%{http_code} %{redirect_url}")};
        if (follow)
            arguments << QStringLiteral("-L");
        // The content type decides whether data is sent at all. --data-binary makes curl use POST
        // and "@-" takes the data from standard input; without a content type the request is a
        // plain GET and the body written below goes unused.
        if (!contentType.isEmpty())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: ") + contentType
                      << QStringLiteral("--data-binary") << QStringLiteral("@-");
        arguments << extra << url;
        curl.start(QStringLiteral("curl"), arguments);
        curl.write(body);
        // Closing the channel gives curl the end of its input; without it "@-" would go on waiting
        // for more data.
        curl.closeWriteChannel();
        curl.waitForFinished(20000);
        QByteArray out = curl.readAllStandardOutput();
        const qsizetype cut = out.lastIndexOf('\n');
        const QList<QByteArray> tail = out.mid(cut + 1).split(' ');
        return {tail.value(0).toInt(), out.left(cut), QString::fromUtf8(tail.value(1))};
    }

    // Posts JSON to one of the relay's test routes, which steer the provider's side: a session
    // token, an expired or revoked authorization, a read-only calendar. The status is not looked
    // at, and an answer that is no JSON object comes back as an empty one.
    QJsonObject standIn(const QString &route, const QJsonObject &body)
    {
        const HttpAnswer answer = http(relay() + QStringLiteral("/oauth/test/") + route, QJsonDocument(body).toJson(),
                                       QStringLiteral("application/json"));
        return QJsonDocument::fromJson(answer.body).object();
    }

    // The remote user's view of the account, through the stand-in's API.
    HttpAnswer api(const QString &account, const QString &method, const QString &path, const QJsonObject &body = {},
                   const QString &ifMatch = {})
    {
        // A token is asked for on each call, so the remote user does not depend on the one the
        // connection holds. That is why the edit right after "expire" in syncRoundTrip() is still
        // expected to succeed.
        const QString token =
            standIn(QStringLiteral("session"), {{"account", account}}).value("access_token").toString();
        QStringList extra{QStringLiteral("-X"), method, QStringLiteral("-H"),
                          QStringLiteral("Authorization: Bearer ") + token};
        // With an etag the provider applies the change just to that version of the event; without
        // one the header is left out.
        if (!ifMatch.isEmpty())
            extra << QStringLiteral("-H") << QStringLiteral("If-Match: ") + ifMatch;
        // An empty object means no body and no content type, which keeps http() from sending data.
        // The method comes from -X in either case.
        return http(relay() + path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(),
                    body.isEmpty() ? QString() : QStringLiteral("application/json"), false, extra);
    }

    // One authorization action through the service, awaited for at most 60 seconds. A refusal
    // comes out as an exception, which refusedCallers() relies on. The request id stays null for
    // actions that have no request yet, such as start.
    QJsonObject oauth(BackendClient &client, const QString &action, const QString &companyId,
                      const QJsonValue &requestId = QJsonValue::Null,
                      const QString &provider = QStringLiteral("google"))
    {
        CalendarConnectionService service(client);
        return awaitTask(service.oauth(action, companyId, provider, requestId), 60000);
    }

    // The user's answer on the authorization page, and the page the browser ends on.
    HttpAnswer consent(const QString &authorizeUrl, const QString &decision)
    {
        const HttpAnswer shown = http(authorizeUrl);
        // A page without both choices is handed back as it is. An expired or cancelled request may
        // be refused here or later by the callback, and callbackRefusals() sees the refusing
        // answer either way.
        if (shown.status != 200 || !shown.body.contains("Consenti") || !shown.body.contains("Nega"))
            return shown;
        const QUrl url(authorizeUrl);
        // Does what the page's form would do: the query of the authorization address becomes the
        // form body, with the decision added. ".../google/authorize?state=s" answered with "allow"
        // posts "state=s&decision=allow" to ".../google/consent". The query stays percent-encoded
        // so that its values remain valid form data, and redirects are followed so that the answer
        // is the last page's.
        return http(url.adjusted(QUrl::RemoveQuery)
                        .toString()
                        .replace(QStringLiteral("/authorize"), QStringLiteral("/consent")),
                    url.query(QUrl::FullyEncoded).toUtf8() + "&decision=" + decision.toUtf8(),
                    QStringLiteral("application/x-www-form-urlencoded"), true);
    }

    // A finished link seen from both sides: the backend's row for it, and the names under which
    // the provider knows the account and the calendar.
    struct Linked
    {
        QString connectionId;
        // The label the calendar list gives for the account. standIn() and api() take the same
        // text to pick the account.
        QString account;
        // The provider's id, which the backend keeps as calendar_ref; it goes into the paths of
        // the events API.
        QString calendarId;
    };

    // Authorizes a new stand-in account for `company` and links its first calendar, the
    // synchronisation on.
    Linked link(const TestCompany &company, const QString &provider = QStringLiteral("google"))
    {
        BackendClient &owner = *company.owner.client;
        const QJsonObject started = oauth(owner, QStringLiteral("start"), company.id, QJsonValue::Null, provider);
        const QString requestId = started.value("requestId").toString();
        const HttpAnswer back = consent(started.value("url").toString(), QStringLiteral("allow"));
        // The QtTest check macros leave the function with a plain return and do not fit one that
        // returns a value, so a failed consent ends the run here.
        if (back.status != 200)
            qFatal("consent failed: %s", back.body.constData());
        // The calendars are listed once consent has been given, so this status has to come after
        // consent().
        const QJsonObject ready = oauth(owner, QStringLiteral("status"), company.id, requestId, provider);
        const QJsonObject calendar = ready.value("calendars").toArray().first().toObject();
        CalendarConnectionService service(owner);
        awaitTask(service.finishOAuth(requestId, calendar.value("id")));
        // The row's id is looked up by company and calendar, the two values known here. first()
        // needs a row to be there, so the save above must have been awaited.
        const QString id = m_backend
                               ->sql(QStringLiteral("select id::text as id from public.calendar_connections where"
                                                    " company_id = $1::uuid and calendar_ref = $2"),
                                     {company.id, calendar.value("id").toString()})
                               .first()
                               .value("id")
                               .toString();
        awaitTask(service.setSyncEnabled(id, true));
        return {id, calendar.value("account").toString(), calendar.value("id").toString()};
    }

    // Calls the function itself instead of CalendarSyncService, because the tests need the
    // counters in its answer. A counter that is absent reads as 0, so the tests look at last_error
    // beside it.
    QJsonObject synchronize(BackendClient &client, const QString &companyId)
    {
        FunctionsClient functions = client.functions();
        return awaitTask(functions.invoke(QStringLiteral("calendar-sync"),
                                          QJsonObject{{QStringLiteral("companyId"), companyId}}),
                         60000)
            .data.toObject();
    }

    // The state of the connection's row. A null last_error stands for a synchronisation that went
    // through; otherwise it holds a word such as "reauthorize" or "forbidden".
    QJsonObject connection(const QString &id)
    {
        return m_backend
            ->sql(QStringLiteral("select last_error, last_synced_at::text as at, provider, calendar_name,"
                                 " account_label from public.calendar_connections where id = $1::uuid"),
                  {id})
            .first();
    }

    // Finds a company's entry by the title inside its event and returns the row with the event
    // parsed into an object. The id and revision in it are what saveEntry() takes to change the
    // entry again. An empty object means that no entry has this title; the "deleted" mark is not
    // considered.
    QJsonObject entryTitled(const QString &companyId, const QString &title)
    {
        for (const QJsonObject &row :
             m_backend->sql(QStringLiteral("select id::text as id, revision::int as revision, event::text as event"
                                           " from public.calendar_entries where company_id = $1::uuid"),
                            {companyId})) {
            const QJsonObject event = QJsonDocument::fromJson(row.value("event").toString().toUtf8()).object();
            if (event.value("title").toString() == title) {
                QJsonObject found = row;
                found.insert(QStringLiteral("event"), event);
                return found;
            }
        }
        return {};
    }

    // The events of the linked calendar as the provider holds them, by title.
    QHash<QString, QJsonObject> remoteEvents(const Linked &linked)
    {
        const HttpAnswer listed = api(linked.account, QStringLiteral("GET"),
                                      QStringLiteral("/v1/calendars/%1/events").arg(linked.calendarId));
        QHash<QString, QJsonObject> out;
        // The title is the key, so of two events with the same title just the later one remains;
        // the tests give each event its own. The value is the whole item, with the id and etag
        // beside the event.
        for (const QJsonValue &item : QJsonDocument::fromJson(listed.body).object().value("events").toArray())
            out.insert(item["event"]["title"].toString(), item.toObject());
        return out;
    }

    // A timed event of one hour with the full set of fields. It serves for the provider's API as
    // well as for saveEntry(), and tests change or add single fields on top of it.
    static QJsonObject event(const QString &title)
    {
        return {{"title", title},
                {"description", "Nota"},
                {"location", "Via Po 2"},
                {"start", "2026-03-12T08:00:00.000Z"},
                {"end", "2026-03-12T09:00:00.000Z"},
                {"allDay", false},
                {"deleted", false}};
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_a = m_backend->createCompany();
    }

    // Prepare, consent, the account's writable calendars, the link: the request is spent, the
    // tokens stay sealed.
    void linkThroughTheStandIn()
    {
        BackendClient &owner = *m_a->owner.client;
        // Both providers have to be on offer: this test goes on with microsoft365, while the
        // callback and synchronisation tests use google.
        const QJsonObject available = oauth(owner, QStringLiteral("availability"), m_a->id, QJsonValue::Undefined);
        QCOMPARE(available.value("google").toBool(), true);
        QCOMPARE(available.value("microsoft365").toBool(), true);

        const QJsonObject started =
            oauth(owner, QStringLiteral("start"), m_a->id, QJsonValue::Null, QStringLiteral("microsoft365"));
        const QUrl url(started.value("url").toString());
        QCOMPARE(url.adjusted(QUrl::RemoveQuery).toString(), relay() + QStringLiteral("/oauth/microsoft365/authorize"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
        // An S256 challenge is a SHA-256 hash of 32 bytes in base64url without padding: 256 bits
        // at 6 a character make 43 characters.
        QCOMPARE(query.queryItemValue("code_challenge").size(), 43);
        QVERIFY(query.queryItemValue("state").size() >= 43);
        const QString requestId = started.value("requestId").toString();
        // Asked with the default provider although the request is for microsoft365: the id alone
        // has to be enough to find it.
        QCOMPARE(oauth(owner, QStringLiteral("status"), m_a->id, requestId).value("status").toString(),
                 QStringLiteral("waiting"));
        // Neither the state nor the verifier is stored as it left.
        const QJsonObject stored =
            m_backend
                ->sql(QStringLiteral("select state_hash, sealed from public.calendar_oauth_requests"
                                     " where id = $1::uuid"),
                      {requestId})
                .first();
        QVERIFY(stored.value("state_hash").toString() != query.queryItemValue("state"));
        // The sealed text must not show the field's name, as it would if the data were stored as
        // plain JSON.
        QVERIFY(!stored.value("sealed").toString().contains("verifier"));

        const HttpAnswer back = consent(url.toString(), QStringLiteral("allow"));
        QCOMPARE(back.status, 200);
        QVERIFY(back.body.contains("Autorizzazione completata"));
        const QJsonObject ready = oauth(owner, QStringLiteral("status"), m_a->id, requestId);
        QCOMPARE(ready.value("status").toString(), QStringLiteral("ready"));
        const QJsonArray calendars = ready.value("calendars").toArray();
        QStringList names;
        for (const QJsonValue &calendar : calendars) {
            names << calendar["name"].toString();
            QVERIFY(calendar["account"].toString().endsWith(QStringLiteral("@microsoft365.prova")));
        }
        // The comparison includes the order, which matters below, where the calendars are picked
        // by position.
        QCOMPARE(names, (QStringList{QStringLiteral("Lavoro"), QStringLiteral("Appuntamenti")}));

        CalendarConnectionService service(owner);
        // Only a calendar the authorization listed.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.finishOAuth(requestId, QStringLiteral("cal-x"))));
        // The same request id as in the refused attempt: a wrong calendar must not use up the
        // request, or this save would fail too.
        awaitTask(service.finishOAuth(requestId, calendars.at(1)["id"]));
        const QList<CalendarConnection> rows = awaitTask(service.connections(m_a->id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().provider(), QStringLiteral("microsoft365"));
        QCOMPARE(rows.first().calendarName(), QStringLiteral("Appuntamenti"));
        QCOMPARE(rows.first().accountLabel(), calendars.at(1)["account"].toString());
        // The request is spent: a second save fails, its status reads as expired.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.finishOAuth(requestId, calendars.at(0)["id"])));
        QCOMPARE(oauth(owner, QStringLiteral("status"), m_a->id, requestId).value("status").toString(),
                 QStringLiteral("expired"));
        // Takes the link away again, because the tests after this one go on with the same company.
        awaitTask(service.disconnect(rows.first().id()));
    }

    // The callback takes a state once, within the request's life, and only with consent.
    void callbackRefusals_data()
    {
        // "how" selects the branch in callbackRefusals(); "status" is what the request must report
        // afterwards. The callback's answer is 400 in each case, so it is the status that tells
        // them apart.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::newRow("denied consent") << "deny"
                                        << "failed";
        QTest::newRow("expired request") << "expired"
                                         << "expired";
        // The first use counted, so the request stays "ready" and the refused second one must not
        // spoil it.
        QTest::newRow("state used twice") << "replay"
                                          << "ready";
        // The made-up state belongs to no request, so the real one goes on waiting.
        QTest::newRow("unknown state") << "unknown"
                                       << "waiting";
        QTest::newRow("cancelled request") << "cancel"
                                           << "expired";
    }

    void callbackRefusals()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        BackendClient &owner = *m_a->owner.client;
        const QJsonObject started = oauth(owner, QStringLiteral("start"), m_a->id);
        const QString requestId = started.value("requestId").toString();
        const QString url = started.value("url").toString();
        HttpAnswer back;
        if (how == QLatin1String("deny")) {
            back = consent(url, QStringLiteral("deny"));
        } else if (how == QLatin1String("expired")) {
            // Moves the end of the request's life into the past, which spares the test the wait
            // for it to run out.
            m_backend->sql(QStringLiteral("update public.calendar_oauth_requests set expires_at = now() - interval"
                                          " '1 minute' where id = $1::uuid"),
                           {requestId});
            back = consent(url, QStringLiteral("allow"));
        } else if (how == QLatin1String("replay")) {
            // consent() would follow the redirect and use the state up unseen. Here the form is
            // posted without following, so that the callback's address is known and can be opened
            // twice: 200 the first time, 400 the second.
            const QUrl page(url);
            const HttpAnswer first = http(page.adjusted(QUrl::RemoveQuery)
                                              .toString()
                                              .replace(QStringLiteral("/authorize"), QStringLiteral("/consent")),
                                          page.query(QUrl::FullyEncoded).toUtf8() + "&decision=allow",
                                          QStringLiteral("application/x-www-form-urlencoded"));
            QCOMPARE(http(first.location).status, 200);
            back = http(first.location);
        } else if (how == QLatin1String("unknown")) {
            // The callback's address is taken from the authorization link. The state has 43
            // characters, the least that the linking test accepts for a real one, so it is not its
            // length that gives it away.
            const QUrl callback(QUrlQuery(QUrl(url)).queryItemValue("redirect_uri", QUrl::FullyDecoded));
            back =
                http(callback.toString() + QStringLiteral("?code=x&state=") + QString::fromLatin1(QByteArray(43, 'A')));
        } else {
            oauth(owner, QStringLiteral("cancel"), m_a->id, requestId);
            back = consent(url, QStringLiteral("allow"));
        }
        QCOMPARE(back.status, 400);
        QCOMPARE(oauth(owner, QStringLiteral("status"), m_a->id, requestId).value("status").toString(), status);
    }

    // The stand-in's token endpoint: the code needs the verifier of its challenge and counts once;
    // a refresh token gives new access tokens.
    void tokenEndpoint()
    {
        // PKCE asks for a verifier of 43 to 128 characters; 50 is within that range, and so is the
        // wrong one of the same length used below.
        const QByteArray verifier = QByteArray(50, 'v');
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // The stand-in returns only to this backend's own callback.
        QString api = m_backend->url().toString();
        while (api.endsWith(QLatin1Char('/')))
            api.chop(1);
        // Encoded once here, because it is put into the form bodies by plain concatenation, where
        // ":" and "/" are to arrive escaped.
        const QByteArray callback =
            QUrl::toPercentEncoding(api + QStringLiteral("/functions/v1/calendar-oauth-callback"));
        // Each consent names a waiting request of a company, as the backend issues them, and this
        // backend's own client.
        const auto waitingState = [&] {
            // The table gets the SHA-256 of the state in hex, while the plain state goes into the
            // form. A new UUID for each call gives each consent its own waiting request.
            const QByteArray state = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            m_backend->sql(QStringLiteral("insert into public.calendar_oauth_requests (company_id, provider, state_hash)"
                                          " values ($1::uuid, 'google', $2)"),
                           {m_a->id, QString::fromLatin1(QCryptographicHash::hash(state, QCryptographicHash::Sha256).toHex())});
            return state;
        };
        const QByteArray common = "response_type=code&client_id=morvane&redirect_uri=" + callback
                                  + "&code_challenge_method=S256&code_challenge=" + challenge;
        // Posts the consent without following the redirect: the backend's callback would otherwise
        // redeem the code itself. The code is read from the redirect's query and is empty if the
        // consent was refused, which is checked for the first one.
        auto code = [&] {
            const HttpAnswer redirected =
                http(relay() + QStringLiteral("/oauth/google/consent"), common + "&state=" + waitingState() + "&decision=allow",
                     QStringLiteral("application/x-www-form-urlencoded"));
            return QUrlQuery(QUrl(redirected.location)).queryItemValue("code");
        };
        auto exchange = [&](const QString &grant, const QByteArray &withVerifier) {
            return http(relay() + QStringLiteral("/oauth/google/token"),
                        "grant_type=authorization_code&client_id=morvane&redirect_uri=" + callback + "&code="
                            + grant.toUtf8() + "&code_verifier=" + withVerifier,
                        QStringLiteral("application/x-www-form-urlencoded"));
        };
        const QString first = code();
        QVERIFY(!first.isEmpty());
        QCOMPARE(exchange(first, QByteArray(50, 'w')).status, 400);
        QCOMPARE(exchange(first, verifier).status, 400); // spent by the wrong try
        // Needs a second code, as the first one is gone after the wrong verifier.
        const HttpAnswer granted = exchange(code(), verifier);
        QCOMPARE(granted.status, 200);
        const QJsonObject tokens = QJsonDocument::fromJson(granted.body).object();
        QVERIFY(!tokens.value("access_token").toString().isEmpty());
        // Another provider's endpoint does not take it; the right one does.
        const QByteArray refresh =
            "grant_type=refresh_token&client_id=morvane&refresh_token=" + tokens.value("refresh_token").toString().toUtf8();
        QCOMPARE(http(relay() + QStringLiteral("/oauth/microsoft365/token"), refresh,
                      QStringLiteral("application/x-www-form-urlencoded"))
                     .status,
                 400);
        // The same refresh token as in the refused call, so being turned away at the other
        // provider must not have used it up.
        QCOMPARE(http(relay() + QStringLiteral("/oauth/google/token"), refresh,
                      QStringLiteral("application/x-www-form-urlencoded"))
                     .status,
                 200);
    }

    // Both ways through the provider's API; a token that ran out is refreshed, a revoked one
    // asks for a new authorization.
    void syncRoundTrip()
    {
        const TestCompany company = m_backend->createCompany();
        BackendClient &owner = *company.owner.client;
        const Linked linked = link(company);
        const QString events = QStringLiteral("/v1/calendars/%1/events").arg(linked.calendarId);
        // Three events on the provider's side: a plain one that has to come in, and two, one
        // recurring and one with attendees, that are counted as skipped.
        QCOMPARE(api(linked.account, QStringLiteral("POST"), events, event(QStringLiteral("Remoto"))).status, 201);
        QJsonObject weekly = event(QStringLiteral("Settimanale"));
        weekly.insert(QStringLiteral("recurrence"), QJsonArray{QStringLiteral("RRULE:FREQ=WEEKLY")});
        QCOMPARE(api(linked.account, QStringLiteral("POST"), events, weekly).status, 201);
        QJsonObject meeting = event(QStringLiteral("Riunione"));
        meeting.insert(QStringLiteral("attendees"), QJsonArray{QStringLiteral("a@b.it")});
        QCOMPARE(api(linked.account, QStringLiteral("POST"), events, meeting).status, 201);
        CalendarSyncService appointments(owner);
        // An empty id and a null revision stand for a new entry; a later change passes both as
        // read from the row.
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Locale"))));

        QJsonObject answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("skipped").toInt(), 2);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        QVERIFY(connection(linked.connectionId).value("last_error").isNull());
        // The time comes back to the millisecond in the same UTC form as it was sent.
        QCOMPARE(entryTitled(company.id, QStringLiteral("Remoto")).value("event").toObject().value("start").toString(),
                 QStringLiteral("2026-03-12T08:00:00.000Z"));
        QVERIFY(entryTitled(company.id, QStringLiteral("Settimanale")).isEmpty());
        QHash<QString, QJsonObject> remote = remoteEvents(linked);
        QVERIFY(remote.contains(QStringLiteral("Locale")));
        // "deleted" belongs to the event as stored here and must not travel to the provider.
        QVERIFY(!remote.value(QStringLiteral("Locale")).value("event").toObject().contains("deleted"));
        // The tokens the request held are now sealed for the connection.
        QVERIFY(!m_backend
                     ->sql(QStringLiteral("select sealed from public.calendar_connection_secrets where connection_id"
                                          " = $1::uuid"),
                           {linked.connectionId})
                     .first()
                     .value("sealed")
                     .toString()
                     .startsWith(QStringLiteral("request:")));

        // Edited there, removed here; the access token ran out meanwhile.
        standIn(QStringLiteral("expire"), {{"account", linked.account}});
        const QString remoteId = remote.value(QStringLiteral("Remoto")).value("id").toString();
        // Kept beyond the edit below. It fits the event as it is now, so the first PUT succeeds;
        // that edit gives the event a new version, and the same etag then gets 412 from the second
        // PUT.
        const QString firstEtag = remote.value(QStringLiteral("Remoto")).value("etag").toString();
        QCOMPARE(api(linked.account, QStringLiteral("PUT"), events + QLatin1Char('/') + remoteId,
                     event(QStringLiteral("Remoto spostato")), firstEtag)
                     .status,
                 200);
        const QJsonObject local = entryTitled(company.id, QStringLiteral("Locale"));
        // An entry is removed by saving it with "deleted" set, under the id and revision just
        // read, so that the synchronisation can still see what to remove at the provider.
        QJsonObject removed = event(QStringLiteral("Locale"));
        removed.insert(QStringLiteral("deleted"), true);
        awaitTask(appointments.saveEntry(company.id, local.value("id").toString(), local.value("revision"), removed));
        // Each side changed a different event, so there is nothing to conflict. An error left on
        // the connection would show that the expired token was not replaced.
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        QVERIFY(connection(linked.connectionId).value("last_error").isNull());
        QVERIFY(!entryTitled(company.id, QStringLiteral("Remoto spostato")).isEmpty());
        remote = remoteEvents(linked);
        QVERIFY(!remote.contains(QStringLiteral("Locale")));

        // A stale version is refused by the provider.
        QCOMPARE(api(linked.account, QStringLiteral("PUT"), events + QLatin1Char('/') + remoteId,
                     event(QStringLiteral("Vecchio")), firstEtag)
                     .status,
                 412);

        standIn(QStringLiteral("revoke"), {{"account", linked.account}});
        // The answer is not examined: a lost authorization has to show on the connection, where a
        // user is told to link it anew.
        synchronize(owner, company.id);
        QCOMPARE(connection(linked.connectionId).value("last_error").toString(), QStringLiteral("reauthorize"));
    }

    // A text no database column takes (a NUL) is one event's fault: the others come in, and that
    // one is passed over, as an event this system cannot hold is.
    void eventHoldingNul()
    {
        const TestCompany company = m_backend->createCompany();
        BackendClient &owner = *company.owner.client;
        const Linked linked = link(company);
        const QString events = QStringLiteral("/v1/calendars/%1/events").arg(linked.calendarId);
        QJsonObject nul = event(QStringLiteral("Con zero"));
        // JSON can carry the character as an escape, but PostgreSQL refuses it in text as well as
        // in jsonb. It sits in the middle of the description, so text follows it.
        nul.insert(QStringLiteral("description"), QStringLiteral("prima") + QChar(0) + QStringLiteral("dopo"));
        QCOMPARE(api(linked.account, QStringLiteral("POST"), events, nul).status, 201);
        QCOMPARE(api(linked.account, QStringLiteral("POST"), events, event(QStringLiteral("Remoto"))).status, 201);

        const QJsonObject answer = synchronize(owner, company.id);
        QVERIFY2(connection(linked.connectionId).value("last_error").isNull(),
                 qPrintable(connection(linked.connectionId).value("last_error").toString()));
        QVERIFY(!entryTitled(company.id, QStringLiteral("Remoto")).isEmpty());
        QVERIFY(entryTitled(company.id, QStringLiteral("Con zero")).isEmpty());
        QCOMPARE(answer.value("skipped").toInt(), 1);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
    }

    // A calendar that became read-only there: "forbidden".
    void readOnlyCalendar()
    {
        const TestCompany company = m_backend->createCompany();
        const Linked linked = link(company);
        // Has to come after link(), because an authorization lists just the writable calendars.
        standIn(QStringLiteral("read-only"), {{"account", linked.account}, {"calendar", linked.calendarId}});
        CalendarSyncService appointments(*company.owner.client);
        // The local entry gives the synchronisation something to write to the calendar, which is
        // what gets refused.
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Locale"))));
        synchronize(*company.owner.client, company.id);
        QCOMPARE(connection(linked.connectionId).value("last_error").toString(), QStringLiteral("forbidden"));
    }

    void refusedCallers_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("technician") << "technician";
        QTest::newRow("administrator without the right") << "admin without right";
        QTest::newRow("another company's owner") << "other owner";
    }

    // Nobody but the company's managers prepares, reads or saves its authorizations.
    void refusedCallers()
    {
        QFETCH(QString, who);
        const TestCompany company = m_backend->createCompany();
        BackendClient &owner = *company.owner.client;
        const QJsonObject started = oauth(owner, QStringLiteral("start"), company.id);
        const QString requestId = started.value("requestId").toString();
        // The request is brought to "ready" first, so that a refusal below is due to the caller
        // and not to a step that is still to come.
        QCOMPARE(consent(started.value("url").toString(), QStringLiteral("allow")).status, 200);
        const QString calendarId = oauth(owner, QStringLiteral("status"), company.id, requestId)
                                       .value("calendars")
                                       .toArray()
                                       .first()["id"]
                                       .toString();

        std::optional<TestCompany> other;
        // The row "technician" has no branch of its own: it is the starting choice, and the other
        // two replace it.
        BackendClient *client = company.technician.client.get();
        QString asCompany = company.id;
        if (who == QLatin1String("admin without right")) {
            // Sets the right to false whether or not the administrator already has a permissions
            // row.
            m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                          " feature_permissions) values ($1::uuid, $2::uuid,"
                                          " '{\"calendar.manage\": false}'::jsonb) on conflict (company_id, user_id)"
                                          " do update set feature_permissions = excluded.feature_permissions"),
                           {company.id, company.admin.user.id});
            client = company.admin.client.get();
        } else if (who == QLatin1String("other owner")) {
            // Held outside the branch because "client" points into it and is used to the end of
            // the test.
            other.emplace(m_backend->createCompany());
            client = other->owner.client.get();
        }
        for (const QString &action :
             {QStringLiteral("start"), QStringLiteral("status"), QStringLiteral("availability")})
            QVERIFY_THROWS_EXCEPTION(std::exception, oauth(*client, action, asCompany, requestId));
        CalendarConnectionService service(*client);
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.finishOAuth(requestId, calendarId)));
        if (other) {
            // Under its own company the request is not found.
            QCOMPARE(oauth(*client, QStringLiteral("status"), other->id, requestId).value("status").toString(),
                     QStringLiteral("expired"));
            // Neither this cancel nor the refused calls may touch the request. The owner's status
            // below shows that it is still ready.
            oauth(*client, QStringLiteral("cancel"), other->id, requestId);
        }
        QCOMPARE(oauth(owner, QStringLiteral("status"), company.id, requestId).value("status").toString(),
                 QStringLiteral("ready"));
    }
};

// Q_OBJECT stands in a .cpp file here, so the moc output has to be included at the end for the
// class to link.
MORVANE_TEST_MAIN(CalendarOAuthTest)
#include "calendar_oauth_test.moc"
