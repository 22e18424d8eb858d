#include "updater_options.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = morvane::updater::parseUpdaterOptions(arguments);
    if (!options) {
        std::fprintf(stderr, "usage: morvane_updater --installer PATH --app PATH --pid PID --log PATH --inno-log PATH\n");
        return 2;
    }
    return 0;
}
