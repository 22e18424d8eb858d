#include "backend_http.h"

#include "fuzz_input.h"

#include "auth/auth_routes.h"
#include "core/admission.h"
#include "core/body_route.h"
#include "core/pg.h"
#include "core/rest_route.h"
#include "core/server_context.h"
#include "functions/function_routes.h"
#include "relay/relay_routes.h"
#include "storage/storage_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

using namespace morvane::backend;

namespace {

// Reads the request from memory and keeps the response.
class MemoryStream final : public httplib::Stream
{
public:
    explicit MemoryStream(std::string request) : m_request(std::move(request)) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const std::size_t count = std::min(size, m_request.size() - m_position);
        std::copy_n(m_request.data() + m_position, count, ptr);
        m_position += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        m_response.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 50000;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 54321;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    const std::string &response() const { return m_response; }

private:
    std::string m_request;
    std::size_t m_position = 0;
    std::string m_response;
};

// The library keeps its request loop protected; this is the one way in without a socket.
class InProcessServer final : public httplib::Server
{
public:
    std::string answer(std::string request)
    {
        MemoryStream stream(std::move(request));
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request &) {});
        return stream.response();
    }
};

std::filesystem::path scratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fail("a scratch folder can be made");
    return pattern;
}

// "HTTP/1.1 200 OK": the status is the second word; 0 for no answer.
int statusOf(const std::string &response)
{
    if (response.size() < 12 || response.compare(0, 9, "HTTP/1.1 ") != 0)
        return 0;
    return std::atoi(response.c_str() + 9);
}

bool hasHeader(std::string_view headers, std::string_view name)
{
    std::string lower(headers);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.rfind(std::string(name) + ":", 0) == 0 || lower.find("\n" + std::string(name) + ":") != std::string::npos;
}

} // namespace

struct BackendHttp::State
{
    Origin origin;
    std::filesystem::path dataDir = scratchFolder();
    // No server listens there: acquiring a connection fails at once, as with a database that is down.
    PgPool pool{"host=" + (dataDir / "no-database").string() + " port=1 connect_timeout=1", 4};
    ServerContext context;
    InProcessServer server;
    std::string token;

    explicit State(Origin origin_)
        : origin(origin_),
          context{Options{}, Jwt("fuzz-secret-fuzz-secret-fuzz-secret"), pool, nullptr, "http://127.0.0.1:54321", {}, {}, {}, {}, {}, {}, {}, {}}
    {
        context.options.dataDir = dataDir;
        context.anonKey = context.jwt.sign({{"role", "anon"}});
        context.serviceKey = context.jwt.sign({{"role", "service_role"}});
        token = context.jwt.sign({{"role", "authenticated"},
                                  {"sub", "6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f"},
                                  {"email", "member@example.com"},
                                  {"session_id", "0d9e8f7a-6b5c-4d3e-2f1a-0b9c8d7e6f5a"},
                                  {"exp", nowSeconds() + 365 * 24 * 3600}});
        // An exception that leaves a route is a failure of ours, unless it is the database's
        // absence: a route that lets a PgError through answers 500 in production too.
        server.set_exception_handler([](const httplib::Request &request, httplib::Response &response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const PgError &) {
                response.status = 500;
            } catch (const std::exception &other) {
                fail("no exception leaves a route", request.method + " " + request.path + ": " + other.what());
            }
        });
        server.set_payload_max_length(kMaxServerBodyBytes);
        if (origin == Origin::Api) {
            admitApiBodies(server, context);
            registerAuthRoutes(server, context);
            registerRestRoutes(server, context);
            registerStorageRoutes(server, context);
            registerNativeDocumentRoutes(server, context);
            registerFunctionRoutes(server, context);
        } else {
            // The release files are served from a folder only when one is configured.
            const std::filesystem::path releases = dataDir / "releases";
            std::filesystem::create_directories(releases);
            std::ofstream(releases / "windows.json") << R"({"version":"1.0.0","url":"https://example.com/setup.exe"})";
            ::setenv("MORVANE_RELEASES_DIR", releases.c_str(), 1);
            admitRelayBodies(server);
            registerRelayRoutes(server, context);
        }
        refuseUnroutedBodies(server);
    }

    ~State()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dataDir, ignored);
    }
};

BackendHttp::BackendHttp(Origin origin) : m_state(std::make_unique<State>(origin)) {}

BackendHttp::~BackendHttp() = default;

int BackendHttp::run(std::string_view input)
{
    const auto [requestLine, afterLine] = firstLine(input);
    std::string_view headers;
    std::string_view body = afterLine;
    if (const std::size_t blank = afterLine.find("\n\n"); blank != std::string_view::npos) {
        headers = afterLine.substr(0, blank);
        body = afterLine.substr(blank + 2);
    } else if (afterLine.rfind("\n", 0) == 0) {
        body = afterLine.substr(1);
    }
    std::string request(requestLine);
    request += " HTTP/1.1\r\nHost: 127.0.0.1:54321\r\n";
    if (!hasHeader(headers, "authorization"))
        request += "Authorization: Bearer " + m_state->token + "\r\napikey: " + m_state->context.anonKey + "\r\n";
    if (!hasHeader(headers, "content-length") && !hasHeader(headers, "transfer-encoding"))
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    std::size_t start = 0;
    while (start < headers.size()) {
        const std::size_t end = std::min(headers.find('\n', start), headers.size());
        request.append(headers.substr(start, end - start)).append("\r\n");
        start = end + 1;
    }
    request += "\r\n";
    request += body;
    return statusOf(m_state->server.answer(std::move(request)));
}

int BackendHttp::runRaw(std::string_view raw)
{
    std::string request(raw);
    static constexpr std::string_view kToken = "$TOKEN";
    for (std::size_t at = request.find(kToken); at != std::string::npos; at = request.find(kToken, at + m_state->token.size()))
        request.replace(at, kToken.size(), m_state->token);
    return statusOf(m_state->server.answer(std::move(request)));
}

} // namespace fuzz
