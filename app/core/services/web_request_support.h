#pragma once

#include <QObject>
#include <QString>

#include <memory>

// What the services that call web servers themselves (relay, update manifest, geocoding, map tiles)
// share, one copy each.

// Whether a URL's host is this machine: "localhost" in any case or a loopback address. Plain HTTP
// is allowed only there.
bool isLoopbackHost(const QString &host);

// The environment variable when it is set (even empty), else the built-in value.
QString fromEnvironmentOr(const char *name, const char *fallback);

// A network manager and its replies go only once the event loop is back: the awaiting coroutine
// resumes inside the reply's own signal, where deleting the reply would pull the floor away.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
template <typename T> using LaterOwned = std::unique_ptr<T, DeleteLater>;
