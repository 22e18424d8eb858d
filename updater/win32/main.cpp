/*
 * Runs the updater on the Win32 platform and returns its result as exit code.
 */
#include "updater.h"
#include "win32_updater_platform.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace morvane::updater;
    Win32UpdaterPlatform platform;
    MORVANEUpdater updater(platform);
    return static_cast<int>(updater.run(commandLineTokens()));
}
