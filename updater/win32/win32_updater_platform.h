#pragma once

#include "updater_platform.h"

#include <vector>

namespace morvane::updater {

class Win32UpdaterPlatform : public UpdaterPlatform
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

// The tokens of GetCommandLineW(), program path first; empty when it cannot be split.
std::vector<NativeString> commandLineTokens();

} // namespace morvane::updater
