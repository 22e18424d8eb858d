#pragma once

#include "pages/platform/console_tab.h"

// The console's "Sistema": the operator's account, the backend and session, the database's
// latest migration and the running build.
class ConsoleSystemPage final : public ConsoleTab
{
public:
    explicit ConsoleSystemPage(const ConsoleState &state);

    void draw() override;
};
