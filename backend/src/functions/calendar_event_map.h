#pragma once

#include "functions/calendar_ical.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The event maps an OAuth provider's calendar API speaks, and typed reads of JSON that a peer or
// a stored row may hold in any type: a typed lookup of the JSON library would throw instead.
namespace morvane::backend {

// The text under `key`, empty when it is missing or not text (or `object` is no object).
std::string textIn(const nlohmann::json &object, const char *key);
// True only for the boolean true under `key`.
bool isTrueIn(const nlohmann::json &object, const char *key);
// A number under `key` as a whole number, else `fallback` (missing, another type, past ±10^15).
long long integerIn(const nlohmann::json &object, const char *key, long long fallback);

// A provider's event map as a shared appointment's: the texts cut to their limits, the times in
// the appointments' forms; nullopt when the times are not, or name no real day, or the end is not
// after the start. Keys of another type than the appointments' count as missing.
std::optional<RemoteEvent> readEventMap(const nlohmann::json &event);

// The provider's copy `copy` with what `event` changed against it: its other keys, and texts
// longer than the appointments keep, stay while unchanged; "deleted" never goes there.
nlohmann::json mergeEventMap(const nlohmann::json &copy, const nlohmann::json &event);

// What an OAuth provider's token answer (a code exchanged or a refresh) grants: the access token,
// the refresh token when it sent one, and the token's lifetime in seconds, the usual hour when the
// answer gives none, one of another type, or one outside zero to a year. nullopt without an
// access token that can be stored.
struct ProviderTokens
{
    std::string access;
    std::string refresh;
    long long lifetime = 3600;
};
std::optional<ProviderTokens> readTokenAnswer(const nlohmann::json &answer);

// The calendars an OAuth provider lists for an account, as a link offers them: the writable ones
// with an id, each {"id", "name", "account"}, the name and the account label cut on a character
// boundary to what the link's rows keep; texts PostgreSQL would refuse count as missing.
// nullopt when the answer holds no list.
struct ProviderCalendars
{
    std::string account;
    nlohmann::json calendars = nlohmann::json::array();
};
std::optional<ProviderCalendars> readCalendarList(const nlohmann::json &answer);

// One event as a provider's API answers it, in its list, read alone or written: its id, its
// ETag and its event map (null when it holds none).
struct ProviderEvent
{
    std::string id;
    std::string etag;
    nlohmann::json event;
};
// The events of a list answer (`{"events": [...]}`), in its order: items without an id and an
// ETag that the links can store as text are left out. nullopt when the answer holds no list.
// `nextPageToken`, when given, receives the answer's token of its next page (empty on the last).
std::optional<std::vector<ProviderEvent>> readProviderEventList(std::string_view body,
                                                               std::string *nextPageToken = nullptr);
// One event's answer: nullopt without an ETag (and, `withId`, an id) the links can store as text.
std::optional<ProviderEvent> readProviderEvent(std::string_view body, bool withId);

} // namespace morvane::backend
