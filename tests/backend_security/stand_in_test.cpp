#include "stand_in_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <memory>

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
std::string authorization(const QString &redirect, const QByteArray &decision = {})
{
    QByteArray form = "response_type=code&client_id=morvane&state=s1&code_challenge_method=S256&code_challenge=" + challenge()
                      + "&redirect_uri=" + QUrl::toPercentEncoding(redirect);
    if (!decision.isEmpty())
        form += "&decision=" + decision;
    return form.toStdString();
}

constexpr const char *kForm = "application/x-www-form-urlencoded";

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
    const QString target = redirect.replace(QStringLiteral("{callback}"), callbackOf(client));
    const auto relay = relayOf(client);
    for (const char *decision : {"allow", "deny"}) {
        const auto reply = relay->Post("/oauth/google/consent", authorization(target, decision), kForm);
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

void StandInTest::accountsAndEventsAreBounded()
{
    // A stand-in of its own: its accounts and events live in its process.
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--calendar-oauth-stand-in")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const auto relay = relayOf(client);
    const std::string consent = authorization(callbackOf(client), "allow");

    // Every consent makes an account, up to the stand-in's 500.
    std::string code;
    for (int i = 0; i < 500; ++i) {
        const auto reply = relay->Post("/oauth/google/consent", consent, kForm);
        QVERIFY(reply);
        QCOMPARE(reply->status, 303);
        if (code.empty())
            code = QUrlQuery(QUrl(QString::fromStdString(reply->get_header_value("Location"))))
                       .queryItemValue(QStringLiteral("code"))
                       .toStdString();
    }
    const auto refused = relay->Post("/oauth/google/consent", consent, kForm);
    QVERIFY(refused);
    QCOMPARE(refused->status, 429);
    QVERIFY(!refused->has_header("Location"));

    // The first account's calendar takes events up to 64 KiB each and 32 MiB in all.
    const auto tokens = relay->Post("/oauth/google/token",
                                    "grant_type=authorization_code&client_id=morvane&code=" + code
                                        + "&code_verifier=" + kVerifier.toStdString() + "&redirect_uri="
                                        + QUrl::toPercentEncoding(callbackOf(client)).toStdString(),
                                    kForm);
    QVERIFY(tokens);
    QVERIFY2(tokens->status == 200, tokens->body.c_str());
    const QString access = QJsonDocument::fromJson(QByteArray::fromStdString(tokens->body)).object().value("access_token").toString();
    const httplib::Headers bearer{{"Authorization", "Bearer " + access.toStdString()}};
    const auto calendars = relay->Get("/v1/calendars", bearer);
    QVERIFY(calendars && calendars->status == 200);
    const std::string events = "/v1/calendars/"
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
    const auto event = [](int descriptionBytes) {
        return QJsonDocument(QJsonObject{{"title", "Sopralluogo"},
                                         {"description", QString(descriptionBytes, u'x')},
                                         {"start", "2026-03-12T08:00:00.000Z"},
                                         {"end", "2026-03-12T09:00:00.000Z"}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    };
    const auto tooLarge = relay->Post(events, bearer, event(70 * 1024), "application/json");
    QVERIFY(tooLarge);
    QCOMPARE(tooLarge->status, 413);
    int stored = 0;
    int last = 0;
    while (stored < 600) {
        const auto reply = relay->Post(events, bearer, event(63 * 1024), "application/json");
        QVERIFY(reply);
        last = reply->status;
        if (last != 201)
            break;
        ++stored;
    }
    QCOMPARE(last, 429);
    QVERIFY2(stored >= 500 && stored <= 520, qPrintable(QString::number(stored)));
}
