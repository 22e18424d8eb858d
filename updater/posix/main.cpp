/*
 * Runs the updater on the POSIX platform and hands its result back as exit status.
 */
#include "posix_updater_platform.h"
#include "updater.h"

int main(int argc, char *argv[])
{
    using namespace morvane::updater;
    const std::vector<NativeString> tokens(argv, argv + argc);
    PosixUpdaterPlatform platform;
    MORVANEUpdater updater(platform);
    return static_cast<int>(updater.run(tokens));
}
