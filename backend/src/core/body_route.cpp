#include "core/body_route.h"

#include "core/crypto.h"
#include "core/http.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace morvane::backend {

namespace {

namespace fs = std::filesystem;

void refuseBody(const httplib::Request &request, httplib::Response &response, int status, const std::string &message)
{
    const char *code = status == 413 ? "request_too_large" : status == 503 ? "server_busy" : status == 429 ? "too_many_requests" : "bad_body";
    if (request.path.rfind("/rest/v1/", 0) == 0)
        code = status == 413 ? "PGRST413" : status == 503 ? "PGRST503" : "PGRST102";
    else if (request.path.rfind("/storage/v1/", 0) == 0)
        code = status == 413 ? "Payload too large" : status == 503 ? "Server busy" : status == 429 ? "Too many requests" : "Invalid Input";
    sendApiError(request, response, status, code, message);
}

// The request's body stays partly unread on the wire: this connection carries no further request.
void closeAfter(httplib::Response &response)
{
    response.set_header("Connection", "close");
}

// Bytes of bodies held in memory by all requests together.
class MemoryBudget final
{
public:
    bool take(std::size_t bytes)
    {
        std::size_t used = m_used.load();
        do {
            if (used + bytes > kMaxBodyBytesInMemory)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give(std::size_t bytes) { m_used -= bytes; }

private:
    std::atomic<std::size_t> m_used{0};
};

MemoryBudget &memoryBudget()
{
    static MemoryBudget budget;
    return budget;
}

// What one request holds of the budget, given back when it ends.
class BudgetShare final
{
public:
    ~BudgetShare() { memoryBudget().give(m_bytes); }
    bool take(std::size_t bytes)
    {
        if (!memoryBudget().take(bytes))
            return false;
        m_bytes += bytes;
        return true;
    }

private:
    std::size_t m_bytes = 0;
};

// Bytes of file bodies each user has in the spool right now.
class SpoolQuota final
{
public:
    bool take(const std::string &owner, std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        std::size_t &used = m_used[owner];
        if (used + bytes > kMaxSpooledBytesPerUser) {
            if (used == 0)
                m_used.erase(owner);
            return false;
        }
        used += bytes;
        return true;
    }
    void give(const std::string &owner, std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_used.find(owner);
        if (found == m_used.end())
            return;
        found->second -= std::min(found->second, bytes);
        if (found->second == 0)
            m_used.erase(found);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::size_t> m_used;
};

SpoolQuota &spoolQuota()
{
    static SpoolQuota quota;
    return quota;
}

// What one request holds of its owner's quota, given back when it ends; no owner, no quota.
class QuotaShare final
{
public:
    explicit QuotaShare(std::string owner) : m_owner(std::move(owner)) {}
    ~QuotaShare()
    {
        if (m_bytes)
            spoolQuota().give(m_owner, m_bytes);
    }
    QuotaShare(const QuotaShare &) = delete;
    QuotaShare &operator=(const QuotaShare &) = delete;
    bool take(std::size_t bytes)
    {
        if (m_owner.empty())
            return true;
        if (!spoolQuota().take(m_owner, bytes))
            return false;
        m_bytes += bytes;
        return true;
    }

private:
    std::string m_owner;
    std::size_t m_bytes = 0;
};

std::mutex &spoolMutex()
{
    static std::mutex mutex;
    return mutex;
}

fs::path &spoolDirectory()
{
    static fs::path dir = fs::temp_directory_path();
    return dir;
}

void busy(const httplib::Request &request, httplib::Response &response)
{
    closeAfter(response);
    response.set_header("Retry-After", "1");
    refuseBody(request, response, 503, "Server busy, retry later");
}

// The common first steps: admission, then the declared size against the route's limit.
bool admitted(const httplib::Request &request, httplib::Response &response, std::size_t maxBytes, const Admission &admit)
{
    if (admit && !admit(request, response)) {
        if (hasBody(request))
            closeAfter(response);
        return false;
    }
    const long long declared = declaredLength(request);
    if (declared >= 0 && static_cast<unsigned long long>(declared) > maxBytes) {
        closeAfter(response);
        refuseBody(request, response, 413, "Payload too large");
        return false;
    }
    return true;
}

// A file of the spool folder open for writing, removed when this ends unless renamed away.
class SpoolFile final
{
public:
    SpoolFile()
    {
        fs::path dir;
        {
            std::lock_guard lock(spoolMutex());
            dir = spoolDirectory();
        }
        std::error_code ignored;
        fs::create_directories(dir, ignored);
        m_path = dir / ("body-" + randomToken(12));
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    ~SpoolFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;

    bool ok() const { return m_fd >= 0 && !m_failed; }
    bool write(const char *data, std::size_t length)
    {
        while (length > 0 && m_fd >= 0) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n <= 0) {
                m_failed = true;
                return false;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return ok();
    }
    bool finish()
    {
        const bool closed = m_fd >= 0 && ::close(m_fd) == 0;
        m_fd = -1;
        m_failed = m_failed || !closed;
        return !m_failed;
    }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
    int m_fd = -1;
    bool m_failed = false;
};

} // namespace

long long declaredLength(const httplib::Request &request)
{
    if (!request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
        return -1;
    return std::strtoll(request.get_header_value("Content-Length").c_str(), nullptr, 10);
}

bool hasBody(const httplib::Request &request)
{
    return request.has_header("Transfer-Encoding") || declaredLength(request) > 0;
}

void setSpoolDirectory(const std::filesystem::path &dir)
{
    std::lock_guard lock(spoolMutex());
    spoolDirectory() = dir;
}

bool jsonNestingWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

httplib::Server::HandlerWithContentReader withBody(RouteHandler handler, BodyKind kind, std::size_t maxBytes, Admission admit)
{
    return [handler = std::move(handler), kind, maxBytes, admit = std::move(admit)](
               const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader) {
        if (!admitted(request, response, maxBytes, admit))
            return;
        BudgetShare share;
        // A declared length is taken from the budget at once, so a refusal comes before any byte.
        const long long declared = declaredLength(request);
        if (declared > 0 && !share.take(static_cast<std::size_t>(declared)))
            return busy(request, response);
        // The handlers read request.body and request.files, as with the library's own reading.
        httplib::Request full = request;
        std::size_t total = 0;
        bool tooLarge = false;
        bool overBudget = false;
        auto within = [&](std::size_t length) {
            total += length;
            tooLarge = tooLarge || total > maxBytes;
            if (!tooLarge && declared < 0 && !share.take(length))
                overBudget = true;
            return !tooLarge && !overBudget;
        };
        bool read = false;
        if (request.is_multipart_form_data()) {
            httplib::MultipartFormDataItems parts;
            read = reader(
                [&](const httplib::MultipartFormData &part) {
                    parts.push_back(part);
                    return true;
                },
                [&](const char *data, std::size_t length) {
                    if (parts.empty() || !within(length))
                        return false;
                    parts.back().content.append(data, length);
                    return true;
                });
            for (auto &part : parts)
                full.files.emplace(part.name, std::move(part));
        } else {
            read = reader([&](const char *data, std::size_t length) {
                if (!within(length))
                    return false;
                full.body.append(data, length);
                return true;
            });
        }
        if (overBudget)
            return busy(request, response);
        if (tooLarge) {
            closeAfter(response);
            return refuseBody(request, response, 413, "Payload too large");
        }
        if (!read) {
            closeAfter(response);
            return refuseBody(request, response, 400, "Could not read the request body");
        }
        if (kind == BodyKind::Json && !jsonNestingWithin(full.body, kMaxJsonDepth))
            return refuseBody(request, response, 400,
                              "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        handler(full, response);
    };
}

httplib::Server::HandlerWithContentReader withFileBody(FileRouteHandler handler, std::size_t maxBytes, FileAdmission admit)
{
    return [handler = std::move(handler), maxBytes, admit = std::move(admit)](
               const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader) {
        std::string owner;
        const Admission named = [&](const httplib::Request &req, httplib::Response &res) {
            auto user = admit(req, res);
            if (user)
                owner = std::move(*user);
            return user.has_value();
        };
        if (!admitted(request, response, maxBytes, named))
            return;
        // A declared length is taken from the owner's quota at once, so a refusal comes first.
        QuotaShare quota(std::move(owner));
        const long long declared = declaredLength(request);
        const auto overQuota = [&] {
            closeAfter(response);
            response.set_header("Retry-After", "60");
            refuseBody(request, response, 429, "Too many uploads at once, retry later");
        };
        if (declared > 0 && !quota.take(static_cast<std::size_t>(declared)))
            return overQuota();
        SpoolFile file;
        if (!file.ok()) {
            closeAfter(response);
            return refuseBody(request, response, 500, "Could not store the request body");
        }
        Sha256Stream digest;
        SpooledBody body;
        body.path = file.path();
        body.contentType = request.get_header_value("Content-Type");
        bool tooLarge = false;
        bool quotaReached = false;
        auto keep = [&](const char *data, std::size_t length) {
            body.size += length;
            tooLarge = tooLarge || body.size > maxBytes;
            if (tooLarge)
                return false;
            if (declared < 0 && !quota.take(length)) {
                quotaReached = true;
                return false;
            }
            digest.update(std::string_view(data, length));
            return file.write(data, length);
        };
        bool read = false;
        if (request.is_multipart_form_data()) {
            int part = 0;
            read = reader(
                [&](const httplib::MultipartFormData &header) {
                    if (++part == 1)
                        body.contentType = header.content_type;
                    return true;
                },
                [&](const char *data, std::size_t length) { return part != 1 || keep(data, length); });
        } else {
            read = reader([&](const char *data, std::size_t length) { return keep(data, length); });
        }
        if (tooLarge) {
            closeAfter(response);
            return refuseBody(request, response, 413, "Payload too large");
        }
        if (quotaReached)
            return overQuota();
        if (!read || !file.finish()) {
            closeAfter(response);
            return refuseBody(request, response, 400, "Could not read the request body");
        }
        body.sha256Hex = digest.hexDigest();
        handler(request, response, body);
    };
}

void refuseUnroutedBodies(httplib::Server &server)
{
    const char *anything = ".*";
    // Nothing of it is read: the answer closes the connection.
    auto notFound = withBody([](const httplib::Request &, httplib::Response &response) { response.status = 404; }, BodyKind::Bytes,
                             kMaxBodyBytes, [](const httplib::Request &, httplib::Response &response) {
                                 response.status = 404;
                                 return false;
                             });
    server.Post(anything, notFound);
    server.Put(anything, notFound);
    server.Patch(anything, notFound);
    server.Delete(anything, notFound);
}

} // namespace morvane::backend
