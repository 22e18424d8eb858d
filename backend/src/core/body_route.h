#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace morvane::backend {

// The most a request body may hold, however it is sent (with a length, chunked or compressed).
constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;
// Document files (relay and company-server routes) may be up to 100 MB; those routes ask for it.
constexpr std::size_t kMaxDocumentBytes = 100u * 1024 * 1024;
// What the servers themselves read at most; each route's own limit is checked by withBody.
constexpr std::size_t kMaxServerBodyBytes = kMaxDocumentBytes + 1024 * 1024;
// Deeper JSON is refused before any parser builds a tree of it: the library's dump and
// compare recurse, and a few megabytes of brackets exhaust a worker's stack.
constexpr int kMaxJsonDepth = 64;

enum class BodyKind { Json, Bytes };

using RouteHandler = std::function<void(const httplib::Request &, httplib::Response &)>;

// Every route that takes a body is registered through this: the body is read within
// kMaxBodyBytes, and a JSON body nested deeper than kMaxJsonDepth is answered 400 before
// the handler runs. Bytes (stored files) are only size-limited.
httplib::Server::HandlerWithContentReader withBody(RouteHandler handler, BodyKind kind = BodyKind::Json,
                                                   std::size_t maxBytes = kMaxBodyBytes);

// A body sent to no route is still read within the limit, then answered 404.
void refuseUnroutedBodies(httplib::Server &server);

// Whether brackets nest at most maxDepth deep, strings skipped; no tree is built.
bool jsonNestingWithin(std::string_view text, int maxDepth);

} // namespace morvane::backend
