#pragma once

#include "pages/placeholder_page.h"

#include <QString>

// The whole interface of a platform operator. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class DeveloperConsolePage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit DeveloperConsolePage(QWidget *parent = nullptr);
};
