#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// How the section controls see a page: its frame (the widget holding its top bar and body) and
// its top bar, for find in page and for printing the current section.
//
// A page marks them once:
//     SectionPage::markFrame(this);
//     SectionPage::markTopBar(topBar); // the row holding the title and the UnifiedSectionActions
// An unmarked page still works: the widget a Navigator holds counts as the frame, and a QToolBar
// counts as a top bar.
namespace SectionPage {

struct FindTarget
{
    QString text;
    QPointer<QWidget> place;
};

void markFrame(QWidget *frame);
void markTopBar(QWidget *topBar);
bool isTopBar(const QWidget *widget);

// The nearest frame enclosing `place` (`place` included), or nullptr.
QWidget *frameOf(const QWidget *place);

// The texts find in page offers under `root`, depth-first, children in order: top bars and text
// inputs are skipped with everything inside them, hidden widgets too; labels give their (plain)
// text, read-only text views theirs; trimmed, empty ones dropped, the first place of a text kept.
QList<FindTarget> findTargets(const QWidget *root);

// The texts printCurrentSection prints under `root`: every Text control, `root` included,
// depth-first, as it shows (literals translated, data as stored), trimmed, empty and repeated
// ones dropped. Only hidden widgets are left out.
QStringList printTexts(const QWidget *root);

// Whether `widget` still exists and is on screen: a page left behind (popped, or covered by
// another page) no longer shows late results or messages.
bool isShown(const QWidget *widget);

// Scrolls every scroll area enclosing `target` so that it shows with its top at three tenths of
// the viewport, animated over 250 ms.
void scrollIntoView(QWidget *target);

} // namespace SectionPage
