#pragma once

#include <string>
#include <vector>

// Opens a console for a process started under a debugger without one of its own.
void CreateDebugConsole();

// The command line's arguments after the program name, as UTF-8.
std::vector<std::string> GetUtf8Arguments();

// At most 32,767 UTF-16 units; "" for null, empty or unconvertible text (unpaired surrogate).
std::string Utf16ToUtf8(const wchar_t *text);
