#include "widgets/controls/password_eye_icon.h"

#include "widgets/controls/svg_icon.h"

namespace {

const char *const kEyeSvg = "<path fill='C' d='M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-7.5-11"
                            "-7.5zM12 17c-2.76 0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 3 3 3 "
                            "3-1.34 3-3-1.34-3-3-3z'/>";
const char *const kEyeOffSvg = "<path fill='C' d='M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-"
                               "7.5-11-7.5zM12 17c-2.76 0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 "
                               "3 3 3 3-1.34 3-3-1.34-3-3-3z'/><path stroke='C' stroke-width='2.2' stroke-linecap='round' "
                               "d='M3.5 3.5l17 17'/>";

} // namespace

QIcon passwordEyeIcon(bool passwordHidden, const QColor &color)
{
    return QIcon(svgIconPixmap(passwordHidden ? kEyeSvg : kEyeOffSvg, color, 20));
}
