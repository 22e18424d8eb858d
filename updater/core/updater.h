#pragma once

#include "updater_options.h"
#include "updater_platform.h"

#include <cstdint>
#include <vector>

namespace morvane::updater {

struct UpdaterTiming
{
    std::uint32_t applicationWaitMs = 30000;
    std::uint32_t pauseAfterApplicationMs = 700;
    std::uint32_t pauseBeforeRestartMs = 800;
};

// Exit codes of the updater's own failures; any other code is the installer's.
inline constexpr std::uint32_t kExitMissingOption = 2;
inline constexpr std::uint32_t kExitInvalidPid = 3;
inline constexpr std::uint32_t kExitInstallerMissing = 4;
inline constexpr std::uint32_t kExitWaitFailed = 5;

// The parameters handed to the installer, with the installer's log path quoted.
NativeString installerParameters(const NativeString &installerLog);

// The updater's steps over an operating-system layer.
class MORVANEUpdater final
{
public:
    explicit MORVANEUpdater(UpdaterPlatform &platform, UpdaterTiming timing = {});

    // tokens[0] is the program path. Returns the process exit code.
    std::uint32_t run(const std::vector<NativeString> &tokens);

    void WriteLogLine(const NativeString &logPath, const NativeString &message);
    bool WaitForApplication(std::uint32_t pid, const NativeString &logPath);
    std::uint32_t RunInstaller(const NativeString &installer, const NativeString &installerLog,
                               const NativeString &logPath);
    bool RestartApplication(const NativeString &application, const NativeString &logPath);

private:
    UpdaterPlatform &m_platform;
    UpdaterTiming m_timing;
};

} // namespace morvane::updater
