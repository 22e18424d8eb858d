#include "widgets/controls/password_eye_icon.h"

#include "widgets/controls/svg_icon.h"

#include <QString>

QIcon passwordEyeIcon(bool passwordHidden, const QColor &color)
{
    return QIcon(iconPixmap(passwordHidden ? QStringLiteral("eye_open") : QStringLiteral("eye_off"), color, 20));
}
