// Map tiles for tests: "/tiles/{z}/{x}/{y}.png" answers a 256×256 PNG in one colour made
// from x and y (red = x mod 256, green = y mod 256, blue 0x80), so a test tells
// neighbouring tiles apart by their pixels; a tile outside the zoom's range is 404. Every
// request is recorded under its User-Agent ("/tiles-log?agent=..."). Test mode only.
#include "relay/relay_routes.h"

#include <nlohmann/json.hpp>
#include <png.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace morvane::backend {

namespace {

constexpr int kTileSize = 256;
// At this zoom each axis has 2^19 = 524,288 tiles.
constexpr int kMaxZoom = 19;

// Shared by the server's worker threads; hold the mutex for every access to byAgent.
struct TileLog
{
    std::mutex mutex;
    std::map<std::string, std::vector<nlohmann::json>> byAgent;
};

TileLog &tileLog()
{
    static TileLog log;
    return log;
}

// Called by libpng for each piece of output. The pointer it gets back is the string that solidPng
// passed to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<std::string *>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char *>(data), length);
}

// One tile in a single colour, encoded as PNG; empty when libpng fails.
std::string solidPng(unsigned char red, unsigned char green, unsigned char blue)
{
    std::string out;
    // Without handlers of our own, libpng reports an error by jumping to png_jmpbuf.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 at first. A later libpng error comes back to this line with another value,
    // and the structures are freed before the empty string is returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, kTileSize, kTileSize, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three bytes per pixel make 768 bytes. The tile has one colour, so this single row is written
    // for all 256 lines.
    std::vector<png_byte> row(kTileSize * 3);
    for (int x = 0; x < kTileSize; ++x) {
        row[x * 3] = red;
        row[x * 3 + 1] = green;
        row[x * 3 + 2] = blue;
    }
    for (int y = 0; y < kTileSize; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void tile(const httplib::Request &request, httplib::Response &response)
{
    // The route's pattern lets only digits and a minus sign through, so stoll fails only on a
    // number too large. That value and those after it stay -1, and the request ends as a 404.
    long long z = -1, x = -1, y = -1;
    try {
        z = std::stoll(request.matches[1]);
        x = std::stoll(request.matches[2]);
        y = std::stoll(request.matches[3]);
    } catch (...) {
    }
    {
        // Recorded before the range check, so refused tiles appear in the log too. The block ends
        // the lock before the PNG is encoded.
        TileLog &log = tileLog();
        const std::lock_guard lock(log.mutex);
        log.byAgent[request.get_header_value("User-Agent")].push_back(nlohmann::json{{"z", z}, {"x", x}, {"y", y}});
    }
    // Zoom z has 2^z tiles per axis: at z = 3 the count is 8 and x and y run from 0 to 7. The zoom
    // is checked before the shift, which is undefined for a negative or too large amount.
    const long long count = z >= 0 && z <= kMaxZoom ? (1LL << z) : 0;
    if (count == 0 || x < 0 || y < 0 || x >= count || y >= count) {
        response.status = 404;
        response.set_content("no such tile", "text/plain");
        return;
    }
    // The mask keeps the low byte, so x = 300 gives red 44.
    const std::string png = solidPng(static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(y & 0xFF), 0x80);
    if (png.empty()) {
        response.status = 500;
        response.set_content("tile not encoded", "text/plain");
        return;
    }
    response.status = 200;
    response.set_content(png, "image/png");
}

const RelayRouteRegistrar tileRoutes([](httplib::Server &server, ServerContext &context) {
    if (!context.options.test)
        return;
    // The pattern accepts minus signs so that negative coordinates reach tile(), which records
    // them before answering 404.
    server.Get(R"(/tiles/(-?\d+)/(-?\d+)/(-?\d+)\.png)", tile);
    server.Get("/tiles-log", [](const httplib::Request &request, httplib::Response &response) {
        TileLog &log = tileLog();
        const std::lock_guard lock(log.mutex);
        const auto it = log.byAgent.find(request.get_param_value("agent"));
        // An agent without requests answers an empty array. The lookup uses find because
        // operator[] would add an entry for it.
        const nlohmann::json entries = it == log.byAgent.end() ? nlohmann::json::array() : nlohmann::json(it->second);
        response.status = 200;
        response.set_content(entries.dump(), "application/json");
    });
});

} // namespace

} // namespace morvane::backend
