#pragma once

class QWidget;

// Sets the Tab order of the controls inside `root` to the order their layouts show them in: box
// layouts in their direction, grids and forms row by row, a scroll area's content in place. Qt's
// own order is the order in which controls got their parent, which a form that moves fields into
// a block built later (an address block, a picker placed after loading) no longer follows.
void orderTabsByLayout(QWidget *root);
