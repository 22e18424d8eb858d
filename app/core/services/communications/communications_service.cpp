#include "services/communications/communications_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/reply_wait.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/web_request_support.h"
#include "utils/app_exception.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <chrono>

namespace {

const QString &sessionExpiredText()
{
    static const QString text = QStringLiteral("La sessione è scaduta. Esci e accedi nuovamente a Morvane.");
    return text;
}

const QString &unavailableText()
{
    static const QString text = QStringLiteral("Accesso alle comunicazioni non disponibile.");
    return text;
}

QString withoutDashes(QString text)
{
    return text.remove(QLatin1Char('-'));
}

void deleteLaterNetwork(QNetworkAccessManager *network)
{
    if (network)
        network->deleteLater();
}

std::optional<QString> currentUserId(const BackendClient &client)
{
    const std::optional<Session> session = client.currentSession();
    if (!session || session->user.id.isEmpty())
        return std::nullopt;
    return session->user.id;
}

} // namespace

const QString &CommunicationsService::signInAgainText()
{
    static const QString text = QStringLiteral("Accedi nuovamente a Morvane.");
    return text;
}

CommunicationsService::CommunicationsService()
    : CommunicationsService(BackendClient::instance(), origin(), BackendConfigurationService::chatServerName())
{
}

CommunicationsService::CommunicationsService(BackendClient &client, QUrl origin, QString serverName)
    : m_client(client), m_origin(originFrom(origin)), m_serverName(std::move(serverName)),
      m_network(new QNetworkAccessManager, deleteLaterNetwork)
{
}

CommunicationsService::~CommunicationsService() = default;

QUrl CommunicationsService::origin()
{
    return originFrom(BackendConfigurationService::relayOrigin());
}

QUrl CommunicationsService::originFrom(const QUrl &configured)
{
    if (!configured.isValid() || configured.host().isEmpty() || !configured.userInfo().isEmpty()
        || configured.hasQuery() || configured.hasFragment()
        || !(configured.path().isEmpty() || configured.path() == QLatin1String("/")))
        return {};
    QUrl result;
    if (configured.scheme() == QLatin1String("https")) {
        if (configured.port() != -1 && configured.port() != 443)
            return {};
        result.setScheme(QStringLiteral("https"));
        result.setHost(configured.host());
        return result;
    }
    // The local relay runs on plain HTTP on this machine; nothing else may.
    if (configured.scheme() == QLatin1String("http") && isLoopbackHost(configured.host())) {
        result.setScheme(QStringLiteral("http"));
        result.setHost(configured.host());
        result.setPort(configured.port());
        return result;
    }
    return {};
}

QString CommunicationsService::originText(const QUrl &origin)
{
    if (origin.isEmpty() || origin.scheme().isEmpty() || origin.host().isEmpty())
        return {};
    const QString scheme = origin.scheme().toLower();
    const QString host = origin.host(QUrl::FullyEncoded);
    QString text = scheme + QStringLiteral("://") + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
    const int defaultPort = scheme == QLatin1String("https") ? 443 : (scheme == QLatin1String("http") ? 80 : -1);
    if (origin.port() != -1 && origin.port() != defaultPort)
        text += QLatin1Char(':') + QString::number(origin.port());
    return text;
}

QString CommunicationsService::expectedChatUserId(const QString &companyId, const QString &userId,
                                                  const QString &serverName, const std::optional<QString> &ticketId)
{
    const QString room = ticketId ? QStringLiteral("t_") + withoutDashes(*ticketId)
                                  : QStringLiteral("c_") + withoutDashes(companyId);
    return QLatin1Char('@') + room + QStringLiteral("_u_") + withoutDashes(userId) + QLatin1Char(':') + serverName;
}

QCoro::Task<QJsonObject> CommunicationsService::bootstrap(QString companyId, QStringList participants)
{
    auto call = bootstrap(std::move(companyId), std::move(participants), std::nullopt);
    co_return co_await std::move(call);
}

