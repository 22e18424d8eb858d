#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A tiny HTTP/1.1 server on 127.0.0.1 that answers from a script, for what the
// local backend cannot be made to do: never answer, answer late, redirect, or
// refuse with a chosen status.
class ScriptedHttpServer final : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        Reply(int status = 200, QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> headers = {},
              bool silent = false)
            : status(status), body(std::move(body)), headers(std::move(headers)), silent(silent) {}

        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false; // keep the connection open and never answer
    };

    struct Received
    {
        QByteArray method;
        QByteArray path; // with the query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    ScriptedHttpServer();

    QUrl url() const;
    // Replies by path (without query); a path without one gets 404.
    void script(const QByteArray &path, Reply reply) { m_replies.insert(path, std::move(reply)); }
    const QList<Received> &received() const { return m_received; }
    // Writes a reply on every connection still waiting for one; false when none was still open.
    bool answerSilent(const Reply &reply);
    int openSilentConnections() const;

private:
    void readFrom(QTcpSocket *socket);
    static void write(QTcpSocket *socket, const Reply &reply);

    QTcpServer m_server;
    QMap<QByteArray, Reply> m_replies;
    QList<Received> m_received;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_silent;
};
