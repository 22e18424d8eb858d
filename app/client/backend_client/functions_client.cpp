#include "backend_client/functions_client.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void FunctionResponse::throwIfError() const
{
    if (isSuccess())
        return;
    const QJsonObject object = data.toObject();
    QString message = object.value(QLatin1String("error")).toString();
    if (message.isEmpty())
        message = object.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = body.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QString::fromUtf8(body);
    throw FunctionException(status, object.value(QLatin1String("code")).toString(), message,
                            object.value(QLatin1String("details")).toString());
}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(QString name, QJsonValue body, QMap<QString, QString> headers,
                                                      FunctionOptions options)
{
    HttpRequest request;
    request.method = options.method;
    request.options = options;
    if (body.isObject() || body.isArray()) {
        request.body = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        request.headers.emplaceBack("Content-Type", "application/json");
    } else if (body.isString()) {
        request.body = body.toString().toUtf8();
        request.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    }
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    auto call = send(std::move(name), std::move(request));
    co_return co_await std::move(call);
}

QCoro::Task<FunctionResponse> FunctionsClient::invokeJson(QString name, QByteArray json)
{
    HttpRequest request;
    request.method = "POST";
    request.body = std::move(json);
    request.headers.emplaceBack("Content-Type", "application/json");
    auto call = send(std::move(name), std::move(request));
    co_return co_await std::move(call);
}

QCoro::Task<FunctionResponse> FunctionsClient::send(QString name, HttpRequest request)
{
    request.url = m_client->endpoint(QStringLiteral("/functions/v1/")
                                     + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const HttpResponse http = co_await m_client->send(std::move(request));
    FunctionResponse response;
    response.status = http.status;
    response.body = http.body;
    response.headers = http.headers;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + http.body + "]", &error);
    if (!http.body.trimmed().isEmpty())
        response.data = error.error == QJsonParseError::NoError ? document.array().at(0)
                                                                : QJsonValue(QString::fromUtf8(http.body));
    co_return response;
}
