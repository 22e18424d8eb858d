// What a /rest/v1 request says besides its query grammar: its Prefer header (first line), its
// Range header (second), its method (third), its query string (fourth) and its body (the rest),
// read as the translation reads them, and the RPC overload they choose among a fixed catalogue.
#include "fuzz_input.h"

#include "core/body_route.h"
#include "rest/rest_query.h"
#include "rest/rest_requests.h"

#include <httplib.h>

#include <algorithm>

namespace rest_request_target {

using namespace morvane::backend::rest;

// f(a text, b int = default), f(a text), f(json), g(), h(x uuid = default).
const std::vector<CatalogFunction> &catalogue()
{
    static const std::vector<CatalogFunction> functions{
        {"f", {{"a", "text", false}, {"b", "integer", true}}, {}, "text", {}, false, false, false},
        {"f", {{"a", "text", false}}, {}, "text", {}, false, false, false},
        {"f", {{"", "json", false}}, {}, "json", {}, false, false, false},
        {"g", {}, {}, "void", {}, false, true, false},
        {"h", {{"x", "uuid", true}}, {}, "uuid", {}, true, false, false},
    };
    return functions;
}

void expectRefusal(const RestError &error, int status, const char *code, const char *property)
{
    fuzz::check(error.status == status && error.code == code, property, error.code + ": " + error.message);
    fuzz::check(nlohmann::json::parse(error.body()).is_object(), "a refusal's answer is a JSON object");
}

std::vector<std::pair<std::string, std::string>> queryOf(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> query;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string part(text.substr(start, end - start));
        start = end + 1;
        if (part.empty())
            continue;
        const std::size_t equals = part.find('=');
        query.emplace_back(httplib::detail::decode_url(part.substr(0, equals), true),
                           equals == std::string::npos ? std::string() : httplib::detail::decode_url(part.substr(equals + 1), true));
    }
    return query;
}

void checkChoice(const std::string &name, const std::string &method, const std::vector<std::pair<std::string, std::string>> &query,
                 const std::string &body)
{
    std::vector<const CatalogFunction *> candidates;
    for (const CatalogFunction &function : catalogue())
        if (function.name == name)
            candidates.push_back(&function);
    try {
        const FunctionChoice choice = chooseFunction(name, candidates, method, query, body);
        fuzz::check(choice.function && choice.function->name == name, "an overload of the named function is chosen");
        if (choice.wholeBody) {
            fuzz::check(method == "POST" && choice.function->arguments.size() == 1 && choice.function->arguments[0].name.empty(),
                        "only a POST passes its whole body, to one unnamed argument");
            return;
        }
        for (const CatalogColumn &argument : choice.function->arguments)
            fuzz::check(argument.hasDefault || choice.arguments.count(argument.name), "every argument without a default is given");
        for (const std::string &given : choice.arguments) {
            const auto &arguments = choice.function->arguments;
            fuzz::check(std::any_of(arguments.begin(), arguments.end(), [&](const CatalogColumn &a) { return a.name == given; }),
                        "every argument passed is one the overload names");
            if (method == "POST")
                fuzz::check(choice.body.contains(given), "an argument passed by a POST is in its body");
        }
    } catch (const RestError &error) {
        if (error.status == 405)
            expectRefusal(error, 405, "PGRST101", "a method other than GET, HEAD and POST is a 405 PGRST101");
        else if (error.status == 400)
            expectRefusal(error, 400, "PGRST102", "an RPC body that is no object is a 400 PGRST102");
        else
            expectRefusal(error, 404, "PGRST202", "a call no overload fits is a 404 PGRST202");
        fuzz::check(error.status != 404 || error.catalogMiss, "a call no overload fits looks at the catalogue again");
    }
}

} // namespace rest_request_target

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace rest_request_target;
    const auto [prefer, afterPrefer] = fuzz::firstLine(fuzz::text(data, size));
    const auto [range, afterRange] = fuzz::firstLine(afterPrefer);
    const auto [method, afterMethod] = fuzz::firstLine(afterRange);
    const auto [query, bodyText] = fuzz::firstLine(afterMethod);
    const std::string body(bodyText);

    const Preferences preferences = readPreferences(prefer);
    fuzz::check(preferences.resolution.empty() || preferences.resolution == "merge-duplicates"
                    || preferences.resolution == "ignore-duplicates",
                "a resolution is one the translation knows");
    try {
        if (const auto window = readRange(range))
            fuzz::check(window->lower >= 0 && (!window->upper || *window->upper >= window->lower),
                        "a range read starts at a row and ends after it");
    } catch (const RestError &error) {
        expectRefusal(error, 416, "PGRST103", "an inverted range is a 416 PGRST103");
    }
    // A body deeper than the limit is answered before any reader sees it.
    if (!morvane::backend::jsonNestingWithin(body, morvane::backend::kMaxJsonDepth))
        return 0;
    try {
        const nlohmann::json value = readBody(body);
        for (const bool columnsGiven : {false, true}) {
            try {
                const auto keys = readInsertKeys(value, columnsGiven);
                fuzz::check(keys.has_value() || (value.is_array() && value.empty()), "only an empty array inserts no row");
                if (keys && !columnsGiven && value.is_array())
                    for (const nlohmann::json &row : value)
                        fuzz::check(row.size() == keys->size(), "every row names the keys of the first");
            } catch (const RestError &error) {
                expectRefusal(error, 400, "PGRST102", "an insert body that is no row is a 400 PGRST102");
            }
        }
    } catch (const RestError &error) {
        expectRefusal(error, 400, "PGRST102", "a body that is no JSON is a 400 PGRST102");
    }
    const auto parameters = queryOf(query);
    for (const char *name : {"f", "g", "h", "missing"})
        checkChoice(name, std::string(method), parameters, body);
    return 0;
}
