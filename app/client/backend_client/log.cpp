#include "backend_client/log.h"

#include "backend_client/backend_exception.h"
#include "utils/app_exception.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcClient, "morvane.client", QtInfoMsg)

namespace {

QString kindOf(const BackendException &error)
{
    if (dynamic_cast<const PostgrestException *>(&error))
        return QStringLiteral("PostgrestException");
    if (dynamic_cast<const AuthException *>(&error))
        return QStringLiteral("AuthException");
    if (dynamic_cast<const StorageException *>(&error))
        return QStringLiteral("StorageException");
    if (dynamic_cast<const FunctionException *>(&error))
        return QStringLiteral("FunctionException");
    if (dynamic_cast<const NetworkException *>(&error))
        return QStringLiteral("NetworkException");
    return QStringLiteral("BackendException");
}

QString scrubbed(QString text)
{
    // A JWT (access token, publishable or service key), whatever quotes it.
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]*"));
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)\\S+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Filters, recovery tokens and signed links travel in a URL's query or fragment.
    static const QRegularExpression urlTail(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^\\s?#\"'<>]*)[?#][^\\s\"'<>]*"));
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/\\s@\"'<>]*@"));
    text.replace(jwt, QStringLiteral("<token>"));
    text.replace(bearer, QStringLiteral("\\1<token>"));
    text.replace(urlTail, QStringLiteral("\\1"));
    text.replace(userInfo, QStringLiteral("\\1"));
    return text;
}

// PostgreSQL and PostgREST quote the request's own values in some messages: after a colon
// ("invalid input syntax for type uuid: "…"") or, for a request they cannot parse, in parentheses.
QString withoutRequestValues(QString message)
{
    static const QRegularExpression quotedValue(QStringLiteral(": \".*\"$"));
    static const QRegularExpression parsedRequest(QStringLiteral("^(\"?failed to parse [^(]*)\\(.*\\)"));
    message.replace(quotedValue, QStringLiteral(": \"…\""));
    message.replace(parsedRequest, QStringLiteral("\\1(…)"));
    return message;
}

// Our own failures in words: the pages show them as "Exception: " and the message, which says
// nothing in a log but reads there as a crash.
QString ownText(const std::exception &error)
{
    static const QLatin1String plain("Exception: ");
    static const QLatin1String format("FormatException: ");
    const QString text = errorText(error);
    if (text.startsWith(plain))
        return text.mid(plain.size());
    if (text.startsWith(format))
        return QStringLiteral("unreadable data: ") + text.mid(format.size());
    return text;
}

} // namespace

QString logText(const std::exception &error)
{
    const auto *backend = dynamic_cast<const BackendException *>(&error);
    if (!backend)
        return scrubbed(ownText(error));
    // Each part on its own, so a scrubbed tail never takes the separators with it.
    const QString message = dynamic_cast<const PostgrestException *>(backend) ? withoutRequestValues(backend->message())
                                                                              : backend->message();
    QString text = kindOf(*backend) + QStringLiteral("(message: ") + scrubbed(message);
    if (backend->status() != 0)
        text += QStringLiteral(", statusCode: ") + QString::number(backend->status());
    if (!backend->code().isEmpty())
        text += QStringLiteral(", code: ") + scrubbed(backend->code());
    return text + QLatin1Char(')');
}
