#include "backend_client/storage_bucket.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/http_methods.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Named: GCC 12 miscompiles some literals inside co_await argument lists.

QList<QPair<QByteArray, QByteArray>> jsonHeaders()
{
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.emplaceBack("Content-Type", "application/json");
    return headers;
}

} // namespace

StorageException storageError(const HttpResponse &response)
{
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    QString message = body.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = response.body.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                          : QString::fromUtf8(response.body);
    QString code = body.value(QLatin1String("error")).toString();
    if (code.isEmpty())
        code = body.value(QLatin1String("code")).toString();
    return StorageException(response.status, code, message);
}

namespace {

QCoro::Task<HttpResponse> call(BackendClient *client, QByteArray method, QString path, QByteArray body,
                               QList<QPair<QByteArray, QByteArray>> headers, RequestOptions options)
{
    HttpRequest request;
    request.method = method;
    request.url = client->endpoint(QStringLiteral("/storage/v1/") + path);
    request.body = std::move(body);
    request.headers = std::move(headers);
    request.options = options;
    HttpResponse response = co_await client->send(std::move(request));
    if (!response.isSuccess())
        throw storageError(response);
    co_return response;
}

QList<QJsonObject> objectsOf(const QByteArray &body)
{
    QList<QJsonObject> objects;
    const QJsonArray array = QJsonDocument::fromJson(body).array();
    for (const QJsonValue &value : array)
        objects.append(value.toObject());
    return objects;
}

} // namespace

QString StorageBucket::encodedPath(const QString &path)
{
    const QStringList pieces = path.split(QLatin1Char('/'));
    QStringList encoded;
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            throw StorageException(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid object path: ") + path);
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(piece)));
    }
    return encoded.join(QLatin1Char('/'));
}

QCoro::Task<QString> StorageBucket::upload(QString path, QByteArray data, FileOptions options,
                                           RequestOptions request) const
{
    const QString target = QStringLiteral("object/") + encodedPath(m_bucket) + QLatin1Char('/') + encodedPath(path);
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.emplaceBack("Content-Type", options.contentType.toUtf8());
    headers.emplaceBack("Cache-Control", "max-age=" + options.cacheControl.toUtf8());
    headers.emplaceBack("x-upsert", options.upsert ? "true" : "false");
    const HttpResponse response =
        co_await call(m_client, http_method::kPost, target, std::move(data), headers, request);
    const QString key = QJsonDocument::fromJson(response.body).object().value(QLatin1String("Key")).toString();
    co_return key.isEmpty() ? m_bucket + QLatin1Char('/') + path : key;
}

QCoro::Task<QByteArray> StorageBucket::download(QString path, RequestOptions request) const
{
    const QString target = QStringLiteral("object/") + encodedPath(m_bucket) + QLatin1Char('/') + encodedPath(path);
    const HttpResponse response = co_await call(m_client, http_method::kGet, target, QByteArray(), {}, request);
    co_return response.body;
}

QCoro::Task<QList<QJsonObject>> StorageBucket::remove(QStringList paths, RequestOptions request) const
{
    QJsonArray prefixes;
    for (const QString &path : paths) {
        encodedPath(path); // refuses bad paths before anything is sent
        prefixes.append(path);
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("prefixes"), prefixes}}).toJson(QJsonDocument::Compact);
    const HttpResponse response =
        co_await call(m_client, http_method::kDelete, QStringLiteral("object/") + encodedPath(m_bucket), body,
                      jsonHeaders(), request);
    co_return objectsOf(response.body);
}

QCoro::Task<QList<QJsonObject>> StorageBucket::list(QString folder, SearchOptions options, RequestOptions request) const
{
    if (!folder.isEmpty())
        encodedPath(folder);
    const QJsonObject body{
        {QStringLiteral("prefix"), folder},
        {QStringLiteral("limit"), options.limit},
        {QStringLiteral("offset"), options.offset},
        {QStringLiteral("sortBy"), QJsonObject{{QStringLiteral("column"), options.sortColumn},
                                              {QStringLiteral("order"), options.ascending ? "asc" : "desc"}}},
        {QStringLiteral("search"), options.search},
    };
    const HttpResponse response =
        co_await call(m_client, http_method::kPost, QStringLiteral("object/list/") + encodedPath(m_bucket),
                      QJsonDocument(body).toJson(QJsonDocument::Compact), jsonHeaders(), request);
    co_return objectsOf(response.body);
}

QCoro::Task<QString> StorageBucket::createSignedUrl(QString path, int expiresInSecs, RequestOptions request) const
{
    const QString target =
        QStringLiteral("object/sign/") + encodedPath(m_bucket) + QLatin1Char('/') + encodedPath(path);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("expiresIn"), expiresInSecs}}).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await call(m_client, http_method::kPost, target, body, jsonHeaders(), request);
    const QString signedPath =
        QJsonDocument::fromJson(response.body).object().value(QLatin1String("signedURL")).toString();
    if (signedPath.isEmpty())
        throw StorageException(response.status, QStringLiteral("client"), QStringLiteral("The answer holds no signed URL"));
    // The server answers with a path below /storage/v1.
    co_return m_client->endpoint(QStringLiteral("/storage/v1")).toString() + signedPath;
}
