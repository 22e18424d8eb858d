#pragma once

#include <memory>
#include <string>
#include <string_view>

// The local backend's own routes, registered as the server registers them (with the admission
// of bodies before routing), answering requests
// in-process: no socket, and a database that is never reachable, so every request stops where a
// route first needs it. What a route reads and checks before that is what gets fuzzed.
namespace fuzz {

class BackendHttp final
{
public:
    enum class Origin { Api, Relay };

    explicit BackendHttp(Origin origin);
    ~BackendHttp();

    // One request from an input of the form:
    //   METHOD /path?query          the request line
    //   Name: value                 optional header lines, up to an empty line
    //
    //   body
    // The request carries a signed-in member's token unless it names its own Authorization.
    // Answers the response's status, 0 when the library refused the request as malformed.
    int run(std::string_view input);

    // The bytes of one request as a connection reads them (head, blank line, body), each "$TOKEN"
    // in them the signed-in member's token; answered as the server answers a request whose
    // framing it accepted. Answers the status as run() does.
    int runRaw(std::string_view request);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace fuzz
