// The relay origin's routes (pairing, chat, push, hybrid documents, releases, geocoding, tiles) up
// to their first database access.
#include "backend_http.h"
#include "fuzz_input.h"

namespace {

// Made before the first input: registering the routes is not an input's time.
fuzz::BackendHttp &relayBackend()
{
    static fuzz::BackendHttp instance(fuzz::BackendHttp::Origin::Relay);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    relayBackend();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    relayBackend().run(fuzz::text(data, size));
    return 0;
}
