#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the storage routes read of an upload's headers, without a database connection (the
// bucket's rules come from one), so that the routes and the fuzz target share it.
namespace morvane::backend {

// A Content-Type as one media type (RFC 9110: type "/" subtype, then ";" parameters of a token
// and a token or quoted text), kept as the lower-cased type and its charset alone; nullopt for
// anything else, such as a second type after a comma. What is stored is then what was checked.
std::optional<std::string> normalisedMediaType(std::string_view value);

// Whether a bucket's allowed_mime_types (a PostgreSQL text[] literal; empty: any) admits the
// type, parameters aside; "image/*" admits every image type.
bool mimeTypeAllowed(const std::string &allowedLiteral, const std::string &contentType);

// The Cache-Control an object is stored with: the header's, a bare number of seconds as max-age,
// an hour when none is given.
std::string storedCacheControl(const std::string &header);

// Whether a type is an SVG image's, parameters aside.
bool isSvgType(const std::string &contentType);

} // namespace morvane::backend
