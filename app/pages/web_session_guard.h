#pragma once

#include "pages/pass_through_container.h"

#include <QString>

// Surrounds the navigator in every state so that it will see the input of every page and dialog.
class WebSessionGuard final : public PassThroughContainer
{
    Q_OBJECT

public:
    explicit WebSessionGuard(QWidget *child = nullptr, QWidget *parent = nullptr);
};
