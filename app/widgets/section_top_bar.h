#pragma once

class QWidget;

// The bar above a section page's body: `title` on the left taking the free width, the
// section's standard actions on the right; marked as the page's top bar.
QWidget *sectionTopBar(QWidget *title, QWidget *parent);
