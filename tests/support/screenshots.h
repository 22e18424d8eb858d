#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Saves a picture as <folder>/<name>.png, the folder given by MORVANE_SCREENSHOT_DIR, which the
// test CMake sets to one folder per test under the build tree. Without it (a test run by hand)
// nothing is written. False only when the picture could not be written.
bool saveScreenshot(QWidget *widget, const QString &name);
bool saveScreenshot(const QImage &image, const QString &name);
