// The storage routes' reading of an upload's headers: its Content-Type (first line), the bucket's
// allowed types as PostgreSQL stores them (second) and its Cache-Control (third). What is stored
// is what was checked: a type read again reads the same, and is admitted as the raw one was.
#include "fuzz_input.h"

#include "storage/storage_requests.h"
#include "storage/svg_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace morvane::backend;
    const auto [type, afterType] = fuzz::firstLine(fuzz::text(data, size));
    const auto [allowed, afterAllowed] = fuzz::firstLine(afterType);
    const auto [cacheControl, rest] = fuzz::firstLine(afterAllowed);
    (void)rest;
    const std::string allowedLiteral(allowed);
    if (const auto stored = normalisedMediaType(type)) {
        fuzz::check(normalisedMediaType(*stored) == stored, "a stored type reads as itself", *stored);
        fuzz::check(mimeTypeAllowed(allowedLiteral, *stored) == mimeTypeAllowed(allowedLiteral, std::string(type)),
                    "a bucket admits the stored type as it admitted the one sent", *stored);
        if (isSvgType(*stored))
            (void)svgCharsetIsUtf8(*stored);
    }
    fuzz::check(!storedCacheControl(std::string(cacheControl)).empty(), "an object is stored with a Cache-Control");
    return 0;
}
