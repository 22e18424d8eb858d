#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class QIODevice;
class QNetworkAccessManager;

// Asks the relay for the signed-in member's chat access (the single-use login token of the
// chat server) and checks every field of the answer before it reaches the chat page.
class CommunicationsService final
{
public:
    // 30 s until the answer starts, then 30 s for its body.
    static constexpr int kResponseTimeoutMs = 30000;
    static constexpr int kBodyTimeoutMs = 30000;
    static constexpr int kLoginTokenSeconds = 120;

    // On the process-wide backend client and the configured relay.
    CommunicationsService();
    // On the given client and relay, for a relay at another address than the configured one.
    CommunicationsService(BackendClient &client, QUrl origin, QString serverName);
    ~CommunicationsService();
    CommunicationsService(const CommunicationsService &) = delete;
    CommunicationsService &operator=(const CommunicationsService &) = delete;

    // The configured relay origin ("scheme://host[:port]", no path), or an empty URL when the
    // setting is not a usable origin: https on any host (port 443), or http on a loopback host.
    static QUrl origin();
    // The origin as the setting gives it, checked as origin() does.
    static QUrl originFrom(const QUrl &configured);
    // "https://host" (port 443 left out) or "http://127.0.0.1:port": what the relay names as "homeserver".
    static QString originText(const QUrl &origin);
    // What the user reads when the relay no longer accepts the session; the push service says it too.
    static const QString &signInAgainText();
    // The chat user id the relay must give: @c_<company>_u_<user>:<server>, or @t_<ticket>_... for a ticket.
    static QString expectedChatUserId(const QString &companyId, const QString &userId, const QString &serverName,
                                      const std::optional<QString> &ticketId);

    // The checked answer, with any further fields it carries. Fails with StateException carrying
    // the text the user reads; network failures and a body that is not JSON pass on as they are.
    QCoro::Task<QJsonObject> bootstrap(QString companyId, QStringList participants, std::optional<QString> ticketId);
    QCoro::Task<QJsonObject> bootstrap(QString companyId, QStringList participants);
    // Sends a chat attachment straight to the relay's chat server on the chat page's own session
    // (`chatToken`), read from `device` in slices as it goes out, so the file is never held whole.
    // Answers the attachment's id at the relay. A send that makes no progress for
    // kResponseTimeoutMs fails with NetworkException; a refusal fails with AppException.
    QCoro::Task<qint64> uploadAttachment(std::shared_ptr<QIODevice> device, QString name, QString mime,
                                         QString chatToken);
    // Ends every request still running; later calls fail.
    void dispose();

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Answer> post(QUrl url, QString accessToken, QByteArray body);
    QJsonObject checked(const QByteArray &body, const QString &companyId, const QString &userId,
                        const std::optional<QString> &ticketId) const;

    BackendClient &m_client;
    QUrl m_origin;
    QString m_serverName;
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> m_network;
};
