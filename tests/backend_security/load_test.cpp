#include "load_test.h"

#include "backend_test_client.h"
#include "isolated_database.h"
#include "security_support.h"
#include "security_backend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Peak resident memory of a process, from the kernel's own record.
qint64 peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

std::unique_ptr<QTcpSocket> connectTo(const QString &url)
{
    const QUrl base(url);
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(base.host(), static_cast<quint16>(base.port()));
    return socket;
}

} // namespace

namespace {

// A frozen API waits for the polls to end; a responsive one answers well inside this.
#ifdef MORVANE_INSTRUMENTED
constexpr qint64 kAnswerMs = 4000;
#else
constexpr qint64 kAnswerMs = 1000;
#endif

} // namespace

void LoadTest::concurrentChatPollsLeaveTheApiAnswering()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    IsolatedDatabase database(fixture.pgConninfo());
    QVERIFY2(database.isReady(), qPrintable(database.error()));
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(database.conninfo(), {}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("poll"));
    QVERIFY(!owner.token.isEmpty());

    // The chat page's session, as the application opens it.
    QNetworkAccessManager network;
    auto relayPost = [&](const QString &path, const QJsonObject &body, const QString &token) {
        QNetworkRequest request(QUrl(client.relayUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(10000);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    };
    const QJsonObject bootstrap = relayPost(QStringLiteral("/morvane/bootstrap"),
                                            {{"companyId", owner.company}, {"participants", QJsonArray()}}, owner.token);
    const QJsonObject login = relayPost(QStringLiteral("/chat/v1/login"),
                                        {{"type", "org.matrix.login.jwt"}, {"token", bootstrap.value(QStringLiteral("loginToken"))}}, {});
    const QString chat = login.value(QStringLiteral("access_token")).toString();
    QVERIFY2(!chat.isEmpty(), QJsonDocument(bootstrap).toJson().constData());

    // Four windows of 32 polls at once, as the page polls, all of one member.
    const QUrl relay(client.relayUrl());
    std::vector<std::unique_ptr<QTcpSocket>> polls;
    for (int i = 0; i < 4 * 32; ++i) {
        polls.push_back(connectTo(client.relayUrl()));
        QTcpSocket *socket = polls.back().get();
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, chat, relay] {
            socket->write("GET /chat/v1/state HTTP/1.1\r\nHost: " + relay.host().toLatin1() + "\r\nAuthorization: Bearer " + chat.toUtf8()
                          + "\r\nConnection: close\r\n\r\n");
        });
    }
    const QString read = client.url() + QStringLiteral("/rest/v1/companies?select=id");
    const Timed during = timedGet(read, owner.token, client.anonKey());
    QCOMPARE(during.status, 200);
    QVERIFY2(during.milliseconds < kAnswerMs, qPrintable(QString::number(during.milliseconds)));
    QVERIFY(timedGet(client.url() + QStringLiteral("/auth/v1/health"), {}, {}).milliseconds < kAnswerMs);

    // Every poll is answered, and the API still answers after them.
    QDeadlineTimer deadline(60000);
    int answered = 0;
    for (auto &socket : polls) {
        while (socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            socket->waitForDisconnected(int(deadline.remainingTime()));
        answered += socket->readAll().startsWith("HTTP/1.1 200") ? 1 : 0;
    }
    QCOMPARE(answered, int(polls.size()));
    const Timed after = timedGet(read, owner.token, client.anonKey());
    QCOMPARE(after.status, 200);
    QVERIFY2(after.milliseconds < kAnswerMs, qPrintable(QString::number(after.milliseconds)));
}

