#pragma once

class QScrollArea;
class QWidget;

// A frameless scroll area whose content follows its width and whose viewport paints nothing,
// so the page's own background shows through.
QScrollArea *seeThroughScrollArea(QWidget *parent = nullptr);

// The same for a centred form: it scrolls only up and down, and the area itself paints nothing.
QScrollArea *formScrollArea(QWidget *parent = nullptr);
