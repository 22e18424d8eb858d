#pragma once

#include "models/customers/customer.h"
#include "models/systems/security_system.h"

#include <QScrollArea>

// The system detail's "Dati tecnici": the system's name and type, its customer and the stored
// fields that are not blank, each value selectable.
class SystemTechnicalTab final : public QScrollArea
{
public:
    SystemTechnicalTab(const Customer &customer, const SecuritySystem &system, QWidget *parent = nullptr);
};
