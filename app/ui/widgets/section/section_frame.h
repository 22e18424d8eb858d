#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;
class UnifiedSectionActions;

// A section page built by hand: marks `page` as its frame and puts the top bar of `title` and
// `actions` first in the page's layout (no margins, no spacing), which it answers for the body.
QVBoxLayout *sectionFrameLayout(QWidget *page, QWidget *title, UnifiedSectionActions *actions);

// `body` in a frameless scroll area taking the rest of `layout`.
QScrollArea *addScrollingBody(QVBoxLayout *layout, QWidget *body);
