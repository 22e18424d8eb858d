#pragma once

class QApplication;

// Draws a ring around the button that got the focus from the keyboard (Tab, Shift+Tab). Most
// buttons here are drawn by their own style sheets, borderless, so the style's focus frame never
// shows; one ring for all of them, in the text colour of what surrounds the button.
void installFocusRing(QApplication &application);
