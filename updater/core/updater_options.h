#pragma once

#include "updater_text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace morvane::updater {

// Option token exactly as given ("--" included) -> the token after it; compared by code units.
using UpdaterOptions = std::map<NativeString, NativeString>;

// tokens[0] is the program path and is skipped. A "--" token followed by another token takes it
// as its value, whatever it looks like; the later of two equal options wins.
UpdaterOptions ParseOptions(const std::vector<NativeString> &tokens);

// The process id as the C library reads an unsigned long in base 10 on Windows (32 bits):
// leading white space and a sign are accepted, an out-of-range value saturates. Null when no
// digit was read, anything follows the digits, or the value is 0.
std::optional<std::uint32_t> parseProcessId(const NativeString &text);

} // namespace morvane::updater
