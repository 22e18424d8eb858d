// The release manifest and installers, served from a folder: MORVANE_RELEASES_DIR when set,
// else <data-dir>/releases in test mode. Without either the routes are absent.
#include "relay/relay_routes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <system_error>

namespace morvane::backend {

namespace {

std::filesystem::path releasesFolder(const ServerContext &context)
{
    if (const char *folder = std::getenv("MORVANE_RELEASES_DIR"); folder && *folder)
        return folder;
    if (context.options.test)
        return context.options.dataDir / "releases";
    return {};
}

// Plain file names only: nothing that could name a parent or another folder.
bool isReleaseFileName(const std::string &name)
{
    static const std::regex pattern("[A-Za-z0-9][A-Za-z0-9_+-]*(\\.[A-Za-z0-9_+-]+)*");
    return std::regex_match(name, pattern);
}

void serveFile(const std::filesystem::path &folder, const std::string &name, httplib::Response &response)
{
    std::error_code error;
    const std::filesystem::path path = folder / name;
    if (!isReleaseFileName(name) || !std::filesystem::is_regular_file(path, error)) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    const bool json = path.extension() == ".json";
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_content_provider(
        static_cast<size_t>(size), json ? "application/json" : "application/octet-stream",
        [stream](size_t offset, size_t length, httplib::DataSink &sink) {
            char buffer[64 * 1024];
            stream->seekg(static_cast<std::streamoff>(offset));
            const auto wanted = static_cast<std::streamsize>(std::min(length, sizeof buffer));
            stream->read(buffer, wanted);
            const std::streamsize got = stream->gcount();
            if (got <= 0)
                return false;
            sink.write(buffer, static_cast<size_t>(got));
            return true;
        });
}

const RelayRouteRegistrar registrar([](httplib::Server &server, ServerContext &context) {
    const std::filesystem::path folder = releasesFolder(context);
    if (folder.empty())
        return;
    server.Get(R"(/updates/([^/]+))", [folder](const httplib::Request &request, httplib::Response &response) {
        serveFile(folder, request.matches[1].str(), response);
    });
});

} // namespace

} // namespace morvane::backend
