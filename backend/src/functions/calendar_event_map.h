#pragma once

#include "functions/calendar_ical.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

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

} // namespace morvane::backend
