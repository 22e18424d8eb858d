#include "storage/svg_filter.h"

#include "core/http.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace morvane::backend {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// What drawing editors keep beside the drawing (Inkscape's own format, its metadata): elements and
// attributes no browser gives a meaning, so a logo saved by an editor is no different from a plain
// one. XHTML, MathML and any other namespace stay out.
constexpr auto kEditorNamespaces = std::to_array<std::string_view>({
    "http://www.inkscape.org/namespaces/inkscape", "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "http://creativecommons.org/ns#", "http://web.resource.org/cc/",
    "http://purl.org/dc/elements/1.1/",
});

// What a drawing is made of. Not here: script, foreignObject (embedded HTML), the animation
// elements (they can set any attribute, a link's target included), cursors and fonts (outside
// resources), and anything HTML or another namespace brings.
constexpr auto kElements = std::to_array<std::string_view>({
    "a", "circle", "clipPath", "defs", "desc", "ellipse", "feBlend", "feColorMatrix", "feComponentTransfer",
    "feComposite", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap", "feDistantLight", "feDropShadow",
    "feFlood", "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur", "feImage", "feMerge", "feMergeNode",
    "feMorphology", "feOffset", "fePointLight", "feSpecularLighting", "feSpotLight", "feTile", "feTurbulence", "filter",
    "g", "image", "line", "linearGradient", "marker", "mask", "metadata", "path", "pattern", "polygon", "polyline",
    "radialGradient", "rect", "stop", "style", "svg", "switch", "symbol", "text", "textPath", "title", "tspan", "use",
    "view",
});

// Geometry, paint and layout: no event handler, nothing that names an outside resource except
// through url() (checked as style) and the links (checked on their own).
constexpr auto kAttributes = std::to_array<std::string_view>({
    "alignment-baseline", "amplitude", "azimuth", "baseFrequency", "baseProfile", "baseline-shift", "bias", "class",
    "clip", "clip-path", "clip-rule", "clipPathUnits", "color", "color-interpolation", "color-interpolation-filters",
    "color-rendering", "cx", "cy", "d", "diffuseConstant", "direction", "display", "divisor", "dominant-baseline", "dx",
    "dy", "edgeMode", "elevation", "enable-background", "exponent", "fill", "fill-opacity", "fill-rule", "filter",
    "filterUnits", "flood-color", "flood-opacity", "focusable", "font-family", "font-size", "font-size-adjust",
    "font-stretch", "font-style", "font-variant", "font-weight", "fr", "fx", "fy", "gradientTransform", "gradientUnits",
    "height", "href", "id", "image-rendering", "in", "in2", "intercept", "isolation", "k1", "k2", "k3", "k4",
    "kernelMatrix", "kernelUnitLength", "lang", "lengthAdjust", "letter-spacing", "lighting-color", "limitingConeAngle",
    "marker", "marker-end", "marker-mid", "marker-start", "markerHeight", "markerUnits", "markerWidth", "mask",
    "maskContentUnits", "maskUnits", "media", "method", "mix-blend-mode", "mode", "numOctaves", "offset", "opacity",
    "operator", "order", "orient", "overflow", "paint-order", "pathLength", "patternContentUnits", "patternTransform",
    "patternUnits", "pointer-events", "points", "pointsAtX", "pointsAtY", "pointsAtZ", "preserveAlpha",
    "preserveAspectRatio", "primitiveUnits", "r", "radius", "refX", "refY", "requiredExtensions", "requiredFeatures",
    "result", "role", "rotate", "rx", "ry", "scale", "seed", "shape-rendering", "side", "slope", "spacing",
    "specularConstant", "specularExponent", "spreadMethod", "startOffset", "stdDeviation", "stitchTiles", "stop-color",
    "stop-opacity", "stroke", "stroke-dasharray", "stroke-dashoffset", "stroke-linecap", "stroke-linejoin",
    "stroke-miterlimit", "stroke-opacity", "stroke-width", "style", "surfaceScale", "systemLanguage", "tableValues",
    "targetX", "targetY", "text-anchor", "text-decoration", "text-rendering", "textLength", "transform",
    "transform-origin", "type", "unicode-bidi", "values", "vector-effect", "version", "viewBox", "visibility", "width",
    "word-spacing", "writing-mode", "x", "x1", "x2", "xChannelSelector", "y", "y1", "y2", "yChannelSelector", "z",
});

