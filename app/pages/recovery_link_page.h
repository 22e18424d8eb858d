#pragma once

#include "pages/placeholder_page.h"

#include <QString>

// Where a recovery link is opened while no session exists yet. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class RecoveryLinkPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit RecoveryLinkPage(QWidget *parent = nullptr);
};
