/*
 * Sends one authenticated request per upload or removal to the configured company server and turns
 * its answer into a JSON object or an exception. Both operations funnel into send(), which checks
 * backend mode, session, id and file size before any traffic, then checks the account, the status
 * and the JSON, in that order. Nothing is retried here, and failures reach the caller as
 * StateException or FormatException with user-facing text or the parser's message.
 */
#include "services/documents/native_document_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/deadline_http_client.h"
#include "services/configuration/backend_configuration_service.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>

NativeDocumentService::NativeDocumentService(BackendClient &client, std::unique_ptr<DeadlineHttpClient> http)
    : m_client(client), m_http(std::move(http))
{}

NativeDocumentService::~NativeDocumentService()
{
    dispose();
}

// The pointer is kept after closing, so an explicit call followed by the destructor reaches
// close() twice.
void NativeDocumentService::dispose()
{
    if (m_http)
        m_http->close();
}

// send() uses this text in place of the refusal's body. Statuses without a case, such as 409 or
// 500, get the default, which asks for a check first because the server may already have acted.
QString NativeDocumentService::statusMessage(int status)
{
    switch (status) {
    case 400:
    case 413:
        return QStringLiteral("Documento non valido o troppo grande.");
    case 401:
        return QStringLiteral("La sessione non è più valida. Accedi di nuovo.");
    case 403:
        return QStringLiteral("Non hai il permesso di modificare i documenti.");
    case 404:
        return QStringLiteral("Documento o funzione non disponibile. Verifica la versione di Morvane Server.");
    default:
        return QStringLiteral("Operazione non completata sul server. Verifica lo stato dei documenti prima di riprovare.");
    }
}

QCoro::Task<QJsonObject> NativeDocumentService::upload(QByteArray bytes, OrderedJsonObject metadata)
{
    // Made anew on each call, so uploading again after a failure sends a separate document, not a
    // replacement.
    const QString id = newUuidV4();
    auto sending = send("POST", id, std::make_pair(std::move(bytes), std::move(metadata)));
    const QJsonObject row = co_await std::move(sending);
    co_return row;
}

QCoro::Task<> NativeDocumentService::remove(QString documentId)
{
    // The returned object is dropped, yet send() still demands one: a successful answer with an
    // empty body ends in FormatException.
    auto sending = send("DELETE", std::move(documentId), std::nullopt);
    co_await std::move(sending);
}

QCoro::Task<QJsonObject> NativeDocumentService::send(QByteArray method, QString documentId,
                                                     std::optional<std::pair<QByteArray, OrderedJsonObject>> file)
{
    BackendConfigurationService configurations;
    auto loading = configurations.load();
    const BackendConfiguration configuration = co_await std::move(loading);
    if (configuration.mode() != BackendMode::onPremise)
        throw StateException(QStringLiteral("Seleziona il server aziendale per questa operazione."));
    const std::optional<Session> session = m_client.currentSession();
    if (!session || session->accessToken.isEmpty())
        throw StateException(QStringLiteral("Accedi di nuovo per continuare."));
    // Kept from before the request, to compare with the session found once the answer arrives.
    const QString userId = session->user.id;
    // The id becomes part of the URL and a header: only a UUID may.
    if (!isUuid(documentId))
        throw StateException(QStringLiteral("Identificativo del documento non valido."));

    HttpRequest request;
    request.method = method;
    QString base = configuration.url();
    // The path added below starts with its own slash, so a base ending in "//" loses both.
    while (base.endsWith(u'/'))
        base.chop(1);
    request.url = QUrl(base + QStringLiteral("/api/v1/native/documents/") + documentId);
    request.options.followRedirects = false;
    request.headers = {{"apikey", configuration.publishableKey().toUtf8()},
                       {"Authorization", "Bearer " + session->accessToken.toUtf8()}};
    if (file) {
        const QByteArray &bytes = file->first;
        // The upper bound is inclusive: 104857600 bytes pass, 104857601 do not.
        if (bytes.size() < 1 || bytes.size() > kMaxBytes)
            throw StateException(QStringLiteral("Il documento deve avere dimensione compresa tra 1 byte e 100 MB."));
        OrderedJsonObject metadata = file->second;
        // These three are derived from the id and bytes actually sent, so the metadata matches the
        // URL and body without relying on the caller.
        metadata.set(QStringLiteral("id"), documentId);
        metadata.set(QStringLiteral("file_size"), static_cast<double>(bytes.size()));
        metadata.set(QStringLiteral("native_sha256"),
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper()));
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        // Base64 keeps the JSON within plain ASCII on one header line, at four characters for
        // every three bytes: 300 bytes become 400.
        request.headers.append(qMakePair(QByteArray("X-Morvane-Document"), QByteArray(metadata.toJson().toBase64())));
        request.body = bytes;
    }

    auto sending = m_http->send(std::move(request), kFirstByteDeadline, kBodyDeadline);
    const HttpResponse response = co_await std::move(sending);

    // An answer given to another user's request is not this user's to read.
    const std::optional<Session> after = m_client.currentSession();
    // Compares users, not tokens, so a token renewed during the wait passes, while a sign-out does
    // not. The server may have completed the operation even when this throws.
    if (!after || after->user.id != userId)
        throw StateException(QStringLiteral("Account cambiato. Accedi nuovamente ai documenti."));
    if (!response.isSuccess())
        throw StateException(statusMessage(response.status));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(error.errorString());
    // Valid JSON can still be an array: "[]" parses without error and is refused here.
    if (!document.isObject())
        throw FormatException(QStringLiteral("La risposta del server non è un oggetto JSON."));
    co_return document.object();
}