// Raster images a logo may embed; an embedded SVG would be a second document to check.
constexpr auto kEmbeddedImages = std::to_array<std::string_view>({
    "data:image/png;", "data:image/png,", "data:image/jpeg;", "data:image/jpeg,", "data:image/gif;", "data:image/gif,",
    "data:image/webp;", "data:image/webp,",
});

// Style sheet words that run code, import a sheet or load an image by another name than url().
constexpr auto kActiveStyle = std::to_array<std::string_view>({
    "\\", "expression", "@import", "javascript:", "behavior", "-moz-binding", "image(", "image-set(", "src(",
    "cross-fade(", "element(",
});

std::string_view text(const xmlChar *value)
{
    return value ? std::string_view(reinterpret_cast<const char *>(value)) : std::string_view();
}

template<std::size_t N>
bool listed(const std::array<std::string_view, N> &list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view value)
{
    while (!value.empty() && isXmlSpace(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isXmlSpace(value.back()))
        value.remove_suffix(1);
    return value;
}

// A link a logo may hold: to one of its own fragments, or to a raster image it embeds.
bool linkIsInert(std::string_view value)
{
    const std::string link = asciiLowered(trimmed(value));
    if (link.starts_with('#'))
        return true;
    return std::any_of(kEmbeddedImages.begin(), kEmbeddedImages.end(),
                       [&](std::string_view prefix) { return link.starts_with(prefix); });
}

// Every url() in a value (a paint, a clip path, a style) names a fragment or an embedded raster image.
bool urlsAreLocal(std::string_view value)
{
    const std::string lowered = asciiLowered(value);
    for (std::size_t at = lowered.find("url("); at != std::string::npos; at = lowered.find("url(", at + 4)) {
        std::string_view target = std::string_view(lowered).substr(at + 4);
        while (!target.empty() && isXmlSpace(target.front()))
            target.remove_prefix(1);
        if (!target.empty() && (target.front() == '"' || target.front() == '\''))
            target.remove_prefix(1);
        if (!linkIsInert(target))
            return false;
    }
    return true;
}

// Style text (a style attribute, a style element's sheet): local url()s only, and nothing that runs
// code or loads otherwise. Escapes are refused whole: they can spell any word.
bool styleIsInert(std::string_view style)
{
    const std::string lowered = asciiLowered(style);
    return std::none_of(kActiveStyle.begin(), kActiveStyle.end(),
                        [&](std::string_view word) { return lowered.find(word) != std::string::npos; })
           && urlsAreLocal(lowered);
}

bool attributeIsInert(const xmlAttr &attribute, std::string_view value, bool editorElement)
{
    const std::string_view name = text(attribute.name);
    if (attribute.ns) {
        const std::string_view space = text(attribute.ns->href);
        if (space == kXlinkNamespace)
            return (name == "href" && linkIsInert(value)) || name == "title";
        if (space == kXmlNamespace)
            return name == "space" || name == "lang";
        return listed(kEditorNamespaces, space);
    }
    if (name == "href")
        return linkIsInert(value);
    // An editor's settings (sodipodi:namedview's colours, zoom, grid); never a handler's name.
    if (editorElement)
        return !asciiLowered(name).starts_with("on");
    if (name == "style")
        return styleIsInert(value);
    // Editors' layer names and accessibility labels: text no browser acts on.
    if (name.starts_with("data-") || name.starts_with("aria-"))
        return true;
    return listed(kAttributes, name) && urlsAreLocal(value);
}

bool elementIsInert(const xmlNode &element, int depth);

// Text, comments and child elements; no entity reference, processing instruction or anything else
// a parser could still expand or a browser act on.
bool childrenAreInert(const xmlNode &element, int depth, std::string *sheet)
{
    for (const xmlNode *child = element.children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            if (!elementIsInert(*child, depth + 1))
                return false;
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (sheet)
                sheet->append(text(child->content));
            break;
        case XML_COMMENT_NODE:
            break;
        default:
            return false;
        }
    }
    return true;
}

