// An SVG uploaded to storage (a company's logo): the filter that parses it and keeps only drawing.
// Whatever the input holds, framed as the content of an SVG root it cannot hide a script element
// after it or a script link on the root.
#include "fuzz_input.h"

#include "storage/svg_filter.h"

#include <string>

using namespace morvane::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view svg = fuzz::text(data, size);
    (void)svgIsInert(svg);
    const std::string root = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    fuzz::check(!svgIsInert(root + std::string(svg) + "<s:script xmlns:s=\"http://www.w3.org/2000/svg\"/></svg>"),
                "a script element after any content is refused");
    fuzz::check(!svgIsInert("<svg xmlns=\"http://www.w3.org/2000/svg\" href=\"&#106;ava&#x9;script&#58;x\">"
                            + std::string(svg) + "</svg>"),
                "a script link on the root is refused whatever the content");
    return 0;
}
