/*
 * Answers HTTP requests on the loopback address with whatever was scripted last. Each socket's
 * bytes are gathered until the blank line that ends a request head; the head is recorded, and then
 * the reply goes out and the connection closes, or nothing is sent at all.
 */
#include "scripted_server.h"

#include <QHostAddress>

ScriptedServer::ScriptedServer()
{
    // No port is given, so the system picks a free one, which url() reads back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_open.append(socket);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

QUrl ScriptedServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void ScriptedServer::answer(int status, QByteArray body)
{
    m_status = status;
    m_body = std::move(body);
}

void ScriptedServer::serve(QTcpSocket *socket)
{
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // A head can arrive in pieces, so the part read so far waits on the socket itself.
    if (end < 0) {
        socket->setProperty("buffered", buffered);
        return;
    }
    m_requests.append(buffered.left(end));
    socket->setProperty("buffered", QByteArray());
    if (!m_status)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(*m_status) + " Scripted\r\nContent-Type: application/json\r\n"
                       + "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    socket->write(reply);
    socket->disconnectFromHost();
}

QByteArray headerOf(const QByteArray &requestHead, const QByteArray &name)
{
    const QList<QByteArray> lines = requestHead.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}
