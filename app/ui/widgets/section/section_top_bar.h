#pragma once

class QWidget;
class UnifiedSectionActions;

// The bar above a section page's body: `title` on the left taking the free width, the
// section's standard actions on the right; marked as the page's top bar and drawn in the
// theme's dark top-bar look, the same on every section page.
QWidget *sectionTopBar(QWidget *title, QWidget *parent);

// The same bar holding `actions`, which the page keeps to fill in.
QWidget *sectionTopBar(QWidget *title, UnifiedSectionActions *actions, QWidget *parent);

// Puts the back arrow (shown while the bar's page lies above another one) first in a title bar a
// page built itself; the bar's layout must be a box layout.
void addSectionBackButton(QWidget *topBar);
