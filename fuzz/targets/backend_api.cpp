// The API origin's routes (auth, REST, storage, company-server documents, functions) up to their
// first database access: request lines, query parameters, headers and bodies from outside.
#include "backend_http.h"
#include "fuzz_input.h"

namespace {

// Made before the first input: registering the routes is not an input's time.
fuzz::BackendHttp &apiBackend()
{
    static fuzz::BackendHttp instance(fuzz::BackendHttp::Origin::Api);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    apiBackend();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    apiBackend().run(fuzz::text(data, size));
    return 0;
}
