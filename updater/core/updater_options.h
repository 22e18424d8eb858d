#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvane::updater {

// The command line the application passes: all five options are required.
struct UpdaterOptions
{
    std::string installer;
    std::string app;
    std::string pid;
    std::string log;
    std::string innoLog;
};

// Null when an option is missing or unknown.
std::optional<UpdaterOptions> parseUpdaterOptions(const std::vector<std::string> &arguments);

} // namespace morvane::updater
