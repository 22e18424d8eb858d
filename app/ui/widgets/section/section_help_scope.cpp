/*
 * Lets any widget find the help and support callbacks set on an enclosing scope by climbing its
 * parent chain. menu() offers a row for each callback present, and handle() takes the chosen row's
 * value and looks the scope up again before running it.
 */
#include "widgets/section/section_help_scope.h"

const QString SectionHelpScope::kHelpValue = QStringLiteral("section_help");
const QString SectionHelpScope::kSupportValue = QStringLiteral("section_support");

SectionHelpScope::SectionHelpScope(QWidget *child, QWidget *parent) : PassThroughContainer(child, parent)
{
    setObjectName(QStringLiteral("SectionHelpScope"));
}

void SectionHelpScope::setCallbacks(Callback onHelp, Callback onSupport)
{
    m_onHelp = std::move(onHelp);
    m_onSupport = std::move(onSupport);
    emit changed();
}

SectionHelpScope *SectionHelpScope::of(const QWidget *place)
{
    // Starts at the place itself, so a scope passed in finds itself, and the innermost of nested
    // scopes wins.
    for (const QWidget *widget = place; widget; widget = widget->parentWidget()) {
        if (auto *scope = qobject_cast<SectionHelpScope *>(const_cast<QWidget *>(widget)))
            return scope;
    }
    return nullptr;
}

QList<SectionHelpMenuItem> SectionHelpScope::menu(const QWidget *place)
{
    QList<SectionHelpMenuItem> items;
    const SectionHelpScope *scope = of(place);
    if (!scope)
        return items;
    if (scope->m_onHelp)
        items.append({kHelpValue, QStringLiteral("Aiuto"), SectionIcon::Help});
    if (scope->m_onSupport)
        items.append({kSupportValue, QStringLiteral("Assistenza"), SectionIcon::SupportAgent});
    return items;
}

bool SectionHelpScope::handle(const QWidget *place, const QString &value)
{
    const bool help = value == kHelpValue;
    if (!help && value != kSupportValue)
        return false;
    if (const SectionHelpScope *scope = of(place)) {
        // A copy: the callback may replace the scope's callbacks (or the scope) while it runs.
        const Callback callback = help ? scope->m_onHelp : scope->m_onSupport;
        if (callback)
            callback();
    }
    // The value was one of the two reserved ones, so the caller must not treat it as its own, even
    // when no scope or callback was found.
    return true;
}
