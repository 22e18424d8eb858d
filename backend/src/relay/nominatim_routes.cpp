// A small Nominatim-compatible place search for tests: "/search" answers free-text
// queries (q) and structured city searches (city, countrycodes or country) from a
// fixed table of places. Every request is recorded under its User-Agent, so a test
// reads back the queries its own calls sent ("/search-log?agent=..."). Test mode only.
#include "core/http.h"
#include "relay/relay_routes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvane::backend {

namespace {

// The first three fields only decide whether a city search finds the place; result is sent as it
// stands, so its spelling may differ from name.
struct Place
{
    std::string name;        // what a city search matches by prefix
    std::string countryCode; // two letters
    std::vector<std::string> countryNames; // lower case
    nlohmann::json result;   // the answer element
};

// Built once, at the first call, and only read afterwards, so request threads share it without a
// lock. The order is part of the contract: answerForQuery picks entries by position, and a city
// search answers in table order.
const std::vector<Place> &places()
{
    static const std::vector<Place> table = [] {
        const std::vector<std::string> italy{"italia", "italy"};
        auto element = [](const char *lat, const char *lon, nlohmann::json address) {
            return nlohmann::json{{"lat", lat}, {"lon", lon}, {"address", std::move(address)}};
        };
        // Insert new places at the end, or positions 0 (Milano) and 5 (Roma) shift under
        // answerForQuery. Milano is there twice on purpose of spelling: the prefix "mi" finds both
        // of them and "Mi Nessuno", which has neither city, town nor village.
        return std::vector<Place>{
            {"milano", "it", italy,
             element("45.4641943", "9.1896346",
                     {{"city", "Milano"}, {"state", "Lombardia"}, {"postcode", "20121"}, {"country", "Italia"}})},
            {"monza", "it", italy,
             element("45.5845001", "9.2744485",
                     {{"town", "Monza"}, {"province", "Monza e Brianza"}, {"postcode", "20900"}, {"country", "Italia"}})},
            {"montalto", "it", italy,
             element("44.9800", "9.2100", {{"village", "Montalto Pavese"}, {"county", "Pavia"}, {"country", "Italia"}})},
            {"milano", "it", italy,
             element("45.4641943", "9.1896346",
                     {{"city", "MILANO"}, {"state", "LOMBARDIA"}, {"postcode", "20121"}, {"country", "Italia"}})},
            {"mi nessuno", "it", italy, element("45.0", "9.0", {{"hamlet", "Mi Nessuno"}, {"country", "Italia"}})},
            {"roma", "it", italy,
             element("41.8933203", "12.4829321",
                     {{"city", "Roma"}, {"state", "Lazio"}, {"postcode", "00184"}, {"country", "Italia"}})},
            {"madrid", "es", {"spagna", "españa", "spain"},
             element("40.4167", "-3.7033", {{"city", "Madrid"}, {"state", "Comunidad de Madrid"}, {"country", "España"}})},
        };
    }();
    return table;
}

// Free-text queries the table knows, lower case, with the answer's first element.
nlohmann::json answerForQuery(const std::string &query, const std::string &countryCode)
{
    static const std::map<std::string, nlohmann::json> known{
        {"milano, mi, italia", places()[0].result},
        {"roma, italia", places()[5].result},
        {"via roma 1, 10121, torino, to, italia",
         nlohmann::json{{"lat", "45.0703"}, {"lon", "7.6869"}, {"address", {{"city", "Torino"}}}}},
        // lat as a JSON number, lon as text: both are read as numbers
        {"numeropoli, italia", nlohmann::json{{"lat", 44.5}, {"lon", " 11.25 "}}},
        // lat null: no point
        {"nullopoli, italia", nlohmann::json{{"lat", nullptr}, {"lon", "11.0"}}},
    };
    // The whole text must match, commas and spaces included: "Roma, Italia" is found, while "Roma"
    // alone gives an empty list.
    const auto it = known.find(asciiLowered(query));
    if (it == known.end())
        return nlohmann::json::array();
    // Each known query counts as Italian. The code is compared as one text, so "it" passes and a
    // list such as "it,es" finds nothing.
    if (!countryCode.empty() && countryCode != "it")
        return nlohmann::json::array();
    return nlohmann::json::array({it->second});
}

// The mutex guards byAgent, which server threads write through record and read through
// "/search-log".
struct SearchLog
{
    std::mutex mutex;
    std::map<std::string, std::vector<nlohmann::json>> byAgent;
};

SearchLog &searchLog()
{
    static SearchLog log;
    return log;
}

void record(const httplib::Request &request)
{
    nlohmann::json params = nlohmann::json::object();
    // When a name is repeated the last value stays here, while "order" below lists the name each
    // time it came.
    for (const auto &[key, value] : request.params)
        params[key] = value;
    nlohmann::json entry{{"params", params},
                         {"order", nlohmann::json::array()},
                         {"accept", request.get_header_value("Accept")}};
    // The order the parameters arrived in, as the raw target shows it.
    const std::string &target = request.target;
    const auto query = target.find('?');
    // For "/search?q=roma&limit=1" this records "q" and "limit". The names are taken raw, without
    // percent-decoding.
    if (query != std::string::npos) {
        std::string rest = target.substr(query + 1);
        size_t start = 0;
        // The comparison includes the end of the text, so a trailing "&" is recorded as one more,
        // empty name.
        while (start <= rest.size()) {
            const size_t end = rest.find('&', start);
            const std::string pair = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A parameter without "=" is kept whole, because substr takes everything when find
            // returns npos.
            entry["order"].push_back(pair.substr(0, pair.find('=')));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    SearchLog &log = searchLog();
    // The entry is complete by now, so the lock covers only the append.
    const std::lock_guard lock(log.mutex);
    log.byAgent[request.get_header_value("User-Agent")].push_back(std::move(entry));
}

void search(const httplib::Request &request, httplib::Response &response)
{
    // Comes first, so that requests which are then delayed or fail are in the log too.
    record(request);
    const std::string q = request.get_param_value("q");
    const std::string city = request.get_param_value("city");
    // A free-text query takes precedence: with both q and city given, city is ignored here and
    // below.
    const std::string subject = asciiLowered(q.empty() ? city : q);
    // Places that misbehave on purpose: slow, failing and not JSON.
    if (subject.rfind("lentopoli", 0) == 0) {
        // No lock is held during the wait, so other searches go on. Afterwards the request is
        // answered in the normal way.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    } else if (subject.rfind("erroropoli", 0) == 0) {
        response.status = 500;
        response.set_content("{\"error\":\"boom\"}", "application/json");
        return;
    } else if (subject.rfind("rottopoli", 0) == 0) {
        response.status = 200;
        response.set_content("<html>not json</html>", "text/html");
        return;
    }
    const std::string countryCode = asciiLowered(request.get_param_value("countrycodes"));
    nlohmann::json answer = nlohmann::json::array();
    if (!q.empty()) {
        answer = answerForQuery(q, countryCode);
    } else if (!city.empty()) {
        const std::string country = asciiLowered(request.get_param_value("country"));
        // Applies to city searches only. A missing or non-numeric limit makes stoul throw and
        // leaves 10; a limit of 0 gives an empty list.
        size_t limit = 10;
        try {
            limit = std::stoul(request.get_param_value("limit"));
        } catch (...) {
        }
        // For example, city=Mi with limit=2 stops after the two Milano entries, and city=M with
        // country=Spain skips the Italian places and returns Madrid.
        for (const Place &place : places()) {
            if (answer.size() >= limit)
                break;
            if (place.name.rfind(subject, 0) != 0)
                continue;
            if (!countryCode.empty() && place.countryCode != countryCode)
                continue;
            // The country must equal one of the listed names in full, unlike the city, which
            // matches by prefix.
            if (!country.empty()
                && std::find(place.countryNames.begin(), place.countryNames.end(), country) == place.countryNames.end())
                continue;
            answer.push_back(place.result);
        }
    }
    // Finding nothing is no error: the answer is 200 with an empty array, also when neither q nor
    // city was given.
    response.status = 200;
    response.set_content(answer.dump(), "application/json");
}

const RelayRouteRegistrar nominatimRoutes([](httplib::Server &server, ServerContext &context) {
    // Outside test mode neither route is registered, so nothing is searched or logged.
    if (!context.options.test)
        return;
    server.Get("/search", search);
    server.Get("/search-log", [](const httplib::Request &request, httplib::Response &response) {
        SearchLog &log = searchLog();
        const std::lock_guard lock(log.mutex);
        const auto it = log.byAgent.find(request.get_param_value("agent"));
        // An agent that sent nothing gets an empty array, not a 404, so a test can check that no
        // query was made.
        const nlohmann::json entries = it == log.byAgent.end() ? nlohmann::json::array() : nlohmann::json(it->second);
        response.status = 200;
        response.set_content(entries.dump(), "application/json");
    });
});

} // namespace

} // namespace morvane::backend
