// Stands in for the installer and the host in the updater's Windows tests. It writes its own
// command line to "<its path>.args" (UTF-8), sleeps for "--sleep N" milliseconds, and exits
// with the number its file name ends in ("installer-7.exe" exits with 7).
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

int wmain(int argc, wchar_t **argv)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self);

    const std::wstring line(GetCommandLineW());
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), size, nullptr, nullptr);
    const HANDLE file = CreateFileW((path + L".args").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
        CloseHandle(file);
    }

    for (int i = 1; i + 1 < argc; ++i)
        if (std::wcscmp(argv[i], L"--sleep") == 0)
            Sleep(static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10)));

    std::size_t end = path.rfind(L".exe");
    std::size_t start = end;
    while (start > 0 && std::iswdigit(path[start - 1]))
        --start;
    return start < end && path[start - 1] == L'-' ? static_cast<int>(std::wcstoul(path.substr(start, end - start).c_str(), nullptr, 10)) : 0;
}
