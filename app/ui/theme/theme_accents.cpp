#include "theme/theme_accents.h"

// The tones a seeded scheme of the brand's seed gives for each brightness.
ThemeAccents ThemeAccents::of(ThemeMode mode)
{
    if (mode == ThemeMode::Light)
        return {QColor(0xFF6D5677u), QColor(0xFFD6E3F7u)};
    return {QColor(0xFFD9BDE3u), QColor(0xFF3B4858u)};
}