void LoadTest::aFullPoolAnswersBusy()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    IsolatedDatabase database(fixture.pgConninfo());
    QVERIFY2(database.isReady(), qPrintable(database.error()));
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(database.conninfo(), {QStringLiteral("--db-connections"), QStringLiteral("1"), QStringLiteral("--db-wait-ms"),
                                                 QStringLiteral("300")},
                           error),
             qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("busy"));
    QVERIFY(!owner.token.isEmpty());

    // The company's row is locked elsewhere: an update of it holds the one connection while it waits.
    PGconn *locker = PQconnectdb(database.conninfo().toUtf8().constData());
    QCOMPARE(PQstatus(locker), CONNECTION_OK);
    PQclear(PQexec(locker, "begin"));
    const QByteArray lock = "select 1 from public.companies where id = '" + owner.company.toLatin1() + "' for update";
    PQclear(PQexec(locker, lock.constData()));
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(client.url() + QStringLiteral("/rest/v1/companies?id=eq.") + owner.company));
    request.setRawHeader("apikey", client.anonKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + owner.token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *blocked = network.sendCustomRequest(request, "PATCH", R"({"city":"Pavia"})");
    auto apiWaitsOnTheLock = [locker] {
        PGresult *waiting = PQexec(locker, "select count(*) from pg_stat_activity where wait_event_type = 'Lock'"
                                           " and datname = current_database() and application_name = 'morvane-api'");
        const bool found = QByteArray(PQgetvalue(waiting, 0, 0)) == "1";
        PQclear(waiting);
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(apiWaitsOnTheLock(), 10000);

    const Timed busy = timedGet(client.url() + QStringLiteral("/rest/v1/companies?select=id"), owner.token, client.anonKey());
    QCOMPARE(busy.status, 503);
    QCOMPARE(busy.retryAfter, QByteArray("1"));
    QVERIFY2(busy.milliseconds < 2000, qPrintable(QString::number(busy.milliseconds)));

    PQclear(PQexec(locker, "commit"));
    PQfinish(locker);
    QSignalSpy finished(blocked, &QNetworkReply::finished);
    QVERIFY(blocked->isFinished() || finished.wait(10000));
    QCOMPARE(blocked->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    blocked->deleteLater();
    QCOMPARE(timedGet(client.url() + QStringLiteral("/rest/v1/companies?select=id"), owner.token, client.anonKey()).status, 200);
}

void LoadTest::slowClientsAndLargeUploadsLeaveTheApiAnswering()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--header-timeout"), QStringLiteral("3")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("slow"));
    QVERIFY(!owner.token.isEmpty());

    // Three hundred clients that send their head a line at a time, never finishing it.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(connectTo(client.url()));
        QTcpSocket *socket = slow.back().get();
        QObject::connect(socket, &QTcpSocket::connected, socket,
                         [socket] { socket->write("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"); });
    }
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, &trickle, [&slow] {
        for (auto &socket : slow)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("X-Slow: a\r\n");
    });
    trickle.start(200);

    // Eight uploads of 100 MB each, with no credentials, sent as fast as the server takes them.
    const QByteArray chunk(1024 * 1024, 'x');
    std::vector<std::unique_ptr<QTcpSocket>> uploads;
    for (int i = 0; i < 8; ++i) {
        uploads.push_back(connectTo(client.url()));
        QTcpSocket *socket = uploads.back().get();
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, chunk, i] {
            socket->write("POST /storage/v1/object/quillane-documents/x/upload-" + QByteArray::number(i)
                          + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/pdf\r\nContent-Length: 104857600\r\n\r\n");
            socket->write(chunk);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
            if (socket->bytesToWrite() < chunk.size() && socket->state() == QAbstractSocket::ConnectedState)
                socket->write(chunk);
        });
    }

    QTest::qWait(1000);
    const QString read = client.url() + QStringLiteral("/rest/v1/companies?select=id");
    for (int i = 0; i < 5; ++i) {
        const Timed health = timedGet(client.url() + QStringLiteral("/auth/v1/health"), {}, {});
        const Timed rows = timedGet(read, owner.token, client.anonKey());
        QCOMPARE(health.status, 200);
        QCOMPARE(rows.status, 200);
        QVERIFY2(health.milliseconds < kAnswerMs && rows.milliseconds < kAnswerMs,
                 qPrintable(QStringLiteral("%1 ms, %2 ms").arg(health.milliseconds).arg(rows.milliseconds)));
        QTest::qWait(200);
    }
    // The uploads were refused before their bodies were read: the server stayed small.
    const qint64 peak = peakMegabytes(backend.processId());
    QVERIFY2(peak > 0 && peak < 1024, qPrintable(QString::number(peak)));
    // Past the head's deadline (3 s from the accept) the slow clients are let go.
    auto allLetGo = [&slow] {
        return std::all_of(slow.begin(), slow.end(),
                           [](const auto &socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allLetGo(), 5000);
    trickle.stop();
}

#include "moc_load_test.cpp"
