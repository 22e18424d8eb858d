#pragma once

#include "models/platform/developer_platform_log.h"
#include "pages/platform/console_tab.h"

// The console's "Log": its intro, the count with its refresh, the load's failure, then the
// platform's technical events or, once read, the empty notice; only the rows on screen are built.
class ConsoleLogPage final : public ConsoleTab
{
public:
    explicit ConsoleLogPage(const ConsoleState &state);

    void draw() override;

private:
    QWidget *row(int row, QWidget *parent);
    QWidget *logCard(const DeveloperPlatformLog &entry);
};
