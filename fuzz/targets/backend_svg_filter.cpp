// An SVG uploaded to storage (a company's logo): the filter that refuses one able to run script.
// Whatever the rest of the file holds, a script URL spelt with character references and a tab
// anywhere in it is refused.
#include "fuzz_input.h"

#include "storage/svg_filter.h"

#include <string>

using namespace morvane::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view svg = fuzz::text(data, size);
    (void)svgIsInert(svg);
    const std::size_t middle = svg.size() / 2;
    const std::string spelt =
        std::string(svg.substr(0, middle)).append(" href=\"&#106;ava&#x9;script&#58;x\" ").append(svg.substr(middle));
    fuzz::check(!svgIsInert(spelt), "a script URL spelt with references is refused");
    return 0;
}
