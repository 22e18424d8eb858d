#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that answers from a script, for what the local
// backend cannot be made to do: never answer, stall half-way through a body, answer late,
// redirect, refuse with a chosen status, or stand for a distant server or a proxy.
class ScriptedHttpServer final : public QObject
{
public:
    struct Reply
    {
        Reply(int status = 200, QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> headers = {},
              bool silent = false)
            : status(status), body(std::move(body)), headers(std::move(headers)), silent(silent) {}

        // Keeps the connection open and says nothing until answerSilent().
        static Reply silence() { return Reply(200, {}, {}, true); }
        // Writes `bytes` as they are (a status line, headers, part of a body) and then nothing
        // more, as a stalled transfer does.
        static Reply stalled(QByteArray bytes);

        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false;
        QByteArray raw;
    };

    struct Received
    {
        QByteArray method;
        QByteArray target; // as sent: the path with its query, or a proxy request's absolute URL
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray path() const; // the target without its query
    };

    ScriptedHttpServer();

    QUrl url() const;
    QUrl url(const QString &path) const;
    quint16 port() const { return m_server.serverPort(); }

    // The reply for one path (matched without the query); it wins over answerAll().
    void script(const QByteArray &path, Reply reply) { m_replies.insert(path, std::move(reply)); }
    // Replies for one path, one per request in this order; once used up, the path's script() or
    // answerAll() reply.
    void queue(const QByteArray &path, QList<Reply> replies) { m_queued[path].append(std::move(replies)); }
    // The reply for every path without its own; until set, such a path gets 404.
    void answerAll(Reply reply) { m_fallback = std::move(reply); }

    const QList<Received> &received() const { return m_received; }
    int connections() const { return m_connections; }

    // Writes a reply on every connection still waiting for one; false when none was still open.
    bool answerSilent(const Reply &reply);
    int openSilentConnections() const;

private:
    void readFrom(QTcpSocket *socket);
    static void write(QTcpSocket *socket, const Reply &reply);

    QMap<QByteArray, Reply> m_replies;
    QMap<QByteArray, QList<Reply>> m_queued;
    std::optional<Reply> m_fallback;
    QList<Received> m_received;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_silent;
    int m_connections = 0;
    // Last, so it goes first: its sockets say "disconnected" as they die, and the handler still
    // finds the members above.
    QTcpServer m_server;
};
