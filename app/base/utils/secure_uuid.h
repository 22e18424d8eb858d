#pragma once

#include <QString>

namespace secure_uuid {

// A fresh version-4 UUID in lower-case text form, drawn from the system's secure random source.
QString v4();

// Whether `text` is a UUID in the 8-4-4-4-12 hexadecimal form (either case), nothing around it.
bool isUuid(const QString &text);

} // namespace secure_uuid
