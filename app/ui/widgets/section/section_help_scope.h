#pragma once

#include "screen/pass_through_container.h"
#include "widgets/section/section_icon.h"

#include <QList>
#include <QString>

#include <functional>

// One item that SectionHelpScope::menu offers for a page's own pop-up menu.
struct SectionHelpMenuItem
{
    QString value; // SectionHelpScope::kHelpValue or kSupportValue
    QString label; // "Aiuto" / "Assistenza", shown as they stand (never translated)
    SectionIcon icon = SectionIcon::None;
};

// The general "Aiuto" and "Assistenza" entries of every signed-in page. The navigation shell
// wraps everything it shows in one scope and sets the callbacks; every control below it (the
// section toolbar, a page with its own menu) reads them through of(), menu() and handle().
//
// Shell side:
//     auto *scope = new SectionHelpScope(contentArea, this);
//     scope->setCallbacks(openDocs, role == "owner" || role == "admin" ? openSupport : nullptr);
// Page side (own menu):
//     for (const SectionHelpMenuItem &item : SectionHelpScope::menu(this)) ...
//     if (SectionHelpScope::handle(this, chosenValue)) return; // else the page's own value
class SectionHelpScope final : public PassThroughContainer
{
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    static const QString kHelpValue;    // "section_help"
    static const QString kSupportValue; // "section_support"

    explicit SectionHelpScope(QWidget *child = nullptr, QWidget *parent = nullptr);

    // Replaces both callbacks (an empty function = the entry is not offered) and emits changed().
    // Callbacks cannot be compared, so every call counts as a change: controls re-read the scope.
    void setCallbacks(Callback onHelp, Callback onSupport);
    const Callback &onHelp() const { return m_onHelp; }
    const Callback &onSupport() const { return m_onSupport; }

    // The nearest scope enclosing `place` (its parent chain, dialogs included), or nullptr.
    static SectionHelpScope *of(const QWidget *place);
    // "Aiuto" when the scope has onHelp, then "Assistenza" when it has onSupport; empty
    // outside any scope.
    static QList<SectionHelpMenuItem> menu(const QWidget *place);
    // Runs the callback for kHelpValue / kSupportValue when there is one and gives true for
    // those two values even when nothing ran; gives false for any other value, which is the
    // caller's own.
    static bool handle(const QWidget *place, const QString &value);

signals:
    void changed();

private:
    Callback m_onHelp;
    Callback m_onSupport;
};
