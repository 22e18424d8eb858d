#pragma once

#include "pages/pass_through_container.h"

#include <QString>

// The outermost element of the root screen chain, before the authentication switch.
class WindowsUpdateGate final : public PassThroughContainer
{
    Q_OBJECT

public:
    explicit WindowsUpdateGate(QWidget *child = nullptr, QWidget *parent = nullptr);
};
