// A company server's calls to the relay: the activation code it redeems and its heartbeats, with
// their JSON bodies and the node token, up to the first database access. The input is the request
// after "POST /servers/v1/": "activate" or "heartbeat", optional header lines, a blank line, the body.
#include "backend_http.h"
#include "fuzz_input.h"

#include <string>

namespace {

// Made before the first input: registering the routes is not an input's time.
fuzz::BackendHttp &serverNodesBackend()
{
    static fuzz::BackendHttp instance(fuzz::BackendHttp::Origin::Relay);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    serverNodesBackend();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    // The path stays on these two routes; what follows it is the fuzzer's.
    if (input.find_first_of(" ?#\r") < input.find('\n'))
        return 0;
    serverNodesBackend().run("POST /servers/v1/" + std::string(input));
    return 0;
}
