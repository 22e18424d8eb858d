#pragma once

#include <cstdint>
#include <string>

namespace morvane::updater {

// Paths and options stay in the system's own form: UTF-16 on Windows, bytes elsewhere.
#ifdef _WIN32
using NativeChar = wchar_t;
#define MORVANE_NATIVE(text) L##text
#else
using NativeChar = char;
#define MORVANE_NATIVE(text) text
#endif
using NativeString = std::basic_string<NativeChar>;

// UTF-8 for the log. On Windows an unpaired surrogate becomes U+FFFD so the line stays valid UTF-8.
std::string toUtf8(const NativeString &text);

NativeString toNativeDecimal(std::uint32_t value);

} // namespace morvane::updater
