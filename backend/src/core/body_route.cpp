#include "core/body_route.h"

#include "core/http.h"

#include <cstdlib>

namespace morvane::backend {

namespace {

void refuse(const httplib::Request &request, httplib::Response &response, int status, const std::string &message)
{
    // In the shape of the API the request was meant for, so its client shows the message.
    if (request.path.rfind("/rest/v1/", 0) == 0)
        return sendJson(response, status,
                        {{"code", status == 413 ? "PGRST413" : "PGRST102"}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
    if (request.path.rfind("/storage/v1/", 0) == 0)
        return sendJson(response, status,
                        {{"statusCode", std::to_string(status)}, {"error", status == 413 ? "Payload too large" : "Invalid Input"},
                         {"message", message}});
    sendJson(response, status, {{"code", status}, {"error_code", status == 413 ? "request_too_large" : "bad_json"}, {"msg", message}});
}

} // namespace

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

httplib::Server::HandlerWithContentReader withBody(RouteHandler handler, BodyKind kind, std::size_t maxBytes)
{
    return [handler = std::move(handler), kind, maxBytes](const httplib::Request &request, httplib::Response &response,
                                                const httplib::ContentReader &reader) {
        if (request.has_header("Content-Length") && std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > maxBytes) {
            response.set_header("Connection", "close");
            return refuse(request, response, 413, "Payload too large");
        }
        // The handlers read request.body and request.files, as with the library's own reading.
        httplib::Request full = request;
        std::size_t total = 0;
        bool tooLarge = false;
        auto within = [&](std::size_t length) {
            total += length;
            tooLarge = tooLarge || total > maxBytes;
            return !tooLarge;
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
        if (tooLarge) {
            // The rest of the body is still on the wire: the connection cannot carry another request.
            response.set_header("Connection", "close");
            return refuse(request, response, 413, "Payload too large");
        }
        if (!read) {
            response.set_header("Connection", "close");
            return refuse(request, response, 400, "Could not read the request body");
        }
        if (kind == BodyKind::Json && !jsonNestingWithin(full.body, kMaxJsonDepth))
            return refuse(request, response, 400, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        handler(full, response);
    };
}

void refuseUnroutedBodies(httplib::Server &server)
{
    const char *anything = ".*";
    auto notFound = withBody([](const httplib::Request &, httplib::Response &response) { response.status = 404; }, BodyKind::Bytes);
    server.Post(anything, notFound);
    server.Put(anything, notFound);
    server.Patch(anything, notFound);
    server.Delete(anything, notFound);
}

} // namespace morvane::backend
