// The release manifest and installers, served from a folder: MORVANE_RELEASES_DIR when set,
// else <data-dir>/releases in test mode. Without either the file routes are absent. The channel
// manifests come from the releases the operators published.
#include "relay/relay_routes.h"

#include "core/http.h"
#include "core/pg.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace morvane::backend {

namespace {

std::filesystem::path releasesFolder(const ServerContext &context)
{
    // A variable set to an empty string counts as unset.
    if (const char *folder = std::getenv("MORVANE_RELEASES_DIR"); folder && *folder)
        return folder;
    if (context.options.test)
        return context.options.dataDir / "releases";
    // An empty path tells the registrar below to leave out the file route.
    return {};
}

// Plain file names only: nothing that could name a parent or another folder.
bool isReleaseFileName(const std::string &name)
{
    // The name must start with a letter or digit, and each dot needs an allowed character after
    // it. "setup-1.2.exe" passes; "..", ".env" and "a..b" do not, nor does a name with a slash or
    // backslash.
    static const std::regex pattern("[A-Za-z0-9][A-Za-z0-9_+-]*(\\.[A-Za-z0-9_+-]+)*");
    return std::regex_match(name, pattern);
}

void serveFile(const std::filesystem::path &folder, const std::string &name, httplib::Response &response)
{
    // With an error_code the filesystem calls report failures here instead of throwing, and they
    // end as a 404.
    std::error_code error;
    const std::filesystem::path path = folder / name;
    // The name is checked first, so a refused one never reaches the disk.
    if (!isReleaseFileName(name) || !std::filesystem::is_regular_file(path, error)) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    // The size is announced to the client before any byte is read. The file may have vanished
    // since the check above, hence the second 404.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    const bool json = path.extension() == ".json";
    // The provider runs after this function has returned, so it must share ownership of the
    // stream. A shared_ptr also keeps the lambda copyable, which std::function requires and an
    // ifstream is not.
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_content_provider(
        static_cast<size_t>(size), json ? "application/json" : "application/octet-stream",
        [stream](size_t offset, size_t length, httplib::DataSink &sink) {
            // httplib calls this repeatedly with the next offset and the length still to send, and
            // each call sends at most one buffer. A file of 150,000 bytes goes out as 65,536,
            // 65,536 and 18,928.
            char buffer[64 * 1024];
            stream->seekg(static_cast<std::streamoff>(offset));
            const auto wanted = static_cast<std::streamsize>(std::min(length, sizeof buffer));
            stream->read(buffer, wanted);
            const std::streamsize got = stream->gcount();
            // Nothing could be read although bytes are still owed, for instance because the file
            // was shortened; false aborts the transfer.
            if (got <= 0)
                return false;
            sink.write(buffer, static_cast<size_t>(got));
            return true;
        });
}

// "1.2.3-rc1+77" as [1, 2, 3]: what follows "+" or "-" is left out, a piece that is not a number counts 0.
std::vector<long long> versionParts(const std::string &version)
{
    std::string core = version.substr(0, version.find('+'));
    core = core.substr(0, core.find('-'));
    std::vector<long long> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = core.find('.', start);
        const std::string piece = core.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // At most 15 digits always fit a long long, so stoll cannot throw. A longer piece counts
        // 0, like an empty one: "1..2" gives [1, 0, 2].
        const bool digits = !piece.empty() && piece.size() <= 15
            && piece.find_first_not_of("0123456789") == std::string::npos;
        parts.push_back(digits ? std::stoll(piece) : 0);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// The same order as the application's update checks: version first, then the build.
int compareVersionAndBuild(const std::string &a, long long buildA, const std::string &b, long long buildB)
{
    const std::vector<long long> left = versionParts(a);
    const std::vector<long long> right = versionParts(b);
    // Parts compare as numbers, so 1.10 is newer than 1.9, and missing parts count 0, so 1.2
    // equals 1.2.0.
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long long x = i < left.size() ? left[i] : 0;
        const long long y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Only equal versions get here. As versionParts drops suffixes, "1.2.3-rc1" and "1.2.3" are
    // equal too, and the build number decides between them.
    return buildA == buildB ? 0 : (buildA < buildB ? -1 : 1);
}

// The manifest the Windows update check reads, from the newest active release of that platform and
// channel with an installer and its SHA-256 (the table's checks hold their forms); 404 when none.
void serveChannelManifest(ServerContext &context, const std::string &platform, const std::string &channel,
                          httplib::Response &response)
{
    PgLease lease = context.pool.acquire();
    try {
        const PgResult rows = pgExec(lease.get(),
                                     "select version, build_number::text, download_url, lower(sha256), mandatory::text, "
                                     "coalesce(release_notes, '') from public.app_releases where platform = $1 "
                                     "and channel = $2 and active and download_url is not null and sha256 is not null",
                                     {platform, channel});
        int best = -1;
        // The newest row is picked here because sorting the version text in SQL would put 1.10.0
        // before 1.9.0. For 1.9.0 build 40, 1.10.0 build 41 and 1.10.0 build 39, best goes from
        // row 0 to row 1 and stays there. A complete tie keeps the row seen first.
        for (int row = 0; row < PQntuples(rows.get()); ++row) {
            if (best < 0
                || compareVersionAndBuild(*pgValue(rows, row, 0), std::stoll(*pgValue(rows, row, 1)),
                                          *pgValue(rows, best, 0), std::stoll(*pgValue(rows, best, 1)))
                    > 0)
                best = row;
        }
        if (best < 0)
            return sendJson(response, 404, {{"error", "no_release"}});
        response.set_header("Cache-Control", "no-store");
        // The query casts mandatory to text, so it is compared with "true" to become a JSON
        // boolean again.
        sendJson(response, 200,
                 {{"version", *pgValue(rows, best, 0)},
                  {"url", *pgValue(rows, best, 2)},
                  {"sha256", *pgValue(rows, best, 3)},
                  {"mandatory", *pgValue(rows, best, 4) == "true"},
                  {"notes", *pgValue(rows, best, 5)}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

const RelayRouteRegistrar releaseRoutes([](httplib::Server &server, ServerContext &context) {
    ServerContext *c = &context;
    // Needs only the database, so it is installed before the folder is looked at. The pattern
    // limits platform and channel to the listed words.
    server.Get(R"(/updates/channel/(windows|web|android|ios)/(developer|beta|stable)\.json)",
               [c](const httplib::Request &request, httplib::Response &response) {
                   serveChannelManifest(*c, request.matches[1].str(), request.matches[2].str(), response);
               });
    // Read once at installation; a later change of the environment variable does not affect a
    // running server.
    const std::filesystem::path folder = releasesFolder(context);
    if (folder.empty())
        return;
    // Matches a single path segment, so it does not overlap with the channel route above.
    server.Get(R"(/updates/([^/]+))", [folder](const httplib::Request &request, httplib::Response &response) {
        serveFile(folder, request.matches[1].str(), response);
    });
});

} // namespace

} // namespace morvane::backend
