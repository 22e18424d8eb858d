#pragma once

#include "backend_client/http_types.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class Clock;
class QNetworkAccessManager;

// An HTTP client for long transfers: one deadline until the answer begins (headers received),
// then a second one for the rest of its body, both on the injectable clock. A request it gives
// up on, or that is still running when the client is closed or its task dropped, is aborted,
// so the peer sees the connection end (a deadline also drops the client's idle connections).
// `request.options.timeoutMs` is not used here.
class DeadlineHttpClient final
{
public:
    explicit DeadlineHttpClient(Clock *clock = nullptr); // the platform clock by default
    ~DeadlineHttpClient();
    DeadlineHttpClient(const DeadlineHttpClient &) = delete;
    DeadlineHttpClient &operator=(const DeadlineHttpClient &) = delete;

    // Answers any HTTP status; NetworkException (timedOut set for a deadline) when none came.
    QCoro::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds firstByte,
                                   std::chrono::milliseconds body);

    // Aborts what is in flight; later sends fail at once.
    void close();

private:
    Clock *m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
