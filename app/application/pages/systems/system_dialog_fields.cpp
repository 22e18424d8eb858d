#include "pages/systems/system_dialog_fields.h"

#include <QLineEdit>
#include <QPlainTextEdit>

void SystemDialogFields::readInto(SystemService::SystemArgs &args) const
{
    args.name = name->text();
    args.brand = brand->text();
    args.model = model->text();
    args.serialNumber = serial->text();
    args.address = address->text();
    args.city = city->text();
    args.province = province->text();
    args.postalCode = postalCode->text();
    args.notes = notes->toPlainText();
}
