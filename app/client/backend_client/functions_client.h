#pragma once

#include "backend_client/http_types.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// An edge function's answer, whatever its status.
struct FunctionResponse
{
    int status = 0;
    QByteArray body;
    QJsonValue data; // the body parsed as JSON; the text itself when it is not JSON
    QList<QPair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return status >= 200 && status < 300; }
    // For callers that treat any status outside 2xx as a failure.
    void throwIfError() const;
};

struct FunctionOptions : RequestOptions
{
    QByteArray method = "POST";
};

// Calls the backend's edge functions under /functions/v1.
class FunctionsClient
{
public:
    explicit FunctionsClient(BackendClient *client) : m_client(client) {}

    // A JSON body (undefined: none). Headers given here replace the client's own,
    // "Authorization" included.
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body, QMap<QString, QString> headers,
                                         FunctionOptions options);
    // No defaulted parameters on the coroutine itself: GCC 12 destroys default-argument
    // temporaries of a co_await'ed call twice, and the options' method owns heap memory.
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body = QJsonValue(QJsonValue::Undefined))
    {
        return invoke(std::move(name), std::move(body), QMap<QString, QString>(), FunctionOptions());
    }
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body, QMap<QString, QString> headers)
    {
        return invoke(std::move(name), std::move(body), std::move(headers), FunctionOptions());
    }

    // A body already written as JSON text, sent byte for byte: for bodies whose key order is fixed.
    QCoro::Task<FunctionResponse> invokeJson(QString name, QByteArray json);

private:
    QCoro::Task<FunctionResponse> send(QString name, HttpRequest request);

    BackendClient *m_client;
};
