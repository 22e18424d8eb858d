#include "stand_in_test.h"

#include "backend_test_client.h"
#include "security_backend.h"
#include "security_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const QByteArray kVerifier(50, 'v');

QByteArray challenge()
{
    return QCryptographicHash::hash(kVerifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::unique_ptr<httplib::Client> relayOf(const BackendTestClient &client)
{
    const QUrl relay(client.relayUrl());
    return std::make_unique<httplib::Client>(relay.host().toStdString(), relay.port());
}

QString callbackOf(const BackendTestClient &client)
{
    return client.url() + QStringLiteral("/functions/v1/calendar-oauth-callback");
}

// An authorization request's fields, returning to `redirect`.
std::string authorization(const QString &redirect, const QByteArray &decision = {}, const QByteArray &clientId = "morvane",
                          const QByteArray &state = "s1")
{
    QByteArray form = "response_type=code&client_id=" + clientId + "&state=" + state + "&code_challenge_method=S256&code_challenge="
                      + challenge() + "&redirect_uri=" + QUrl::toPercentEncoding(redirect);
    if (!decision.isEmpty())
        form += "&decision=" + decision;
    return form.toStdString();
}

constexpr const char *kForm = "application/x-www-form-urlencoded";

// The state of a waiting authorization request of `company`, stored as the backend stores the one
// it hands out when a company starts linking (by its hash).
QByteArray stateOf(BackendTestClient &client, const QString &company)
{
    const QByteArray state = newId().toUtf8() + "-" + newId().toUtf8();
    client.sql(QStringLiteral("insert into public.calendar_oauth_requests (company_id, provider, state_hash)"
                              " values ($1::uuid, 'google', $2)"),
               {company, QString::fromLatin1(QCryptographicHash::hash(state, QCryptographicHash::Sha256).toHex())});
    return state;
}

} // namespace

void StandInTest::absentFromABackendStartedWithoutIt_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("authorization page") << QByteArray("GET") << "/oauth/google/authorize?{authorization}";
    QTest::newRow("consent") << QByteArray("POST") << "/oauth/google/consent";
    QTest::newRow("tokens") << QByteArray("POST") << "/oauth/microsoft365/token";
    QTest::newRow("calendars") << QByteArray("GET") << "/v1/calendars";
    QTest::newRow("new event") << QByteArray("POST") << "/v1/calendars/cal-1/events";
}

void StandInTest::absentFromABackendStartedWithoutIt()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {}, error, false), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const std::string form = authorization(QStringLiteral("http://127.0.0.1:9/cb"), "allow");
    const std::string target = path.replace(QStringLiteral("{authorization}"), QString::fromStdString(form)).toStdString();
    const auto relay = relayOf(client);
    const auto reply = method == "GET" ? relay->Get(target) : relay->Post(target, form, kForm);
    QVERIFY(reply);
    QCOMPARE(reply->status, 404);
    QVERIFY(!reply->has_header("Location"));
}

void StandInTest::consentReturnsOnlyToItsOwnBackend_data()
{
    QTest::addColumn<QString>("redirect"); // {callback}: this backend's own
    QTest::addColumn<int>("status");
    QTest::newRow("its own backend") << "{callback}" << 303;
    QTest::newRow("another site") << "https://evil.example/cb" << 400;
    QTest::newRow("its own origin, another path") << "{callback}/../../../other" << 400;
    QTest::newRow("its own callback with more") << "{callback}?next=https://evil.example/" << 400;
}

void StandInTest::consentReturnsOnlyToItsOwnBackend()
{
    QFETCH(QString, redirect);
    QFETCH(int, status);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QByteArray state = stateOf(client, newCompany(client, QStringLiteral("Collegamento")));
    const QString target = redirect.replace(QStringLiteral("{callback}"), callbackOf(client));
    const auto relay = relayOf(client);
    for (const char *decision : {"allow", "deny"}) {
        const auto reply = relay->Post("/oauth/google/consent", authorization(target, decision, "morvane", state), kForm);
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        if (status == 303)
            QVERIFY(QString::fromStdString(reply->get_header_value("Location")).startsWith(target + QLatin1Char('?')));
        else
            QVERIFY(!reply->has_header("Location"));
        const auto page = relay->Get("/oauth/google/authorize?" + authorization(target));
        QVERIFY(page);
        QCOMPARE(page->status, status == 303 ? 200 : 400);
    }
}


