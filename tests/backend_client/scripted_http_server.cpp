/*
 * Listens on a loopback port chosen by the system, gathers the bytes of each socket until a
 * request is complete, logs it and answers with the reply scripted for its path. A silent reply
 * only parks the socket, and answerSilent later writes to those still connected. All of it happens
 * on the event loop, so a test has to keep that loop turning while it waits.
 */
#include "scripted_http_server.h"

#include <QUrl>

ScriptedHttpServer::ScriptedHttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl ScriptedHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void ScriptedHttpServer::readFrom(QTcpSocket *socket)
{
    // A request may arrive in several pieces. Each call adds to the socket's buffer and returns
    // until the headers and the announced body are there.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Received request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without this header the value is empty and converts to 0, so the request ends with its
    // headers.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // The next request on the same connection starts from an empty buffer.
    buffer.clear();
    m_received.append(request);

    const QByteArray path = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                            : request.path.indexOf('?'));
    const Reply reply = m_replies.value(path, Reply{404, "{}", {}, false});
    if (reply.silent)
        m_silent.append(socket);
    else
        write(socket, reply);
}

void ScriptedHttpServer::write(QTcpSocket *socket, const Reply &reply)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    // The connection stays open after the reply, so the client needs the exact length to know
    // where the body ends.
    text += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    text += "Content-Type: application/json\r\n";
    for (const auto &[name, value] : reply.headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n" + reply.body;
    socket->write(text);
    socket->flush();
}

bool ScriptedHttpServer::answerSilent(const Reply &reply)
{
    bool any = false;
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_silent)) {
        // The pointer turns null once the socket has been deleted; one that is closing but still
        // exists fails the state check.
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            write(socket, reply);
            any = true;
        }
    }
    m_silent.clear();
    return any;
}

int ScriptedHttpServer::openSilentConnections() const
{
    int open = 0;
    for (const QPointer<QTcpSocket> &socket : m_silent) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}
