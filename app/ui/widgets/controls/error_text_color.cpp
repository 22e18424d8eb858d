#include "widgets/controls/error_text_color.h"

QColor errorTextColor(ThemeMode mode)
{
    return mode == ThemeMode::Dark ? QColor(0xFFFFB4ABu) : QColor(0xFFBA1A1Au);
}
