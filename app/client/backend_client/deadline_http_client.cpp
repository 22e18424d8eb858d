#include "backend_client/deadline_http_client.h"

#include "backend_client/backend_exception.h"
#include "backend_client/reply_wait.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <coroutine>

namespace {

// Where the deadlines stand; shared with the timer and the reply's signal, which may outlive a step.
struct Phase
{
    bool answerBegan = false;
    bool timedOut = false;
    bool inBody = false;
};

// Ends the reply with the frame that sent it: a request still running when its task is dropped
// is aborted (after its waiters are cut off), so it never holds the connection on its own.
struct ReplyGuard
{
    QPointer<QNetworkReply> reply;

    ~ReplyGuard()
    {
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

DeadlineHttpClient::DeadlineHttpClient(Clock *clock)
    : m_clock(clock ? clock : &Platform::clock()), m_network(std::make_unique<QNetworkAccessManager>())
{}

DeadlineHttpClient::~DeadlineHttpClient() = default;

void DeadlineHttpClient::close()
{
    // Destroying the manager aborts and destroys its replies; the waiting sends then fail.
    m_network.reset();
}

QCoro::Task<HttpResponse> DeadlineHttpClient::send(HttpRequest request, std::chrono::milliseconds firstByte,
                                                   std::chrono::milliseconds body)
{
    if (!m_network)
        throw NetworkException(false, QStringLiteral("The HTTP client is closed"));
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.options.followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                                                : QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(0); // the deadlines below are the only ones

    QNetworkReply *reply = m_network->sendCustomRequest(networkRequest, request.method, request.body);
    const ReplyGuard guard{reply};
    const QPointer<QNetworkReply> target(reply);
    auto phase = std::make_shared<Phase>();
    std::shared_ptr<Timer> deadline = m_clock->createTimer([target, phase] {
        phase->timedOut = true;
        if (target)
            target->abort();
    });
    deadline->start(firstByte);
    const std::weak_ptr<Timer> weakDeadline = deadline;
    const QMetaObject::Connection began =
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [phase, weakDeadline, body] {
            if (phase->answerBegan)
                return;
            phase->answerBegan = true;
            if (const auto timer = weakDeadline.lock())
                timer->start(body);
        });

    bool gone = false;
    ReplyFinished wait(reply, &gone);
    co_await wait;
    if (gone)
        throw NetworkException(false, QStringLiteral("The request was abandoned when its client closed"));
    QObject::disconnect(began);
    deadline.reset();

    if (phase->timedOut) {
        // Qt keeps an aborted request's connection for reuse; the peer is to see it end.
        if (m_network)
            m_network->clearConnectionCache();
        if (phase->answerBegan)
            throw NetworkException(true, QStringLiteral("The answer's body did not arrive within %1 ms from %2")
                                             .arg(body.count())
                                             .arg(request.url.toString(QUrl::RemoveQuery)));
        throw NetworkException(true, QStringLiteral("No answer within %1 ms from %2")
                                         .arg(firstByte.count())
                                         .arg(request.url.toString(QUrl::RemoveQuery)));
    }
    co_return finishedResponse(reply);
}
