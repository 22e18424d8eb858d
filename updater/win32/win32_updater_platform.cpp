/*
 * Does the updater's system work through the Win32 API and splits the command line for the entry
 * point. The installer is started elevated and its process handle kept for waiting, while the
 * application is started without keeping a handle. Win32Process owns each handle it is given,
 * whether from openProcess or startInstaller, and failed starts or opens report GetLastError().
 */
#include "win32_updater_platform.h"

#include "updater.h"

#include <windows.h>
#include <shellapi.h>

namespace morvane::updater {

namespace {

class Win32Process final : public WaitableProcess
{
public:
    explicit Win32Process(HANDLE handle) : m_handle(handle) {}
    ~Win32Process() override { CloseHandle(m_handle); }

    std::uint32_t wait(std::uint32_t timeoutMs) override { return WaitForSingleObject(m_handle, timeoutMs); }

    // Ask only after wait() has seen the process end, since a running process yields the
    // placeholder STILL_ACTIVE (259). A handle from openProcess carries only SYNCHRONIZE, which is
    // not enough for this query, so the result is false there.
    bool exitCode(std::uint32_t &code) override
    {
        DWORD value = 1;
        if (!GetExitCodeProcess(m_handle, &value))
            return false;
        code = value;
        return true;
    }

private:
    HANDLE m_handle;
};

} // namespace

LocalTime Win32UpdaterPlatform::localTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

void Win32UpdaterPlatform::appendToFile(const NativeString &path, const std::string &bytes)
{
    // Shared for reading and writing so the user can follow the log; opened and closed per line.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool Win32UpdaterPlatform::pathExists(const NativeString &path)
{
    // Opening without access rights follows links and works for folders too.
    const HANDLE entry = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool ok = GetFileInformationByHandle(entry, &information) != 0;
    CloseHandle(entry);
    return ok;
}

std::unique_ptr<WaitableProcess> Win32UpdaterPlatform::openProcess(std::uint32_t pid, std::uint32_t &error)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) {
        error = GetLastError();
        return nullptr;
    }
    return std::make_unique<Win32Process>(process);
}

InstallerStart Win32UpdaterPlatform::startInstaller(const NativeString &installer, const NativeString &installerLog)
{
    // info stores bare pointers, so this string has to live until ShellExecuteExW returns.
    const NativeString parameters = installerParameters(installerLog);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOCLOSEPROCESS makes the call fill in hProcess and leaves closing it to us;
    // Win32Process does that.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    // The verb asks for elevation; if the user declines the prompt, the call fails and the error
    // is ERROR_CANCELLED (1223).
    info.lpVerb = L"runas";
    info.lpFile = installer.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    InstallerStart start;
    if (!ShellExecuteExW(&info)) {
        start.error = GetLastError();
        return start;
    }
    start.started = true;
    // A successful start may still come without a process handle, so callers must expect started
    // to be true with process null.
    if (info.hProcess)
        start.process = std::make_unique<Win32Process>(info.hProcess);
    return start;
}

bool Win32UpdaterPlatform::startApplication(const NativeString &path, std::uint32_t &error)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without SEE_MASK_NOCLOSEPROCESS no handle comes back, so there is nothing to close. error is
    // written only on failure.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info))
        return true;
    error = GetLastError();
    return false;
}

void Win32UpdaterPlatform::pause(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

std::vector<NativeString> commandLineTokens()
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    // The strings are copied before the release; array and texts share one block, so a single
    // LocalFree frees both.
    std::vector<NativeString> tokens(arguments, arguments + count);
    LocalFree(arguments);
    return tokens;
}

} // namespace morvane::updater