namespace {

// A linked account as one company got it: the statuses of each step and what it handed out.
struct StandInLink
{
    int consent = 0;
    int tokens = 0;
    std::string access;
    std::string refresh;
    std::string events; // its first calendar's events
};

StandInLink linkThrough(httplib::Client &relay, const BackendTestClient &client, const QByteArray &state,
                        const QByteArray &clientId = "morvane")
{
    StandInLink link;
    const auto consent = relay.Post("/oauth/google/consent", authorization(callbackOf(client), "allow", clientId, state), kForm);
    link.consent = consent ? consent->status : 0;
    if (link.consent != 303)
        return link;
    const std::string code = QUrlQuery(QUrl(QString::fromStdString(consent->get_header_value("Location"))))
                                 .queryItemValue(QStringLiteral("code"))
                                 .toStdString();
    const auto tokens = relay.Post("/oauth/google/token",
                                   "grant_type=authorization_code&client_id=" + clientId.toStdString() + "&code=" + code
                                       + "&code_verifier=" + kVerifier.toStdString() + "&redirect_uri="
                                       + QUrl::toPercentEncoding(callbackOf(client)).toStdString(),
                                   kForm);
    link.tokens = tokens ? tokens->status : 0;
    if (link.tokens != 200)
        return link;
    const QJsonObject granted = QJsonDocument::fromJson(QByteArray::fromStdString(tokens->body)).object();
    link.access = granted.value("access_token").toString().toStdString();
    link.refresh = granted.value("refresh_token").toString().toStdString();
    const auto calendars = relay.Get("/v1/calendars", {{"Authorization", "Bearer " + link.access}});
    if (calendars && calendars->status == 200)
        link.events = "/v1/calendars/"
                      + QJsonDocument::fromJson(QByteArray::fromStdString(calendars->body))
                            .object()
                            .value("calendars")
                            .toArray()
                            .at(0)
                            .toObject()
                            .value("id")
                            .toString()
                            .toStdString()
                      + "/events";
    return link;
}

int refreshStatus(httplib::Client &relay, const QByteArray &clientId, const std::string &refresh)
{
    const auto reply =
        relay.Post("/oauth/google/token", "grant_type=refresh_token&client_id=" + clientId.toStdString() + "&refresh_token=" + refresh, kForm);
    return reply ? reply->status : 0;
}

} // namespace

namespace {

// Events listed in a calendar, the first page only; -1 when refused.
int firstPageEvents(httplib::Client &relay, const StandInLink &link)
{
    const auto reply = relay.Get(link.events, {{"Authorization", "Bearer " + link.access}});
    if (!reply || reply->status != 200)
        return -1;
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object().value("events").toArray().size();
}

} // namespace

void StandInTest::oneCompanysFloodEvictsNoOtherCompany_data()
{
    QTest::addColumn<QString>("flood");
    QTest::newRow("consents nobody redeems") << "consents";
    QTest::newRow("refresh grants of one account") << "refreshes";
    QTest::newRow("accounts past the company's share") << "accounts";
    QTest::newRow("made-up client ids") << "clients";
    QTest::newRow("states no company's request issued") << "states";
    QTest::newRow("companies past those held") << "companies";
}

