#pragma once

#include <string_view>

namespace morvane::backend {

// An SVG is a document that can run script: one that carries script, event handlers, script
// URLs (also spelt with character references, or with tabs and line breaks a browser drops from a
// URL), embedded HTML or entity declarations is no image. True for one without any.
bool svgIsInert(std::string_view svg);

} // namespace morvane::backend
