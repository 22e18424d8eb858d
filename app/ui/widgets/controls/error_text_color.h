#pragma once

#include "theme/morvane_theme.h"

#include <QColor>

// The colour of an error message under a form, readable on the page background of `mode`.
QColor errorTextColor(ThemeMode mode);
