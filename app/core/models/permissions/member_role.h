#pragma once

#include <QString>

// The Italian label of a member role key; an unknown key is shown as it is.
QString roleLabel(const QString &role);
