#pragma once

class QAbstractButton;
class QWidget;

// Enter in any one-line field of `form` presses `primary` while it is enabled and shown, as a
// dialog's default button does; fields added to the form later are covered too. Multi-line
// notes keep Enter for their new lines, and a field that already acts on Enter (a search with
// its suggestions open) is not followed. Enter on a button of the form that holds the focus
// clicks that button instead.
void submitOnEnter(QWidget *form, QAbstractButton *primary);