bool elementIsInert(const xmlNode &element, int depth)
{
    // The parser stops far sooner (256 levels without XML_PARSE_HUGE); this keeps the walk's stack bounded.
    constexpr int kMaxDepth = 1024;
    if (depth > kMaxDepth || !element.ns)
        return false;
    const std::string_view space = text(element.ns->href);
    const bool editorElement = listed(kEditorNamespaces, space);
    if (!editorElement && (space != kSvgNamespace || !listed(kElements, text(element.name))))
        return false;
    for (const xmlAttr *attribute = element.properties; attribute; attribute = attribute->next) {
        std::unique_ptr<xmlChar, decltype(xmlFree)> value(xmlNodeListGetString(element.doc, attribute->children, 1),
                                                           xmlFree);
        if (!attributeIsInert(*attribute, text(value.get()), editorElement))
            return false;
    }
    const bool styleSheet = !editorElement && text(element.name) == "style";
    std::string sheet;
    if (!childrenAreInert(element, depth, styleSheet ? &sheet : nullptr))
        return false;
    return !styleSheet || styleIsInert(sheet);
}

// UTF-8 only: a document in another encoding would be decoded by the browser from what it
// declares (or from the type it is served with), and UTF-16 or UTF-32 always hold a NUL byte,
// which UTF-8 XML never does. A declaration other than UTF-8 is checked after the parse.
bool plainlyUtf8(std::string_view svg)
{
    return svg.find('\0') == std::string_view::npos && !svg.starts_with("\xFE\xFF") && !svg.starts_with("\xFF\xFE");
}

bool declaredUtf8(const xmlDoc &doc)
{
    const std::string encoding = asciiLowered(text(doc.encoding));
    return encoding.empty() || encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii";
}

} // namespace

bool svgIsInert(std::string_view svg)
{
    // An entity declaration is refused before the parser reads it, so no expansion is ever paid for.
    if (!plainlyUtf8(svg) || svg.find("<!ENTITY") != std::string_view::npos || svg.size() > std::size_t(INT32_MAX))
        return false;
    // Made once before any parse, as the library asks of threaded programs.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    // No network, no DTD loaded, no entity substituted, no default attribute taken from a DTD.
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context)
        return false;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlCtxtReadMemory(context.get(), svg.data(), int(svg.size()), "logo.svg", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc || !context->wellFormed || !context->nsWellFormed || context->errNo != XML_ERR_OK || !declaredUtf8(*doc))
        return false;
    // A document type may name its public DTD (as editors write it) and declare nothing.
    if ((doc->intSubset && doc->intSubset->children) || doc->extSubset)
        return false;
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root || text(root->name) != "svg" || !root->ns || text(root->ns->href) != kSvgNamespace)
        return false;
    for (const xmlNode *node = doc->children; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            if (!elementIsInert(*node, 0))
                return false;
        } else if (node->type != XML_COMMENT_NODE && node->type != XML_DTD_NODE) {
            return false; // a processing instruction such as xml-stylesheet
        }
    }
    return true;
}

bool svgCharsetIsUtf8(std::string_view contentType)
{
    const std::string type = asciiLowered(contentType);
    const std::size_t at = type.find("charset=");
    if (at == std::string::npos)
        return true;
    std::string_view charset = std::string_view(type).substr(at + 8);
    charset = charset.substr(0, charset.find(';'));
    charset = trimmed(charset);
    return charset == "utf-8" || charset == "utf8";
}

} // namespace morvane::backend
