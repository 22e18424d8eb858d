#pragma once

#include "theme/morvane_theme.h"

#include <QColor>

// The scheme's accent roles beside the primary, for each theme: `tertiary` (the calendar's survey
// bars and day markers, read as text on cards, so at least 4.5:1 on them) and
// `secondaryContainer` (the ring around today).
struct ThemeAccents
{
    QColor tertiary;
    QColor secondaryContainer;

    static ThemeAccents of(ThemeMode mode);
    static ThemeAccents of(const MorvaneThemeData &theme) { return of(theme.mode); }
};
