#pragma once
// Brings QString to the source that includes it; the check replaces it with a version that does not.

#include <QString>

int probeDepth();
