#pragma once

#include "pages/platform/console_tab.h"

// The console's "Release": the developer channel (the installed build, what the latest check
// found, with its refresh) and the way to the release management, then the three channels.
class ConsoleReleasePage final : public ConsoleTab
{
public:
    explicit ConsoleReleasePage(const ConsoleState &state);

    void draw() override;
};
