/*
 * Accepts local connections, reads one complete HTTP request at a time and lets the virtual hooks
 * see it, answer it or pass it to the backend. A backend answer goes through rework() first and is
 * then parked in m_held, delayed by holdMs() or sent at once. Each answer ends its connection. The
 * client's socket may vanish while the backend works, so everything that waits refers to it
 * through a QPointer.
 */
#include "forwarding_gateway.h"

#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

ForwardingGateway::ForwardingGateway(QUrl backend) : m_backend(std::move(backend))
{
    // Port 0 lets the system pick a free port, which url() then reports, so several gateways can
    // run side by side.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QUrl ForwardingGateway::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

std::optional<ForwardingGateway::Answer> ForwardingGateway::intercept(const QByteArray &, const QByteArray &)
{
    return std::nullopt;
}

void ForwardingGateway::observeHead(const QByteArray &, const QByteArray &) {}

void ForwardingGateway::observe(const QByteArray &, const QByteArray &, const QByteArray &)
{
}

void ForwardingGateway::rework(const QByteArray &, Answer &)
{
}

int ForwardingGateway::holdMs(const QByteArray &)
{
    return 0;
}

void ForwardingGateway::holdUntilReleased(QByteArray method, QByteArray prefix)
{
    // Replaces an earlier filter but leaves answers already held in place. It applies to requests
    // forwarded from now on, not to those already on their way.
    m_holdFilter = std::make_pair(std::move(method), std::move(prefix));
}

void ForwardingGateway::release()
{
    m_holdFilter.reset();
    ++m_releases;
    // Empties m_held before replying, so the loop walks a list that nothing else can change.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, answer] : held) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            reply(socket, answer);
    }
}

void ForwardingGateway::releaseFailed(int status, QByteArray body)
{
    // Overwrites the whole answer, so the backend's Content-Range is dropped too.
    for (auto &held : m_held)
        held.second = Answer{status, "application/json", body, {}};
    release();
}

void ForwardingGateway::serve(QTcpSocket *socket)
{
    // Shared with the lambda so that bytes survive between readyRead signals: a request may arrive
    // in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer->left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // Waits for the full body. With a 100-byte head and a Content-Length of 20, the request is
        // complete at 124 bytes, 4 of them the blank-line separator.
        if (buffer->size() < end + 4 + length)
            return;
        const QByteArray body = buffer->mid(end + 4, length);
        buffer->remove(0, end + 4 + length);
        forward(socket, head, body);
    });
}

void ForwardingGateway::reply(QTcpSocket *socket, const Answer &answer)
{
    // abort() drops the connection at once, with no HTTP answer written.
    if (answer.hangUp) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    if (!answer.contentType.isEmpty())
        out += "Content-Type: " + answer.contentType + "\r\n";
    if (!answer.contentRange.isEmpty())
        out += "Content-Range: " + answer.contentRange + "\r\n";
    // The length is taken from the final body, so rework() may change its size freely.
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(out);
    // Closes only after the pending bytes have been written, unlike abort().
    socket->disconnectFromHost();
}

void ForwardingGateway::forward(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // Both observers run before intercept(), so they also see requests that never reach the
    // backend.
    observeHead(target, head);
    observe(method, target, body);
    if (const std::optional<Answer> own = intercept(method, target)) {
        reply(socket, *own);
        return;
    }
    QNetworkRequest request(QUrl(m_backend.toString() + QString::fromLatin1(target)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray lower = name.toLower();
        // These belong to the client's own connection, and Qt sets its own for the backend.
        // Forwarding accept-encoding would also turn off Qt's automatic decompression, and
        // rework() would get compressed bytes.
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "accept-encoding")
            continue;
        request.setRawHeader(name, line.mid(colon + 1).trimmed());
    }
    QNetworkReply *backendReply = m_network.sendCustomRequest(request, method, body);
    const QPointer<QTcpSocket> guard(socket);
    // Decided when the request is forwarded, so a filter set later does not catch this answer.
    const bool holding = m_holdFilter && (m_holdFilter->first.isEmpty() || method == m_holdFilter->first)
                         && target.startsWith(m_holdFilter->second);
    connect(backendReply, &QNetworkReply::finished, this,
            [this, backendReply, guard, target, holding, releases = m_releases] {
        backendReply->deleteLater();
        Answer answer{backendReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      backendReply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), backendReply->readAll(),
                      backendReply->rawHeader("Content-Range")};
        // Runs before the hold, so heldCount() counts answers that are already reworked.
        rework(target, answer);
        // A request forwarded at count 0 whose answer arrives after one release() compares 0 with
        // 1 and is not held.
        if (holding && releases == m_releases) {
            m_held.append({guard, answer});
            return;
        }
        // The delay starts when the backend's answer arrives, so it adds to the backend's own
        // time.
        if (const int hold = holdMs(target); hold > 0) {
            QTimer::singleShot(hold, this, [guard, answer] {
                if (guard)
                    reply(guard, answer);
            });
            return;
        }
        if (guard)
            reply(guard, answer);
    });
}
