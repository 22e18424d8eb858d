#pragma once

#include "pages/placeholder_page.h"

#include <QString>

// Where a user who followed a recovery link sets a new password. Stands in until its own subsystem replaces it; it
// keeps what it was opened with so the way it was reached can be checked.
class PasswordRecoveryPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit PasswordRecoveryPage(QWidget *parent = nullptr);
};
