#include "token_cache_test.h"

#include "backend_test_client.h"
#include "security_backend.h"
#include "security_support.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTest>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

qint64 tokenCacheResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// A token as the backend signs one, with the secret of its data folder.
QByteArray signedToken(const QByteArray &secret, const QJsonObject &claims)
{
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray input = encode(R"({"alg":"HS256","typ":"JWT"})") + '.' + encode(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return input + '.' + encode(QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256));
}

std::unique_ptr<httplib::Client> clientOf(const QString &url)
{
    const QUrl address(url);
    return std::make_unique<httplib::Client>(address.host().toStdString(), address.port());
}

} // namespace

void TokenCacheTest::fatTokensLeaveMemoryBounded()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    // Freed memory is handed back at once under AddressSanitizer too, so resident memory shows what is held.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    const bool started = backend.start(fixture.pgConninfo(), {}, error);
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    QVERIFY2(started, qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;

    // One account signed in; its tokens carry 5 KB of metadata of small values, as many as fit.
    const QString email = client.uniqueEmail(QStringLiteral("grasso"));
    client.createUser(email, kTestPassword);
    const QJsonObject session = client.signIn(email, kTestPassword);
    const QByteArray access = session.value("access_token").toString().toUtf8();
    QVERIFY(!access.isEmpty());
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(access.split('.').value(1), QByteArray::Base64UrlEncoding)).object();
    QFile secrets(backend.dataDir() + QStringLiteral("/secrets.json"));
    QVERIFY(secrets.open(QIODevice::ReadOnly));
    const QByteArray secret = QJsonDocument::fromJson(secrets.readAll()).object().value("jwt_secret").toString().toUtf8();
    QJsonArray small;
    for (int i = 0; i < 2400; ++i)
        small.append(0);
    QJsonObject fat = claims;
    fat.insert(QStringLiteral("user_metadata"), QJsonObject{{"valori", small}});
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto tokenNumber = [&](int i) {
        QJsonObject one = fat;
        one.insert(QStringLiteral("iat"), now - i);
        return "Bearer " + signedToken(secret, one).toStdString();
    };

    // Each token identifies its caller on the API (a REST read) and on the relay (a member right
    // the caller lacks: 403, not 401).
    const std::string company = newId().toStdString();
    const std::string anonKey = client.anonKey().toStdString();
    auto ask = [&](httplib::Client &api, httplib::Client &relay, const std::string &bearer) {
        const auto read = api.Get("/rest/v1/companies?select=id", {{"Authorization", bearer}, {"apikey", anonKey}});
        const auto right = relay.Get("/hybrid/v1/storage?companyId=" + company, {{"Authorization", bearer}});
        return std::make_pair(read ? read->status : 0, right ? right->status : 0);
    };
    {
        const auto api = clientOf(client.url());
        const auto relay = clientOf(client.relayUrl());
        for (int i = 0; i < 200; ++i)
            QCOMPARE(ask(*api, *relay, "Bearer " + access.toStdString()), std::make_pair(200, 403));
    }
    const qint64 before = tokenCacheResidentBytes(backend.processId());

    // 4,500 fat tokens, each used once on both servers, four clients at once.
    std::atomic<int> next{1};
    std::atomic<int> wrong{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
            const auto api = clientOf(client.url());
            const auto relay = clientOf(client.relayUrl());
            for (int i = next++; i <= 4500; i = next++)
                if (ask(*api, *relay, tokenNumber(i)) != std::make_pair(200, 403))
                    ++wrong;
        });
    for (std::thread &asker : askers)
        asker.join();
    QCOMPARE(wrong.load(), 0);
    const qint64 grown = tokenCacheResidentBytes(backend.processId()) - before;
    qInfo("%lld MB more after 4,500 fat tokens", grown >> 20);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator pads every block and keeps freed memory in per-thread caches
    // of its own, so resident memory says nothing about what the server holds: the bound is the
    // normal build's to check.
    Q_UNUSED(grown);
#else
    QVERIFY2(grown <= 32 * 1024 * 1024, qPrintable(QStringLiteral("%1 MB more after 4,500 fat tokens").arg(grown >> 20)));
#endif

    // The first of them, long let go, is verified again; a forged variant still is not.
    const auto api = clientOf(client.url());
    const auto relay = clientOf(client.relayUrl());
    QCOMPARE(ask(*api, *relay, tokenNumber(1)), std::make_pair(200, 403));
    std::string forged = tokenNumber(1);
    forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
    QCOMPARE(ask(*api, *relay, forged), std::make_pair(401, 401));
}

#include "moc_token_cache_test.cpp"
