#pragma once

#include <QString>

// A random (version 4) UUID from the system's secure random source, in lower-case 8-4-4-4-12 form.
QString newUuidV4();

// True for a UUID of any version in 8-4-4-4-12 hexadecimal form (either case).
bool isUuid(const QString &text);
