#pragma once

#include "rest/rest_catalog.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a /rest/v1 request says besides its query grammar (rest_query.h): its Prefer and Range
// headers, its body and the function an RPC call names, read without a database connection so
// that the translation and the fuzz targets share them. Refusals are RestErrors, as answered.
namespace morvane::backend::rest {

struct Preferences
{
    bool representation = false; // return=representation
    bool count = false;          // count=exact|planned|estimated
    std::string resolution;      // merge-duplicates or ignore-duplicates; empty: none
};

// The Prefer header's tokens this translation honours; others are ignored, as PostgREST does.
Preferences readPreferences(std::string_view prefer);

struct RangeHeader
{
    long long lower = 0;
    std::optional<long long> upper; // unset: open-ended ("5-")
};

// A Range header of a read ("0-9", "5-"); none when it is not one (it is then ignored). An upper
// bound below the lower one is refused (416 PGRST103).
std::optional<RangeHeader> readRange(std::string_view header);

// A write's or an RPC call's JSON body; an empty one is {}. Refused (400 PGRST102) when not JSON.
nlohmann::json readBody(const std::string &body);

// The keys every row of an insert body names (an object or an array of objects): those of the
// first row, which the others must match unless `columnsGiven` (the columns parameter) chose the
// columns. None for an empty array. Refused (400 PGRST102) otherwise.
std::optional<std::set<std::string>> readInsertKeys(const nlohmann::json &body, bool columnsGiven);

struct FunctionChoice
{
    const CatalogFunction *function = nullptr;
    bool wholeBody = false;          // the body is the function's one unnamed json/jsonb argument
    std::set<std::string> arguments; // the named arguments passed
    nlohmann::json body;             // the parsed body of a POST
};

// The overload of `name` (its catalogue entries: `candidates`) that an RPC call by `method` with
// `query` and `body` names: the first whose named arguments cover what the call offers and whose
// arguments without a default it offers. Refused as PostgREST refuses: 405 PGRST101 for a method
// other than GET, HEAD and POST, 400 PGRST102 for a body that is not an object, 404 PGRST202
// (a catalogue miss) when no overload fits.
FunctionChoice chooseFunction(const std::string &name, const std::vector<const CatalogFunction *> &candidates,
                              const std::string &method, const std::vector<std::pair<std::string, std::string>> &query,
                              const std::string &body);

} // namespace morvane::backend::rest
