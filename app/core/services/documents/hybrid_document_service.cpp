#include "services/documents/hybrid_document_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/http_types.h"
#include "services/configuration/backend_configuration_service.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kUnavailable = QStringLiteral("Server documenti non disponibile o accesso non consentito.");

QString stateOf(const QJsonObject &answer) { return answer.value(QStringLiteral("state")).toString(); }

// Ids travel in a path and a header: only a UUID may.
void requireUuid(const QString &id)
{
    if (!isUuid(id))
        throw StateException(QStringLiteral("Identificativo del documento non valido."));
}

} // namespace

HybridDocumentService::HybridDocumentService(BackendClient &client) : m_client(client) {}

QUrl HybridDocumentService::url(const QString &path) const
{
    QString origin = BackendConfigurationService::relayOrigin().toString();
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return QUrl(origin + QStringLiteral("/hybrid") + path);
}

QList<QPair<QByteArray, QByteArray>> HybridDocumentService::headers() const
{
    const std::optional<Session> session = m_client.currentSession();
    if (!session || session->accessToken.isEmpty())
        throw StateException(QStringLiteral("Accedi nuovamente a Morvane."));
    return {{"Authorization", "Bearer " + session->accessToken.toUtf8()}};
}

QCoro::Task<QJsonObject> HybridDocumentService::json(QString path, std::optional<QJsonObject> body)
{
    HttpRequest request;
    request.url = url(path);
    request.headers = headers();
    request.options.timeoutMs = kJsonTimeoutMs;
    if (body) {
        request.method = "POST";
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    auto sending = m_client.send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    if (response.status != 200)
        throw StateException(kUnavailable);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        throw FormatException(QStringLiteral("Risposta del server documenti non valida."));
    co_return document.object();
}

QCoro::Task<QJsonObject> HybridDocumentService::json(QString path)
{
    auto asking = json(std::move(path), std::nullopt);
    const QJsonObject answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<QString> HybridDocumentService::uploadServer(QString companyId)
{
    auto asking = json(QStringLiteral("/v1/storage?companyId=") + QString::fromLatin1(QUrl::toPercentEncoding(companyId)));
    const QJsonObject answer = co_await std::move(asking);
    const QJsonArray servers = answer.value(QStringLiteral("servers")).toArray();
    if (answer.value(QStringLiteral("mode")).toString() != QLatin1String("hybrid") || servers.size() != 1
        || !servers.first().isObject() || !servers.first().toObject().value(QStringLiteral("id")).isString())
        throw StateException(
            QStringLiteral("Per caricare documenti Hybrid deve essere configurato un solo Server di destinazione."));
    co_return servers.first().toObject().value(QStringLiteral("id")).toString();
}

QCoro::Task<QString> HybridDocumentService::reservationState(QString documentId)
{
    auto asking = json(QStringLiteral("/v1/reservations/") + documentId);
    const QJsonObject answer = co_await std::move(asking);
    co_return stateOf(answer);
}

QCoro::Task<HttpResponse> HybridDocumentService::files(QByteArray method, QString documentId, QByteArray body,
                                                       QList<QPair<QByteArray, QByteArray>> extra)
{
    HttpRequest request;
    request.method = method;
    request.url = url(QStringLiteral("/v1/files"));
    request.headers = headers();
    request.headers.append(qMakePair(QByteArray("X-Morvane-Document"), QByteArray(documentId.toUtf8())));
    request.headers.append(extra);
    request.body = std::move(body);
    request.options.timeoutMs = kFileTimeoutMs;
    auto sending = m_client.send(std::move(request));
    const HttpResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<> HybridDocumentService::upload(QString documentId, QString serverId, QByteArray bytes)
{
    requireUuid(documentId);
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const qint64 length = bytes.size();
    const QJsonObject reservation{
        {QStringLiteral("documentId"), documentId},
        {QStringLiteral("serverId"), serverId},
        {QStringLiteral("length"), static_cast<double>(length)},
        {QStringLiteral("sha256"), QString::fromLatin1(hash.toHex())},
    };
    auto reserving = json(QStringLiteral("/v1/reservations"), reservation);
    const QJsonObject reserved = co_await std::move(reserving);
    if (stateOf(reserved) == QLatin1String("ready"))
        co_return;

    // A failed send is not reported: the state and the reconcile read decide.
    bool sent = false;
    try {
        auto sending = files("PUT", documentId, bytes, {});
        const HttpResponse response = co_await std::move(sending);
        sent = response.status == 200;
    } catch (const std::exception &) {
        sent = false;
    }
    if (sent)
        co_return;

    auto asking = reservationState(documentId);
    if (co_await std::move(asking) == QLatin1String("ready"))
        co_return;

    auto reading = files("GET", documentId, {}, {{"X-Morvane-Reconcile", "1"}});
    const HttpResponse stored = co_await std::move(reading);
    if (stored.status == 200 && stored.body.size() == length
        && QCryptographicHash::hash(stored.body, QCryptographicHash::Sha256) == hash) {
        auto confirming = reservationState(documentId);
        if (co_await std::move(confirming) == QLatin1String("ready"))
            co_return;
    }
    throw StateException(
        QStringLiteral("Salvataggio sul Server non confermato. Il documento resta in attesa; riferimento ") + documentId
        + u'.');
}

QCoro::Task<QByteArray> HybridDocumentService::download(QString documentId)
{
    requireUuid(documentId);
    auto reading = files("GET", documentId, {}, {});
    const HttpResponse response = co_await std::move(reading);
    if (response.status != 200)
        throw StateException(QStringLiteral("Documento non disponibile. Verifica che il Server aziendale sia online."));
    co_return response.body;
}

QCoro::Task<> HybridDocumentService::remove(QString documentId)
{
    requireUuid(documentId);
    auto removing = files("DELETE", documentId, {}, {});
    const HttpResponse response = co_await std::move(removing);
    if (response.status == 200)
        co_return;
    auto asking = reservationState(documentId);
    if (co_await std::move(asking) == QLatin1String("deleted"))
        co_return;
    throw StateException(QStringLiteral("Cancellazione sul Server non confermata. Puoi riprovare."));
}
