#pragma once

#include "updater_platform.h"

namespace morvane::updater {

// Linux: processes are watched through pidfds; there is no elevation, the installer runs with
// the updater's own rights, and system error numbers take the place of Win32 codes in the log.
class PosixUpdaterPlatform : public UpdaterPlatform
{
public:
    LocalTime localTime() override;
    void appendToFile(const NativeString &path, const std::string &bytes) override;
    bool pathExists(const NativeString &path) override;
    std::unique_ptr<WaitableProcess> openProcess(std::uint32_t pid, std::uint32_t &error) override;
    InstallerStart startInstaller(const NativeString &installer, const NativeString &installerLog) override;
    bool startApplication(const NativeString &path, std::uint32_t &error) override;
    void pause(std::uint32_t milliseconds) override;
};

} // namespace morvane::updater
