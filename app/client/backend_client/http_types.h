#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// How long one call may take as a whole and whether it follows redirects.
struct RequestOptions
{
    static constexpr int kDefaultTimeoutMs = 30000;

    int timeoutMs = kDefaultTimeoutMs;
    bool followRedirects = true;
};

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // added after (and replacing) the client's own
    QByteArray body;
    RequestOptions options;
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray &name) const;
};
