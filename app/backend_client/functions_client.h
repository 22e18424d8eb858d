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
    QCoro::Task<FunctionResponse> invoke(QString name, QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                         QMap<QString, QString> headers = {}, FunctionOptions options = {});

private:
    BackendClient *m_client;
};
