#pragma once

#include "backend_client/http_types.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <memory>

class Clock;
class QNetworkReply;
class Timer;

// Resumes when the reply finishes, or (from the event loop) when it is destroyed unfinished: the
// network manager deletes its unfinished replies when it goes (with its client) and says nothing,
// so the caller fails instead of waiting for ever. `gone` lives in the caller: GCC 12 may await a
// copy of a named awaiter, so the awaiter's own members are not what the caller reads.
struct ReplyFinished
{
    ReplyFinished(QNetworkReply *waitedFor, bool *goneFlag) : reply(waitedFor), gone(goneFlag) {}

    QNetworkReply *reply;
    bool *gone;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}
};

// The finished reply as a response; one that never reached an HTTP answer throws NetworkException.
HttpResponse finishedResponse(QNetworkReply *reply);

// A deadline on `clock` for one reply: when it passes, the reply is aborted and timedOut() says
// so. It starts at once; stop() it when the wait is over. Lives where it was made (it is not moved).
class ReplyDeadline
{
public:
    ReplyDeadline(Clock &clock, QNetworkReply *reply, std::chrono::milliseconds limit);
    ~ReplyDeadline();
    ReplyDeadline(const ReplyDeadline &) = delete;
    ReplyDeadline &operator=(const ReplyDeadline &) = delete;

    // The body's own limit starts with the answer's head, once.
    void restartOnHead(std::chrono::milliseconds bodyLimit);
    // However long the transfer takes, a stall does not last: each slice sent or received gives
    // it another `stallLimit`.
    void restartOnProgress(std::chrono::milliseconds stallLimit);
    void stop();
    bool timedOut() const { return m_timedOut; }

private:
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<Timer> m_timer;
    QList<QMetaObject::Connection> m_restarts;
    bool m_timedOut = false;
    bool m_answered = false;
};
