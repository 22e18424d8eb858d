#include "rest/rest_requests.h"

#include "rest/rest_query.h"

#include <algorithm>

namespace morvane::backend::rest {

namespace {

std::string_view trimmedOfBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool allDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string joinedNames(const std::set<std::string> &parts, const std::string &separator)
{
    std::string result;
    for (const std::string &part : parts)
        result += (result.empty() ? std::string() : separator) + part;
    return result;
}

} // namespace

Preferences readPreferences(std::string_view prefer)
{
    Preferences preferences;
    std::size_t start = 0;
    while (start <= prefer.size()) {
        const std::size_t comma = prefer.find(',', start);
        const std::string_view token =
            trimmedOfBlanks(prefer.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (token == "return=representation")
            preferences.representation = true;
        else if (token == "count=exact" || token == "count=planned" || token == "count=estimated")
            preferences.count = true;
        else if (token == "resolution=merge-duplicates" || token == "resolution=ignore-duplicates")
            preferences.resolution = std::string(token.substr(11));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return preferences;
}

std::optional<RangeHeader> readRange(std::string_view header)
{
    const std::string_view text = trimmedOfBlanks(header);
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const std::string_view from = text.substr(0, dash);
    const std::string_view to = text.substr(dash + 1);
    // Eighteen digits fit a long long whatever they are.
    if (from.empty() || from.size() > 18 || to.size() > 18 || !allDigits(from) || !allDigits(to))
        return std::nullopt;
    RangeHeader range;
    range.lower = std::stoll(std::string(from));
    if (!to.empty()) {
        range.upper = std::stoll(std::string(to));
        if (*range.upper < range.lower)
            throw RestError(416, "PGRST103", "Requested range not satisfiable",
                            "The lower boundary must be lower than or equal to the upper boundary in the Range header.");
    }
    return range;
}

nlohmann::json readBody(const std::string &body)
{
    nlohmann::json value = nlohmann::json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (value.is_discarded())
        throw RestError(400, "PGRST102", "Empty or invalid json");
    return value;
}

std::optional<std::set<std::string>> readInsertKeys(const nlohmann::json &body, bool columnsGiven)
{
    if (!body.is_object() && !body.is_array())
        throw RestError(400, "PGRST102", "Empty or invalid json");
    std::vector<const nlohmann::json *> items;
    if (body.is_array()) {
        for (const nlohmann::json &item : body)
            items.push_back(&item);
    } else {
        items.push_back(&body);
    }
    std::optional<std::set<std::string>> firstKeys;
    for (const nlohmann::json *item : items) {
        if (!item->is_object())
            throw RestError(400, "PGRST102", "Empty or invalid json");
        std::set<std::string> keys;
        for (auto it = item->begin(); it != item->end(); ++it)
            keys.insert(it.key());
        if (!firstKeys)
            firstKeys = std::move(keys);
        else if (!columnsGiven && keys != *firstKeys)
            throw RestError(400, "PGRST102", "All object keys must match");
    }
    return firstKeys;
}

FunctionChoice chooseFunction(const std::string &name, const std::vector<const CatalogFunction *> &candidates,
                              const std::string &method, const std::vector<std::pair<std::string, std::string>> &query,
                              const std::string &body)
{
    if (method != "GET" && method != "POST" && method != "HEAD")
        throw RestError(405, "PGRST101", "Cannot use the " + method + " method on RPC");
    FunctionChoice choice;
    // The named arguments offered by the caller.
    std::set<std::string> offered;
    const bool fromBody = method == "POST";
    if (fromBody) {
        choice.body = readBody(body);
        if (choice.body.is_object()) {
            for (auto it = choice.body.begin(); it != choice.body.end(); ++it)
                offered.insert(it.key());
        }
    }
    for (const CatalogFunction *candidate : candidates) {
        const CatalogFunction &function = *candidate;
        if (function.arguments.size() == 1 && function.arguments[0].name.empty()
            && (function.arguments[0].type == "json" || function.arguments[0].type == "jsonb") && fromBody) {
            choice.function = &function;
            choice.wholeBody = true;
            break;
        }
        std::set<std::string> names;
        bool unnamed = false;
        for (const CatalogColumn &argument : function.arguments) {
            names.insert(argument.name);
            unnamed = unnamed || argument.name.empty();
        }
        if (unnamed)
            continue;
        std::set<std::string> provided = offered;
        if (!fromBody) {
            for (const auto &[key, value] : query) {
                if (names.count(key))
                    provided.insert(key);
            }
        }
        bool fits = std::all_of(provided.begin(), provided.end(), [&](const std::string &key) { return names.count(key) > 0; });
        for (const CatalogColumn &argument : function.arguments)
            fits = fits && (argument.hasDefault || provided.count(argument.name) > 0);
        if (fits) {
            choice.function = &function;
            offered = provided;
            break;
        }
    }
    if (fromBody && !choice.body.is_object() && !choice.wholeBody)
        throw RestError(400, "PGRST102", "Empty or invalid json");
    if (!choice.function) {
        if (!fromBody) {
            for (const auto &[key, value] : query) {
                if (key != "select" && key != "order" && key != "limit" && key != "offset")
                    offered.insert(key);
            }
        }
        const std::string list = joinedNames(offered, ", ");
        const std::string signature = offered.empty() ? "public." + name + " without parameters"
                                                      : "public." + name + "(" + list + ")";
        const std::string searched = offered.empty() ? "without parameters" : "with parameters " + list;
        RestError error(404, "PGRST202", "Could not find the function " + signature + " in the schema cache",
                        "Searched for the function public." + name + " " + searched
                            + " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.");
        error.catalogMiss = true;
        throw error;
    }
    choice.arguments = std::move(offered);
    return choice;
}

} // namespace morvane::backend::rest
