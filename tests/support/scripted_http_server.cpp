/*
 * Runs a TCP listener that parses HTTP requests and answers them from a script. Bytes arriving on
 * a socket gather in that socket's buffer; once a whole request is there it is recorded, a reply
 * is picked by its path, and the reply is written or the socket joins the silent list. The work
 * hangs on socket signals, so the server's thread must keep its event loop running. A reply has to
 * be scripted before its request arrives; a silent one is completed later by a separate call.
 */
#include "support/scripted_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::stalled(QByteArray bytes)
{
    Reply reply;
    reply.raw = std::move(bytes);
    return reply;
}

QByteArray ScriptedHttpServer::Received::path() const
{
    // For "/items?page=2" this gives "/items", the key by which replies are looked up.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

ScriptedHttpServer::ScriptedHttpServer()
{
    // Port 0 lets the system pick a free port, which url() and port() then report.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("ScriptedHttpServer: cannot listen on 127.0.0.1");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QUrl ScriptedHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    QUrl withPath = url();
    withPath.setPath(path);
    return withPath;
}

void ScriptedHttpServer::readFrom(QTcpSocket *socket)
{
    // A request may come in pieces, so the unparsed bytes are kept per socket between calls.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A client may send its next request on the same connection before reading the answer.
    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Received request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // Splitting on '\n' leaves a '\r' at the end, which trimming removes. value() gives an
        // empty part when the request line is too short.
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        // With headerEnd at 80 and a Content-Length of 10 the request takes 94 bytes. With fewer,
        // nothing is removed and parsing starts over at the next readyRead. A missing length
        // counts as 0.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        m_received.append(request);

        // The order is queue, script, fallback, 404. A used-up queue stays in the map as an empty
        // list, hence the second check below.
        auto queued = m_queued.find(request.path());
        const auto scripted = m_replies.constFind(request.path());
        Reply reply = m_fallback.value_or(Reply{404, "{}"});
        if (queued != m_queued.end() && !queued->isEmpty())
            reply = queued->takeFirst();
        else if (scripted != m_replies.cend())
            reply = *scripted;
        if (reply.silent)
            m_silent.append(socket);
        else
            write(socket, reply);
    }
}

void ScriptedHttpServer::write(QTcpSocket *socket, const Reply &reply)
{
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        socket->flush();
        return;
    }
    QByteArray text = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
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
    // The QPointer turns null once a closed socket is deleted, so dead connections are skipped.
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_silent)) {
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
