/*
 * Finds the frame around a place, gathers the texts below a widget for searching and printing, and
 * scrolls a chosen place into view. Marks are dynamic properties on the widgets themselves, so
 * they vanish with them. Both gatherers share one depth-first walk whose visitor decides whether
 * to go deeper: searching prunes branches there, printing does not.
 */
#include "screen/section_page.h"

#include "l10n/translate_ui_literal.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>

namespace {

const char *const kFrameProperty = "morvaneSectionPageFrame";
const char *const kTopBarProperty = "morvaneSectionTopBar";

bool isTextInput(const QWidget *widget)
{
    // A line edit counts even when read-only, unlike the multi-line editors below, which count
    // only while they can be edited.
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return false;
}

// What a control shows as text for find in page; empty for every other control.
QString shownText(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        const QString text = label->text();
        // Under AutoText the label's format is guessed from its content, so the same Qt test is
        // used here; a search then meets the words and not the tags.
        if (label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return QTextDocumentFragment::fromHtml(text).toPlainText();
        return text;
    }
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->toPlainText();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->toPlainText();
    return {};
}

// Visits the descendants of `widget`, not `widget` itself, parents before their children; a false
// from `visit` skips what lies below that child. isHidden() stays false for a child whose ancestor
// alone is hidden, so a covered page still yields its texts.
template <typename Visit>
void walk(const QWidget *widget, const Visit &visit)
{
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isHidden() || child->isWindow())
            continue;
        if (visit(child))
            walk(child, visit);
    }
}

} // namespace

namespace SectionPage {

void markFrame(QWidget *frame)
{
    frame->setProperty(kFrameProperty, true);
}

void markTopBar(QWidget *topBar)
{
    topBar->setProperty(kTopBarProperty, true);
}

bool isTopBar(const QWidget *widget)
{
    return qobject_cast<const QToolBar *>(widget) || widget->property(kTopBarProperty).toBool();
}

QWidget *frameOf(const QWidget *place)
{
    for (const QWidget *widget = place; widget; widget = widget->parentWidget()) {
        if (widget->property(kFrameProperty).toBool() || qobject_cast<Navigator *>(widget->parentWidget()))
            return const_cast<QWidget *>(widget);
        // The window itself has been tested by now; stopping here keeps a dialog from resolving to
        // the page it was opened over.
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

QList<FindTarget> findTargets(const QWidget *root)
{
    QList<FindTarget> targets;
    QSet<QString> seen;
    if (!root)
        return targets;
    walk(root, [&](QWidget *widget) {
        if (isTopBar(widget) || isTextInput(widget))
            return false;
        const QString text = shownText(widget).trimmed();
        // Compared after trimming and with case: "Total" and " Total " are one target, "total" is
        // another.
        if (!text.isEmpty() && !seen.contains(text)) {
            seen.insert(text);
            targets.append({text, widget});
        }
        return true;
    });
    return targets;
}

QStringList printTexts(const QWidget *root)
{
    QStringList texts;
    if (!root)
        return texts;
    auto take = [&](const QWidget *widget) {
        if (auto *text = qobject_cast<const Text *>(widget)) {
            const QString shown = text->text().trimmed();
            if (!shown.isEmpty() && !texts.contains(shown))
                texts.append(shown);
        }
    };
    // The walk starts at the children, so `root` needs its own turn.
    take(root);
    walk(root, [&](QWidget *widget) {
        take(widget);
        return true;
    });
    return texts;
}

// isVisible() is false once an ancestor is hidden. A destroyed widget must arrive as null, as a
// QPointer gives it.
bool isShown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

void scrollIntoView(QWidget *target)
{
    for (QWidget *widget = target ? target->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(widget);
        // An area counts only when the target lies inside its scrolled content.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(target))
            continue;
        QScrollBar *bar = area->verticalScrollBar();
        const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
        // For a target 900 px down in a 600 px viewport this gives 900 - 180 = 720; one at 100 px
        // gives -80, raised to the bar's minimum.
        const int wanted = std::clamp(top - int(area->viewport()->height() * 0.3), bar->minimum(), bar->maximum());
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        // With no start value set, the animation runs from wherever the bar stands.
        animation->setEndValue(wanted);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

} // namespace SectionPage
