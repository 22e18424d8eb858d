#pragma once

#include "pages/pass_through_container.h"

#include <QString>

// The signed-in member's shell; its content area holds the navigator.
class PersistentNavigationShell final : public PassThroughContainer
{
    Q_OBJECT

public:
    explicit PersistentNavigationShell(QWidget *child = nullptr, QWidget *parent = nullptr);
};
