#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <optional>
#include <utility>

class QTcpSocket;

// A local HTTP proxy between the client and the local backend that passes every request on
// unchanged; a subclass answers chosen requests itself or reworks the backend's answer, to
// play a server that behaves in a way the local backend never does.
class ForwardingGateway : public QObject
{
public:
    explicit ForwardingGateway(QUrl backend);

    QUrl url() const;

    // Holds back the backend's answers to requests of `method` (empty: any) whose target starts
    // with `prefix` (the backend has done the work) until release(), to play an answer lost in time.
    void holdUntilReleased(QByteArray method, QByteArray prefix);
    // Sends every held answer to its client when that is still connected; stops holding.
    void release();
    // The same, each held answer replaced by a failure of `status` with `body`.
    void releaseFailed(int status, QByteArray body);
    int heldCount() const { return int(m_held.size()); }

protected:
    struct Answer
    {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        QByteArray contentRange; // the paged reader learns a list's total from it
        bool hangUp = false;     // close the connection without a word, as a server that went away

        static Answer closed()
        {
            Answer answer;
            answer.hangUp = true;
            return answer;
        }
    };

    // An answer here stands in for the backend's; none: the request goes on to the backend.
    virtual std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target);
    // Sees every request as it arrives, body included, before intercept().
    virtual void observe(const QByteArray &method, const QByteArray &target, const QByteArray &body);
    // Sees the request line and headers of every request, before intercept().
    virtual void observeHead(const QByteArray &target, const QByteArray &head);
    // Runs on every backend answer before it goes back, even when the client has gone.
    virtual void rework(const QByteArray &target, Answer &answer);
    // How long the backend's answer to this request is held back, to play a slow server.
    virtual int holdMs(const QByteArray &target);

private:
    void serve(QTcpSocket *socket);
    void forward(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);
    static void reply(QTcpSocket *socket, const Answer &answer);

    QList<std::pair<QPointer<QTcpSocket>, Answer>> m_held;
    std::optional<std::pair<QByteArray, QByteArray>> m_holdFilter;
    // Counts release()s: an answer whose request came while holding but that arrives after the
    // release goes through, instead of waiting for a release that has already been.
    quint64 m_releases = 0;
    QUrl m_backend;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
};
