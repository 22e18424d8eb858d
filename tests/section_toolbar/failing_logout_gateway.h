#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// Stands between the client and the local backend, passing requests on unchanged, except that
// while `logoutStatus` is set a sign-out request is answered with that status instead of
// reaching the backend: a server that fails to end the session.
class FailingLogoutGateway final : public QObject
{
public:
    explicit FailingLogoutGateway(QUrl backend);

    QUrl url() const;
    int logoutStatus = 0; // 0: pass on

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body);
    void forward(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);

    QUrl m_backend;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
};