QCoro::Task<QJsonObject> CommunicationsService::bootstrap(QString companyId, QStringList participants,
                                                          std::optional<QString> ticketId)
{
    const std::optional<Session> session = m_client.currentSession();
    if (!session || session->user.id.isEmpty() || session->accessToken.isEmpty())
        throw StateException(signInAgainText());
    const QString userId = session->user.id;
    if (m_origin.isEmpty() || !m_network)
        throw StateException(unavailableText());

    QUrl url = m_origin;
    url.setPath(ticketId ? QStringLiteral("/morvane/ticket") : QStringLiteral("/morvane/bootstrap"));
    QJsonObject request{{QStringLiteral("companyId"), companyId},
                        {QStringLiteral("participants"), QJsonArray::fromStringList(participants)}};
    if (ticketId)
        request.insert(QStringLiteral("ticketId"), *ticketId);
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);

    QString accessToken = session->accessToken;
    auto first = post(url, accessToken, body);
    Answer answer = co_await std::move(first);

    if (answer.status == 401) {
        // Refreshed once, and only for the user who asked: a sign-out or another user ends the call.
        if (currentUserId(m_client) != userId)
            throw StateException(sessionExpiredText());
        Session refreshed;
        try {
            auto refresh = m_client.refreshSession();
            refreshed = co_await std::move(refresh);
        } catch (const AuthException &) {
            throw StateException(sessionExpiredText());
        }
        if (refreshed.user.id != userId || currentUserId(m_client) != userId || refreshed.accessToken.isEmpty())
            throw StateException(QStringLiteral("Sessione non valida."));
        accessToken = refreshed.accessToken;
        auto second = post(url, accessToken, body);
        answer = co_await std::move(second);
    }
    if (answer.status == 401)
        throw StateException(sessionExpiredText());
    if (answer.status != 200 || currentUserId(m_client) != userId)
        throw StateException(unavailableText());
    co_return checked(answer.body, companyId, userId, ticketId);
}

QJsonObject CommunicationsService::checked(const QByteArray &body, const QString &companyId, const QString &userId,
                                           const std::optional<QString> &ticketId) const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(error.errorString());
    const QString invalid = QStringLiteral("Risposta del servizio comunicazioni non valida.");
    if (!document.isObject())
        throw StateException(invalid);
    const QJsonObject answer = document.object();
    const auto textEquals = [&answer](const char *key, const QString &expected) {
        const QJsonValue value = answer.value(QLatin1String(key));
        return value.isString() && value.toString() == expected;
    };
    const QJsonValue expiresIn = answer.value(QLatin1String("expiresIn"));
    if (!textEquals("companyId", companyId)
        || !textEquals("userId", expectedChatUserId(companyId, userId, m_serverName, ticketId))
        || !textEquals("homeserver", originText(m_origin)) || !textEquals("loginType", QStringLiteral("org.matrix.login.jwt"))
        || !answer.value(QLatin1String("loginToken")).isString() || !expiresIn.isDouble()
        || expiresIn.toDouble() != kLoginTokenSeconds || !answer.value(QLatin1String("members")).isArray())
        throw StateException(invalid);
    if (ticketId
        && (!textEquals("ticketId", *ticketId) || !textEquals("role", QStringLiteral("ticket"))
            || !answer.value(QLatin1String("ticketRoomId")).isString()))
        throw StateException(QStringLiteral("Accesso al ticket non valido."));
    return answer;
}

QCoro::Task<CommunicationsService::Answer> CommunicationsService::post(QUrl url, QString accessToken, QByteArray body)
{
    if (!m_network)
        throw StateException(unavailableText());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = m_network->post(request, body);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    ReplyDeadline deadline(Platform::clock(), reply, std::chrono::milliseconds(kResponseTimeoutMs));
    deadline.restartOnHead(std::chrono::milliseconds(kBodyTimeoutMs));
    co_await reply;
    deadline.stop();

    if (deadline.timedOut())
        throw NetworkException(true, QStringLiteral("No answer from the relay in time (%1)").arg(url.path()));
    const HttpResponse response = finishedResponse(reply);
    co_return Answer{response.status, response.body};
}

QCoro::Task<qint64> CommunicationsService::uploadAttachment(std::shared_ptr<QIODevice> device, QString name,
                                                             QString mime, QString chatToken)
{
    if (m_origin.isEmpty() || !m_network)
        throw StateException(unavailableText());
    if (!device || !device->isReadable() || chatToken.isEmpty())
        throw AppException(QStringLiteral("Allegato non caricato."));
    // Name and type fully percent-encoded: "+", "&" and "#" in a file name stay part of it.
    const QUrl url(originText(m_origin) + QStringLiteral("/chat/v1/upload?name=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("&mime=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(mime)),
                   QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + chatToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
    QNetworkReply *reply = m_network->post(request, device.get());
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    // However long the file takes, a stall does not last.
    ReplyDeadline stall(Platform::clock(), reply, std::chrono::milliseconds(kResponseTimeoutMs));
    stall.restartOnProgress(std::chrono::milliseconds(kResponseTimeoutMs));
    co_await reply;
    stall.stop();

    if (stall.timedOut())
        throw NetworkException(true, QStringLiteral("No progress of the attachment to the relay in time"));
    const HttpResponse response = finishedResponse(reply);
    const QJsonValue id = QJsonDocument::fromJson(response.body).object().value(QLatin1String("id"));
    if (response.status != 200 || !id.isDouble() || id.toDouble() < 1)
        throw AppException(QStringLiteral("Allegato non caricato."));
    co_return static_cast<qint64>(id.toDouble());
}

void CommunicationsService::dispose()
{
    if (!m_network)
        return;
    // Aborting finishes every running request, whose waits then end in a network failure.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->abort();
    m_network.reset();
}
