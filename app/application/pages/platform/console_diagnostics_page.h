#pragma once

#include "pages/platform/console_tab.h"

// The console's "Diagnostica": when the server was last checked, with its refresh, the loads'
// failures and one card per platform feature (backend, schema, isolation, support, releases,
// operators, storage, scanner) with its state.
class ConsoleDiagnosticsPage final : public ConsoleTab
{
public:
    explicit ConsoleDiagnosticsPage(const ConsoleState &state);

    void draw() override;
};
