#pragma once

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::backend {

// The most a request body may hold, however it is sent (with a length, chunked or compressed).
constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;
// Document files (relay and company-server routes) may be up to 100 MB; those routes ask for it.
constexpr std::size_t kMaxDocumentBytes = 100u * 1024 * 1024;
// What the servers themselves read at most; each route's own limit is checked by withBody.
constexpr std::size_t kMaxServerBodyBytes = kMaxDocumentBytes + 1024 * 1024;
// File bodies one user has in the spool at once (declared up front, else counted as they arrive):
// past it the upload is answered 429 with Retry-After before more is written.
constexpr std::size_t kMaxSpooledBytesPerUser = 200u * 1024 * 1024;
// Request bodies held in memory at once, over the whole process: past it a request is answered
// 503 with Retry-After instead of being read. Files never count: they go to disk as they arrive.
constexpr std::size_t kMaxBodyBytesInMemory = 256u * 1024 * 1024;
// Deeper JSON is refused before any parser builds a tree of it: the library's dump and
// compare recurse, and a few megabytes of brackets exhaust a worker's stack.
constexpr int kMaxJsonDepth = 64;

enum class BodyKind { Json, Bytes };

using RouteHandler = std::function<void(const httplib::Request &, httplib::Response &)>;
// Runs before a byte of the body is read: the caller, the target and the declared size are
// checked there, so a refused request costs no memory and no disk. False: the answer is set.
using Admission = std::function<bool(const httplib::Request &, httplib::Response &)>;

// Every route that takes a body is registered through this: the body is read within maxBytes
// and the process's memory budget, and a JSON body nested deeper than kMaxJsonDepth is answered
// 400 before the handler runs. Bytes are only size-limited.
httplib::Server::HandlerWithContentReader withBody(RouteHandler handler, BodyKind kind = BodyKind::Json,
                                                   std::size_t maxBytes = kMaxBodyBytes, Admission admit = {});

// A body written to a file of the spool folder while it arrives (of a multipart form, the first
// part), with its size and SHA-256.
struct SpooledBody
{
    std::filesystem::path path;
    std::size_t size = 0;
    std::string sha256Hex;
    std::string contentType; // the request's, or the form part's
};
using FileRouteHandler = std::function<void(const httplib::Request &, httplib::Response &, const SpooledBody &)>;

// A file route's admission: it runs before a byte of the body is read, as Admission does, and
// names whose spool quota the file counts against, the verified user it admitted (empty only for
// a caller that is no user, the service role). nullopt: refused, the answer is set.
using FileAdmission = std::function<std::optional<std::string>(const httplib::Request &, httplib::Response &)>;

// For files: admitted first, then streamed to disk, never held in memory. The handler moves the
// file into place (a rename on the same file system) or leaves it; what is left is removed. The
// bytes count against the admitted user's spool quota (kMaxSpooledBytesPerUser) while the request
// lasts; the API and the relay serve from one process, so that quota is one per user across both.
httplib::Server::HandlerWithContentReader withFileBody(FileRouteHandler handler, std::size_t maxBytes, FileAdmission admit);

// Where spooled bodies are written; set once at start-up, on the file system of the stored files.
void setSpoolDirectory(const std::filesystem::path &dir);

// A body sent to no route is still read within the limit, then answered 404.
void refuseUnroutedBodies(httplib::Server &server);

// Whether brackets nest at most maxDepth deep, strings skipped; no tree is built.
bool jsonNestingWithin(std::string_view text, int maxDepth);

// The length the request declares for its body; -1 when it sends none (chunked or absent).
long long declaredLength(const httplib::Request &request);
bool hasBody(const httplib::Request &request);

} // namespace morvane::backend
