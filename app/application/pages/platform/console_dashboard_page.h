#pragma once

#include "pages/platform/console_tab.h"

// The console's "Dashboard": the support figures, the console's version and a quick status of
// the session, the platform role and the tenants' isolation.
class ConsoleDashboardPage final : public ConsoleTab
{
public:
    explicit ConsoleDashboardPage(const ConsoleState &state);

    void draw() override;
};
