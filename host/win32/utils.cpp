/*
 * Start-up helpers: one gives the process a console and points its output streams there, the
 * others turn the wide command line into UTF-8 strings.
 */
#include "utils.h"

#include "runtime_win32.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <shellapi.h>
#include <windows.h>

void CreateDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    morvane::runtime::RuntimeResyncOutputStreams();
}

std::vector<std::string> GetUtf8Arguments()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    // Index 0 is the program name, so `host.exe a b` gives {"a", "b"}.
    for (int i = 1; i < count; ++i)
        result.push_back(Utf16ToUtf8(arguments[i]));
    // One block holds the array and its strings, so a single call frees both.
    LocalFree(arguments);
    return result;
}

std::string Utf16ToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    // With an explicit length no terminator is converted or counted: "é" gives a size of 2.
    const int length = static_cast<int>(wcsnlen(text, 32767));
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr) == 0)
        return {};
    return utf8;
}
