#pragma once

#include <QColor>
#include <QIcon>

// The eye at the end of a password field: while the password is hidden an open eye offers to
// show it, once shown a crossed-out eye offers to hide it again.
QIcon passwordEyeIcon(bool passwordHidden, const QColor &color);
