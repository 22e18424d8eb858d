#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// Passes every HTTP request on to the local backend unchanged. While
// `requireConfirmation` is set, a successful sign-up answer loses its session and
// keeps only the user, as a backend that waits for the e-mail confirmation answers;
// `onSignUp` then runs with that user's id before the answer goes back.
class ConfirmationGateway final : public QObject
{
public:
    explicit ConfirmationGateway(QUrl backend);

    QUrl url() const;
    bool requireConfirmation = false;
    std::function<void(const QString &userId)> onSignUp;

private:
    void serve(QTcpSocket *socket);
    void forward(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);

    QUrl m_backend;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
};
