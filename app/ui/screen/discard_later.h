#pragma once

class QLayout;
class QWidget;

// Takes a widget out of its layout and out of sight at once and deletes it once the event that
// asked for it has returned. A page replaced because of a sign-out or a change of rights may
// still be running the click that caused it (an open menu of its own, a button's handler), and
// deleting it there frees memory the toolkit is about to write to.
void discardLater(QWidget *widget);

// Empties `layout` for a rebuild: its widgets out of sight at once and deleted once the running
// event has returned (a rebuild may run inside a click of one of them), its other items deleted.
void discardLayoutItems(QLayout *layout);
