#pragma once

#include <QByteArray>

// Request methods by name, one copy for every client: GCC 12 miscompiles some literals inside
// co_await argument lists.
namespace http_method {
inline const QByteArray kGet = QByteArrayLiteral("GET");
inline const QByteArray kPost = QByteArrayLiteral("POST");
inline const QByteArray kPut = QByteArrayLiteral("PUT");
inline const QByteArray kPatch = QByteArrayLiteral("PATCH");
inline const QByteArray kDelete = QByteArrayLiteral("DELETE");
} // namespace http_method
