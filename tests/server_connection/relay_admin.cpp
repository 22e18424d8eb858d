/*
 * Sends test-administration requests to the local relay and blocks the calling test until the
 * answer is in. Both public functions go through one POST coroutine and one URL: one turns a 200
 * answer into a pairing code, the other hands back the bare status so that refusals can be
 * checked.
 */
#include "relay_admin.h"

#include "support/await.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <stdexcept>

namespace {

struct AdminAnswer
{
    int status = 0;
    QByteArray body;
};

// The arguments are taken by value because the coroutine suspends: its frame must own them, and
// the network manager, until the reply has finished.
QCoro::Task<AdminAnswer> post(QUrl url, QString bearer, QByteArray body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("content-type", "application/json");
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QNetworkReply *reply = network.post(request, body);
    co_await reply;
    AdminAnswer answer;
    // Without an HTTP response the attribute is invalid and converts to 0, which makePairingCode()
    // treats as a refusal too.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    co_return answer;
}

QUrl adminUrl(const TestBackend &backend)
{
    QUrl url = backend.relayUrl();
    url.setPath(QStringLiteral("/admin/v1/pairing-codes"));
    return url;
}

} // namespace

PairingCode makePairingCode(const TestBackend &backend, const QJsonObject &options)
{
    const AdminAnswer answer =
        awaitTask(post(adminUrl(backend), backend.serviceKey(), QJsonDocument(options).toJson(QJsonDocument::Compact)));
    if (answer.status != 200)
        throw std::runtime_error("pairing code refused: " + std::to_string(answer.status) + " " + answer.body.toStdString());
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    return {object.value(QStringLiteral("code")).toString(), object.value(QStringLiteral("serverId")).toString()};
}

int pairingAdminStatus(const TestBackend &backend, const QString &bearer)
{
    return awaitTask(post(adminUrl(backend), bearer, QByteArrayLiteral("{}"))).status;
}
