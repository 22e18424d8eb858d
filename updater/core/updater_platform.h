#pragma once

#include "updater_log.h"
#include "updater_text.h"

#include <cstdint>
#include <memory>

namespace morvane::updater {

// Wait results, as the system reports them on Windows; the POSIX layer answers the same way.
inline constexpr std::uint32_t kWaitEnded = 0;
inline constexpr std::uint32_t kWaitTimedOut = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;
// Opening a process that does not exist fails with this code (ERROR_INVALID_PARAMETER).
inline constexpr std::uint32_t kNoSuchProcess = 87;

class WaitableProcess
{
public:
    virtual ~WaitableProcess() = default;
    // kWaitEnded, kWaitTimedOut or kWaitFailed; timeoutMs kWaitForever waits without limit.
    virtual std::uint32_t wait(std::uint32_t timeoutMs) = 0;
    // False when the exit code cannot be read.
    virtual bool exitCode(std::uint32_t &code) = 0;
};

struct InstallerStart
{
    std::unique_ptr<WaitableProcess> process; // may be null even when started
    bool started = false;
    std::uint32_t error = 0; // system error when not started
};

// What the updater needs from the operating system.
class UpdaterPlatform
{
public:
    virtual ~UpdaterPlatform() = default;

    virtual LocalTime localTime() = 0;
    // Appends the bytes to the file, creating it when missing; a failure drops them silently.
    virtual void appendToFile(const NativeString &path, const std::string &bytes) = 0;
    // The status of the path can be read, following links; any kind of entry counts.
    virtual bool pathExists(const NativeString &path) = 0;
    // Null with error set when the process cannot be opened (kNoSuchProcess when it is gone).
    virtual std::unique_ptr<WaitableProcess> openProcess(std::uint32_t pid, std::uint32_t &error) = 0;
    // Runs the installer silently, with its own log at installerLog.
    virtual InstallerStart startInstaller(const NativeString &installer, const NativeString &installerLog) = 0;
    // Starts the host program without arguments and does not wait for it.
    virtual bool startApplication(const NativeString &path, std::uint32_t &error) = 0;
    virtual void pause(std::uint32_t milliseconds) = 0;
};

} // namespace morvane::updater
