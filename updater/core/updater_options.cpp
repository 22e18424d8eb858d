#include "updater_options.h"

namespace morvane::updater {

std::optional<UpdaterOptions> parseUpdaterOptions(const std::vector<std::string> &arguments)
{
    UpdaterOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const std::string &value = arguments[++i];
        if (name == "--installer")
            options.installer = value;
        else if (name == "--app")
            options.app = value;
        else if (name == "--pid")
            options.pid = value;
        else if (name == "--log")
            options.log = value;
        else if (name == "--inno-log")
            options.innoLog = value;
        else
            return std::nullopt;
    }
    if (options.installer.empty() || options.app.empty() || options.pid.empty() || options.log.empty()
        || options.innoLog.empty())
        return std::nullopt;
    return options;
}

} // namespace morvane::updater
