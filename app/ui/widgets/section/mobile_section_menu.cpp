/*
 * Describes a page menu as plain values and turns a chosen value back into an effect. items()
 * gives each row a text value, build() shows those rows in a button's menu, and a triggered row
 * travels through handleDetached() to handle(), which recognises the value and prints, changes
 * locale, navigates, signs out or runs a page action. The menu description is copied at each
 * handover because tasks may outlive the widgets that started them. After a suspension, the place
 * is reached only through a QPointer.
 */
#include "widgets/section/mobile_section_menu.h"

#include "backend_client/log.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "utils/app_exception.h"
#include "screen/message_host.h"
#include "services/session/session_context.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "widgets/log.h"
#include "widgets/section/section_tool_button.h"
#include "widgets/section/section_view_action.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

// items() writes these and handle() compares against them. No whole value may begin with a prefix,
// or handle() would take the wrong branch.
const QString MobileSectionMenu::kPrintValue = QStringLiteral("__print");
const QString MobileSectionMenu::kActionPrefix = QStringLiteral("__action_");
const QString MobileSectionMenu::kLanguagePrefix = QStringLiteral("__lang_");
const QString MobileSectionMenu::kHomeValue = QStringLiteral("__home");
const QString MobileSectionMenu::kLogoutValue = QStringLiteral("__logout");

namespace {

// The stand-alone menu hands a chosen value to its own task; what that task throws has nobody
// to go to, so it is dropped here rather than vanishing inside the coroutine machinery.
QCoro::Task<> handleDetached(QWidget *place, MobileSectionMenu menu, QString value)
{
    try {
        // The menu and value parameters live in this coroutine's frame, so they stay valid while
        // the choice is suspended.
        co_await MobileSectionMenu::handle(place, std::move(menu), std::move(value));
    } catch (const std::exception &error) {
        qCWarning(lcSections).noquote() << "section menu choice failed:" << logText(error);
    }
}

} // namespace

bool MobileSectionMenu::isOnFirstPage(const QWidget *place)
{
    // Climbs until a widget's direct parent is a Navigator; that widget is the page holding the
    // place. The nearest navigator decides, even when it is nested in another.
    for (const QWidget *widget = place; widget; widget = widget->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(widget->parentWidget()))
            return navigator->firstPage() == widget;
    }
    return false;
}

QList<MobileSectionMenu::Item> MobileSectionMenu::items(const QWidget *place) const
{
    QList<Item> result;
    if (showPrint)
        result.append({kPrintValue, QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print, {}, true, false});
    for (int i = 0; i < actions.size(); ++i) {
        const MobileSectionMenuAction &action = actions.at(i);
        // The value stores the position, so the third action becomes "__action_2" and handle()
        // reads 2 back as the index. Both must see the same list of actions.
        result.append({kActionPrefix + QString::number(i), action.label, action.icon, action.customIcon, action.enabled,
                       false});
    }
    if (showLanguage && isOnFirstPage(place)) {
        const QList<std::pair<QString, QString>> languages = {{QStringLiteral("Italiano"), QStringLiteral("it")},
                                                              {QStringLiteral("English"), QStringLiteral("en")},
                                                              {QStringLiteral("Français"), QStringLiteral("fr")},
                                                              {QStringLiteral("Deutsch"), QStringLiteral("de")}};
        // Only the first language row gets a divider, which keeps the four together as one block.
        bool first = true;
        for (const auto &[label, code] : languages) {
            result.append({kLanguagePrefix + code, label, SectionIcon::Language, {}, true, first});
            first = false;
        }
    }
    if (showHome)
        result.append({kHomeValue, QStringLiteral("Home"), SectionIcon::HomeOutlined, {}, true, true});
    result.append({kLogoutValue, QStringLiteral("Esci"), SectionIcon::Logout, {}, true, true});
    return result;
}

SectionListPrintJob MobileSectionMenu::printJob() const
{
    // A function, when present, wins over the stored field and runs during this call, so this can
    // be costly for long lists.
    return SectionListPrintJob{companyName, documentTitle, printLines ? printLines() : lines,
                               printTable ? printTable() : table, companyId};
}

