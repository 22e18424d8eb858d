#pragma once

class QApplication;

// A menu opens inside the window it belongs to: the toolkit keeps it on the screen only, so a ⋮
// button near the window's right or bottom edge would open its menu half outside a window that
// does not fill the screen. Installed once on the application, for every menu of every page.
void installMenuPlacement(QApplication &application);
