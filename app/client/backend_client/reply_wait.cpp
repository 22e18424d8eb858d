#include "backend_client/reply_wait.h"

#include "backend_client/backend_exception.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

bool ReplyFinished::await_ready() const noexcept
{
    return reply->isFinished();
}

void ReplyFinished::await_suspend(std::coroutine_handle<> handle)
{
    finished = QObject::connect(reply, &QNetworkReply::finished, [this, handle] {
        QObject::disconnect(destroyed);
        QObject::disconnect(finished);
        handle.resume();
    });
    destroyed = QObject::connect(reply, &QObject::destroyed, [this, handle] {
        QObject::disconnect(finished);
        *gone = true;
        // Never inside the client's destructor: the caller's handlers may still use it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
}

HttpResponse finishedResponse(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkException(false, reply->errorString());
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    return response;
}

ReplyDeadline::ReplyDeadline(Clock &clock, QNetworkReply *reply, std::chrono::milliseconds limit) : m_reply(reply)
{
    m_timer = clock.createTimer([this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    m_timer->start(limit);
}

ReplyDeadline::~ReplyDeadline()
{
    stop();
}

void ReplyDeadline::restartOnHead(std::chrono::milliseconds bodyLimit)
{
    Timer *timer = m_timer.get();
    m_restarts.append(QObject::connect(m_reply, &QNetworkReply::metaDataChanged, [this, timer, bodyLimit] {
        if (m_answered)
            return;
        m_answered = true;
        timer->start(bodyLimit);
    }));
}

void ReplyDeadline::restartOnProgress(std::chrono::milliseconds stallLimit)
{
    Timer *timer = m_timer.get();
    const auto progressed = [timer, stallLimit] { timer->start(stallLimit); };
    m_restarts.append(QObject::connect(m_reply, &QNetworkReply::uploadProgress, progressed));
    m_restarts.append(QObject::connect(m_reply, &QNetworkReply::downloadProgress, progressed));
}

void ReplyDeadline::stop()
{
    for (const QMetaObject::Connection &restart : std::as_const(m_restarts))
        QObject::disconnect(restart);
    m_restarts.clear();
    m_timer.reset();
}