QCoro::Task<> MobileSectionMenu::handle(QWidget *place, MobileSectionMenu menu, QString value)
{
    // The place may be destroyed while printing is awaited, so the code after the await asks the
    // guard, never the raw pointer.
    const QPointer<QWidget> guard(place);
    if (value == kPrintValue) {
        try {
            co_await printSectionList(menu.printJob());
        } catch (const std::exception &error) {
            // With the page gone there is nowhere to show the message, and the failure ends here
            // without reaching the caller.
            if (SectionPage::isShown(guard)) {
                if (MessageHost *host = MessageHost::of(guard))
                    host->showSnackBar(translateUiPrefix(QStringLiteral("Errore stampa: "), errorText(error)));
            }
        }
        co_return;
    }
    if (value.startsWith(kLanguagePrefix)) {
        // Checked again because the value may arrive when the place is no longer on the first
        // page, or from a caller that never asked items().
        if (!isOnFirstPage(place))
            co_return;
        // Cutting the prefix leaves the code: "__lang_fr" gives "fr". Without a current controller
        // the choice does nothing.
        if (AppLocaleController *controller = AppLocaleScope::current())
            co_await controller->setLocale(value.mid(kLanguagePrefix.size()));
        co_return;
    }
    if (value == kHomeValue) {
        if (Navigator *navigator = Navigator::of(place))
            navigator->popToFirst();
        co_return;
    }
    if (value == kLogoutValue) {
        co_await signOutFromSection(place);
        co_return;
    }
    if (value.startsWith(kActionPrefix)) {
        bool ok = false;
        // "__action_2" gives 2, while "__action_x" leaves ok false. The range test also stops
        // "__action_-1" and positions past the end.
        const int index = value.mid(kActionPrefix.size()).toInt(&ok, 10);
        if (!ok || index < 0 || index >= menu.actions.size())
            co_return;
        // This copy keeps the callback and its captures alive until the awaited task ends.
        const MobileSectionMenuAction action = menu.actions.at(index);
        if (action.enabled && action.onSelected)
            co_await action.onSelected();
    }
}

QWidget *MobileSectionMenu::build(QWidget *parent) const
{
    auto *group = new QWidget(parent);
    group->setObjectName(QStringLiteral("MobileSectionMenu"));
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (onViewChanged)
        layout->addWidget(SectionViewAction{viewRows.value_or(2), onViewChanged}.build(group));

    auto *button = new SectionToolButton(SectionIcon::MoreVert, QStringLiteral("Altre azioni"),
                                         SectionToolButton::ToolTip::Translated, group);
    button->setObjectName(QStringLiteral("mobileSectionMenuButton"));
    // QToolButton::setMenu() does not take ownership, so the button must be the menu's parent for
    // both to be deleted together.
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("mobileSectionMenu"));
    menu->setMinimumWidth(220);
    menu->setMaximumWidth(300);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 32px; padding: 8px 16px 8px 8px; }"
                                      "QMenu::icon { padding-left: 8px; }"));
    button->setMenu(menu);
    // The connections below run long after build() returns, when this value may no longer exist,
    // so they capture a copy instead of `this`.
    const MobileSectionMenu fields = *this;
    // Built each time it opens: the language rows depend on where the page stands in its navigator.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, button, fields] {
        // Without clearing, every opening would add the rows again.
        menu->clear();
        const QColor color = button->palette().color(QPalette::ButtonText);
        for (const Item &item : fields.items(button)) {
            if (item.dividerBefore)
                menu->addSeparator();
            const QIcon icon = item.icon == SectionIcon::Custom ? item.customIcon : sectionIcon(item.icon, color);
            QAction *action = menu->addAction(icon, translateUiLiteral(item.label));
            action->setData(item.value);
            action->setEnabled(item.enabled);
            // The task started here gets its own copies of the fields and value, because the next
            // opening clears the menu and deletes this action along with its closure.
            QObject::connect(action, &QAction::triggered, button, [button, fields, value = item.value] {
                handleDetached(button, fields, value);
            });
        }
    });
    layout->addWidget(button);
    return group;
}

QCoro::Task<> signOutFromSection(QWidget *place)
{
    const QPointer<QWidget> guard(place);
    // This device only: the user stays signed in on the others.
    co_await SessionContext::signOutThisDevice();
    // Sign-out may have replaced or hidden the page meanwhile; navigating then would disturb
    // whatever is shown now.
    if (!SectionPage::isShown(guard))
        co_return;
    Navigator *root = nullptr;
    for (QWidget *widget = guard; widget; widget = widget->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(widget))
            root = navigator; // the outermost one is the root navigator
    }
    // Reached when no navigator encloses the place, nor is it one itself.
    if (!root)
        root = Navigator::root();
    if (root)
        root->popToFirst();
}
