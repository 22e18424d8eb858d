#pragma once

#include "models/company/company.h"

#include <QCoroTask>

class QWidget;

// What the member may do in the intervention dialog.
struct InterventionRights
{
    bool isAdministrator = false;
    bool canValidateInterventions = false;
    bool canEditInterventionCosts = false;
};

// Asks which customer (and system) a new intervention is for, then its values, and creates it
// through the intervention service. True when one was created.
QCoro::Task<bool> createInterventionInteractively(Company company, InterventionRights rights, QWidget *parent);
