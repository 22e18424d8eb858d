#pragma once

#include "models/support/support_access_request.h"
#include "pages/platform/console_tab.h"

// The console's "Assistenza": its intro, then the empty notice or one card per support request
// with accept, or open and revoke; only the rows on screen are built.
class ConsoleSupportPage final : public ConsoleTab
{
public:
    explicit ConsoleSupportPage(const ConsoleState &state);

    void draw() override;

private:
    QWidget *row(int row, QWidget *parent);
    QWidget *requestCard(const SupportAccessRequest &request);
};