void StandInTest::oneCompanysFloodEvictsNoOtherCompany()
{
    QFETCH(QString, flood);
    // A stand-in of its own: what it holds lives in its process.
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--calendar-oauth-stand-in")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const auto relay = relayOf(client);
    const QString company = newCompany(client, QStringLiteral("Collegata"));
    const QString other = newCompany(client, QStringLiteral("Altra"));
    const QByteArray otherState = stateOf(client, other);

    // A company linked a calendar and put an event in it before the flood.
    const StandInLink linked = linkThrough(*relay, client, stateOf(client, company));
    QCOMPARE(linked.tokens, 200);
    const auto put = relay->Post(linked.events, {{"Authorization", "Bearer " + linked.access}},
                                 R"({"title":"Sopralluogo","start":"2026-03-12T08:00:00Z","end":"2026-03-12T09:00:00Z"})",
                                 "application/json");
    QVERIFY(put);
    QCOMPARE(put->status, 201);

    if (flood == QLatin1String("consents")) {
        // More consents than the stand-in ever kept accounts: none is refused, none makes an account.
        for (int i = 0; i < 600; ++i) {
            const auto reply = relay->Post("/oauth/google/consent", authorization(callbackOf(client), "allow", "morvane", otherState), kForm);
            QVERIFY(reply);
            QCOMPARE(reply->status, 303);
        }
    } else if (flood == QLatin1String("refreshes")) {
        // More refreshes than the stand-in ever kept tokens: each account keeps only its newest access tokens.
        const StandInLink flooding = linkThrough(*relay, client, otherState);
        QCOMPARE(flooding.tokens, 200);
        for (int i = 0; i < 10'000; ++i)
            QCOMPARE(refreshStatus(*relay, "morvane", flooding.refresh), 200);
    } else if (flood == QLatin1String("accounts")) {
        // Another company links more accounts than its share: its own least recently used give way.
        const StandInLink first = linkThrough(*relay, client, otherState);
        QCOMPARE(first.tokens, 200);
        for (int i = 0; i < 130; ++i)
            QCOMPARE(linkThrough(*relay, client, otherState).tokens, 200);
        QCOMPARE(relay->Get("/v1/calendars", {{"Authorization", "Bearer " + first.access}})->status, 401);
    } else if (flood == QLatin1String("clients")) {
        // A client other than the backend's own is refused at every step and takes no place.
        for (int i = 0; i < 6; ++i) {
            const QByteArray clientId = "cliente-" + QByteArray::number(i);
            QCOMPARE(relay->Get("/oauth/google/authorize?" + authorization(callbackOf(client), {}, clientId, otherState))->status, 400);
            const auto consent = relay->Post("/oauth/google/consent", authorization(callbackOf(client), "allow", clientId, otherState), kForm);
            QVERIFY(consent);
            QCOMPARE(consent->status, 400);
            QVERIFY(!consent->has_header("Location"));
            QCOMPARE(refreshStatus(*relay, clientId, linked.refresh), 401);
        }
    } else if (flood == QLatin1String("states")) {
        // A state no waiting request of this backend holds names no company: refused, no code.
        for (const QByteArray &state : {QByteArray("s1"), newId().toUtf8(), QByteArray(200, 'x')}) {
            const auto reply = relay->Post("/oauth/google/consent", authorization(callbackOf(client), "allow", "morvane", state), kForm);
            QVERIFY(reply);
            QCOMPARE(reply->status, 400);
            QVERIFY(!reply->has_header("Location"));
        }
        // Nor one of another provider's request, or one that ran out.
        client.sql(QStringLiteral("update public.calendar_oauth_requests set expires_at = now() where state_hash = $1"),
                   {QString::fromLatin1(QCryptographicHash::hash(otherState, QCryptographicHash::Sha256).toHex())});
        QCOMPARE(relay->Post("/oauth/google/consent", authorization(callbackOf(client), "allow", "morvane", otherState), kForm)->status, 400);
        const QByteArray microsoft = stateOf(client, other);
        QCOMPARE(relay->Post("/oauth/microsoft365/consent", authorization(callbackOf(client), "allow", "morvane", microsoft), kForm)->status,
                 400);
    } else {
        // Fifteen more companies fill the sixteen places; later ones wait for a company to hold nothing.
        QList<int> statuses;
        for (int i = 0; i < 17; ++i) {
            const QByteArray state = stateOf(client, newCompany(client, QStringLiteral("Altra ") + QString::number(i)));
            const auto reply = relay->Post("/oauth/google/consent", authorization(callbackOf(client), "allow", "morvane", state), kForm);
            QVERIFY(reply);
            statuses.append(reply->status);
        }
        QCOMPARE(statuses.count(303), 15);
        QCOMPARE(statuses.mid(15), (QList<int>{429, 429}));
    }

    // The linked company goes on: its calendar API and its event, its refresh, a new link.
    const httplib::Headers bearer{{"Authorization", "Bearer " + linked.access}};
    const auto calendars = relay->Get("/v1/calendars", bearer);
    QVERIFY(calendars);
    QCOMPARE(calendars->status, 200);
    QCOMPARE(firstPageEvents(*relay, linked), 1);
    QCOMPARE(refreshStatus(*relay, "morvane", linked.refresh), 200);
    const StandInLink again = linkThrough(*relay, client, stateOf(client, company));
    QCOMPARE(again.consent, 303);
    QCOMPARE(again.tokens, 200);
}

namespace {

// The resident memory of a process now, in bytes.
qint64 standInResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

std::string eventBody(const QJsonObject &extra, int descriptionBytes = 8)
{
    QJsonObject event{{"title", "Sopralluogo"},
                      {"description", QString(descriptionBytes, u'x')},
                      {"start", "2026-03-12T08:00:00.000Z"},
                      {"end", "2026-03-12T09:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        event.insert(it.key(), it.value());
    return QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString();
}

// Every event of a calendar, page after page; -1 when a page failed.
int listedEvents(httplib::Client &relay, const std::string &events, const std::string &access)
{
    int count = 0;
    std::string token;
    for (int pages = 0; pages < 1000; ++pages) {
        const auto reply = relay.Get(token.empty() ? events : events + "?pageToken=" + token, {{"Authorization", "Bearer " + access}});
        if (!reply || reply->status != 200)
            return -1;
        // Counted without parsing, so that six listings cost the test little: a kept event holds no
        // "id", and a quote inside a text is escaped.
        const std::string &body = reply->body;
        for (std::size_t at = body.find("{\"id\":"); at != std::string::npos; at = body.find("{\"id\":", at + 1))
            ++count;
        const std::string_view marker = ",\"nextPageToken\":\"";
        const std::size_t next = body.rfind(marker);
        if (next == std::string::npos)
            return count;
        const std::size_t from = next + marker.size();
        token = body.substr(from, body.find('"', from) - from);
    }
    return -1;
}

qint64 medianOf(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

void StandInTest::eventsKeepWhatTheyNeedAndListingsHoldNothingUp()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    // Freed memory is handed back at once under AddressSanitizer too, so resident memory shows what is held.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    const bool started = backend.start(fixture.pgConninfo(), {QStringLiteral("--calendar-oauth-stand-in")}, error);
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    QVERIFY2(started, qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const auto relay = relayOf(client);

    // Sixteen companies, the stand-in's most, each with an account.
    QList<StandInLink> links;
    for (int i = 0; i < 16; ++i) {
        links.append(linkThrough(*relay, client, stateOf(client, newCompany(client, QStringLiteral("Piena ") + QString::number(i)))));
        QCOMPARE(links.last().tokens, 200);
    }
    const StandInLink &first = links.first();
    const httplib::Headers bearer{{"Authorization", "Bearer " + first.access}};

    // What an event may hold: the fields an event needs, its recurrence and invitees as texts.
    QJsonArray emptyObjects;
    for (int i = 0; i < 21'780; ++i)
        emptyObjects.append(QJsonObject());
    QJsonArray manyWords;
    for (int i = 0; i < 2000; ++i)
        manyWords.append(QStringLiteral("x"));
    const struct
    {
        const char *what;
        std::string body;
        int status;
    } shapes[] = {
        {"recurrence of 21,780 empty objects", eventBody({{"recurrence", emptyObjects}}), 400},
        {"extra key of 2,000 values", eventBody({{"extra", manyWords}}), 400},
        {"recurrence as an object", eventBody({{"recurrence", QJsonObject{{"freq", "weekly"}}}}), 400},
        {"no start", eventBody({{"start", QJsonValue()}}), 400},
        {"one rule", eventBody({{"recurrence", QJsonArray{"RRULE:FREQ=WEEKLY"}}}), 201},
        {"invitees", eventBody({{"attendees", QJsonArray{"a@b.it"}}}), 201},
        {"an extra key of 60 KB, not kept", eventBody({{"extra", QString(60 * 1024, u'y')}}), 201},
    };
    for (const auto &shape : shapes) {
        const auto reply = relay->Post(first.events, bearer, shape.body, "application/json");
        QVERIFY(reply);
        QVERIFY2(reply->status == shape.status, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(shape.what)).arg(reply->status)));
        if (reply->status == 201)
            QVERIFY2(reply->body.size() < 1024, shape.what);
    }

    // Each company's events fill its share, and no more.
    const qint64 before = standInResidentBytes(backend.processId());
    qint64 counted = 0;
    int stored = 0;
    QList<int> held(links.size(), 0); // each calendar's events: the first holds three of the shapes
    held[0] = 3;
    const std::string largest = eventBody({}, 63 * 1024);
    for (const StandInLink &link : links) {
        int status = 201;
        for (int i = 0; i < 200 && status == 201; ++i) {
            const auto reply = relay->Post(link.events, {{"Authorization", "Bearer " + link.access}}, largest, "application/json");
            QVERIFY(reply);
            status = reply->status;
            if (status == 201) {
                ++stored;
                ++held[int(&link - &links.first())];
                counted += qint64(largest.size());
            }
        }
        QCOMPARE(status, 429);
    }
    // 2 MiB a company: 32 events of 63 KiB and what each costs besides.
    QVERIFY2(stored >= 16 * 30 && stored <= 16 * 33, qPrintable(QString::number(stored)));

    // Six listings of a full calendar at once, page after page; the stand-in's other calls meanwhile
    // are answered as without them.
    auto timedCalendars = [&] {
        QElapsedTimer clock;
        clock.start();
        const auto reply = relay->Get("/v1/calendars", bearer);
        return reply && reply->status == 200 ? clock.nsecsElapsed() / 1000 : qint64(-1);
    };
    QList<qint64> idle;
    for (int i = 0; i < 60; ++i)
        idle.append(timedCalendars());
    std::atomic<bool> listing{true};
    std::atomic<int> listings{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> listers;
    for (int i = 0; i < 6; ++i)
        listers.emplace_back([&, i] {
            const StandInLink &link = links.at(i);
            auto own = relayOf(client);
            while (listing) {
                if (listedEvents(*own, link.events, link.access) != held.at(i))
                    ++wrong;
                ++listings;
            }
        });
    QList<qint64> loaded;
    while (listings < 12 || loaded.size() < 60)
        loaded.append(timedCalendars());
    listing = false;
    for (std::thread &lister : listers)
        lister.join();
    QCOMPARE(wrong.load(), 0);
    QVERIFY(!idle.contains(-1) && !loaded.contains(-1));
    const qint64 idleMedian = std::max<qint64>(medianOf(idle), 200);
    QVERIFY2(medianOf(loaded) <= 20 * idleMedian,
             qPrintable(QStringLiteral("median %1 µs while listing, %2 µs without").arg(medianOf(loaded)).arg(medianOf(idle))));

    // What the stand-in holds stays within twice what it counts.
    const qint64 grown = standInResidentBytes(backend.processId()) - before;
    qInfo("%lld MB more for %lld MB of events; the stand-in's calls answered in %lld µs (median) during six listings, "
          "%lld µs without",
          grown >> 20, counted >> 20, medianOf(loaded), medianOf(idle));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator pads every block and keeps freed memory in per-thread caches
    // of its own, so resident memory says nothing about what the server holds: the bound is the
    // normal build's to check.
    Q_UNUSED(grown);
#else
    QVERIFY2(grown <= 2 * counted,
             qPrintable(QStringLiteral("%1 MB more for %2 MB of events").arg(grown >> 20).arg(counted >> 20)));
#endif
}

#include "moc_stand_in_test.cpp"
