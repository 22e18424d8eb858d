#pragma once

#include "models/systems/device.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

// How the device dialogs and the devices tab classify a device: the module choices, the type
// suggestions per module, the role derived from module and type, and the icon of a type.
namespace device_classification {

struct ModuleChoice
{
    QString code;
    QString label; // Italian UI text
};

// The four modules the dialogs offer, in their order.
const QList<ModuleChoice> &moduleChoices();
// The type suggestions of a module; none for a module the dialogs do not offer.
QStringList typeSuggestions(const QString &moduleCode);

// The role code the rules give for a module (compared exactly) and a type text (trimmed,
// lower case); none when no rule holds.
std::optional<QString> deviceRoleFor(const QString &moduleCode, const QString &typeText);
// The offered module an existing device opens on: its own when offered, else by its role,
// else "alarm".
QString moduleFromLegacyDevice(const Device &device);
// The module a new device starts on in a system of that type.
QString preselectedModule(const QString &systemType);
// The icon name of a device by its type text alone.
QString deviceTypeIcon(const std::optional<QString> &deviceType);

// A wrapping row of chips, one per suggestion of the module: a press puts the chip's label in
// `typeField` and then runs `onPicked`.
QWidget *deviceTypeSuggestionChips(QLineEdit *typeField, const QString &moduleCode, std::function<void()> onPicked,
                                   QWidget *parent = nullptr);

} // namespace device_classification
