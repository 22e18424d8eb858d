#pragma once

#include <string_view>

namespace morvane::backend {

// An SVG is a document that can run script, so one stored as an image (a company's logo) is read
// as a browser reads it, with the XML parser (no network, no entity expanded), and holds only what
// an image needs: SVG elements and attributes from an allow-list, links only to its own fragments
// or embedded raster images, style sheets without outside URLs or expressions. True for such a
// document in UTF-8; false for anything else, for a document that does not parse, one in another
// encoding (UTF-16 included) and one declaring entities or anything else in its document type.
bool svgIsInert(std::string_view svg);

// A charset an SVG may be served with: none (XML's own UTF-8) or UTF-8 itself, so a browser
// decodes the bytes as they were checked. `contentType` as stored: "image/svg+xml[; charset=x]".
bool svgCharsetIsUtf8(std::string_view contentType);

} // namespace morvane::backend
