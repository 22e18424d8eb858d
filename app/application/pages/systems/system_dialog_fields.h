#pragma once

#include "services/systems/system_service.h"

class QLineEdit;
class QPlainTextEdit;

// The typed fields of the dialogs that create and edit a system, read the same way by both.
struct SystemDialogFields
{
    QLineEdit *name = nullptr;
    QLineEdit *brand = nullptr;
    QLineEdit *model = nullptr;
    QLineEdit *serial = nullptr;
    QLineEdit *address = nullptr;
    QLineEdit *city = nullptr;
    QLineEdit *province = nullptr;
    QLineEdit *postalCode = nullptr;
    QPlainTextEdit *notes = nullptr;

    // Every field as typed into `args` (the service trims and empties them).
    void readInto(SystemService::SystemArgs &args) const;
};
