/*
 * Builds the "Console operatori" placeholder, which takes nothing but its parent.
 */
#include "pages/developer_console_page.h"

DeveloperConsolePage::DeveloperConsolePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Console operatori"), parent)
{
    setObjectName(QStringLiteral("DeveloperConsolePage"));
}
