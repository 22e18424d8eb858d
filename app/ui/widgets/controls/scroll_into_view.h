#pragma once

class QWidget;

// Scrolls the scroll area around `target` so that it shows whole, once the layouts have placed
// it: a widget just added to a form has no place yet, and the area learns the form's new height
// only after the form's layout ran. Does nothing outside a scroll area.
void scrollIntoView(QWidget *target);
