#include "backend_client/backend_exception.h"

#include "backend_client/http_types.h"
#include "utils/server_failure_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

BackendException::BackendException(int status, QString code, QString message, QString details)
    : m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
    describe("BackendException");
}

QString BackendException::text() const
{
    if (const auto *network = dynamic_cast<const NetworkException *>(this))
        return (network->timedOut() ? ServerFailureText::kTimedOut : ServerFailureText::kUnreachable).toString();
    if (m_status >= 500)
        return ServerFailureText::kServerError.toString();
    // "HTTP 404" is the client's own stand-in for an empty answer, not the server's reason.
    if (m_message == QStringLiteral("HTTP %1").arg(m_status))
        return ServerFailureText::kRefused.toString();
    return ServerFailureText::refused(m_message);
}

void BackendException::describe(const char *kind, const QString &extra)
{
    QString text = QString::fromLatin1(kind) + QStringLiteral("(message: ") + m_message;
    if (m_status != 0)
        text += QStringLiteral(", statusCode: ") + QString::number(m_status);
    if (!m_code.isEmpty())
        text += QStringLiteral(", code: ") + m_code;
    if (!m_details.isEmpty())
        text += QStringLiteral(", details: ") + m_details;
    text += extra + QLatin1Char(')');
    m_description = text.toStdString();
}

PostgrestException::PostgrestException(int status, QString code, QString message, QString details, QString hint)
    : BackendException(status, std::move(code), std::move(message), std::move(details))
    , m_hint(std::move(hint))
{
    describe("PostgrestException", m_hint.isEmpty() ? QString() : QStringLiteral(", hint: ") + m_hint);
}

PostgrestException postgrestError(const HttpResponse &response, const QString &fallback)
{
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    const auto text = [&body](const char *key) {
        const QJsonValue value = body.value(QLatin1String(key));
        return value.isString() ? value.toString() : QString();
    };
    QString message = text("message");
    if (message.isEmpty())
        message = fallback;
    return PostgrestException(response.status, text("code"), message, text("details"), text("hint"));
}

AuthException::AuthException(int status, QString code, QString message, QString details)
    : BackendException(status, std::move(code), std::move(message), std::move(details))
{
    describe("AuthException");
}

StorageException::StorageException(int status, QString code, QString message, QString details)
    : BackendException(status, std::move(code), std::move(message), std::move(details))
{
    describe("StorageException");
}

FunctionException::FunctionException(int status, QString code, QString message, QString details)
    : BackendException(status, std::move(code), std::move(message), std::move(details))
{
    describe("FunctionException");
}

NetworkException::NetworkException(bool timedOut, QString message)
    : BackendException(0, timedOut ? QStringLiteral("timeout") : QStringLiteral("network"), std::move(message))
    , m_timedOut(timedOut)
{
    describe("NetworkException");
}
