/*
 * Gathers the controls a page hands over into one toolbar with a home button, a search button and
 * an overflow menu. flatten() turns a SectionAction of any kind into menu entries and keeps a
 * search control apart. rebuildSearchButton() uses that search control at construction and after
 * setActions(); entries() uses the rest each time the menu is about to open, adds filters, help,
 * support and sign-out, and sorts the list for fillMenu(). Handlers start as tasks that nobody
 * awaits, so runEntry() and runQuietly() deal with their failures.
 */
#include "widgets/section/unified_section_actions.h"

#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "utils/app_exception.h"
#include "widgets/section/home_action_button.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "widgets/section/page_find_dialog.h"
#include "widgets/section/section_help_scope.h"
#include "screen/section_page.h"
#include "widgets/log.h"
#include "widgets/section/section_print_hook.h"
#include "widgets/section/section_tool_button.h"
#include "widgets/text/text.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <memory>

namespace {

// Stands in for a missing name. Flattened::add() does not treat two entries with this label as
// duplicates.
const QString kAction = QStringLiteral("Azione");

// Runs a menu entry's handler and reports a failure while the toolbar is still shown. The handler
// is taken by value because the coroutine lambdas made in flatten() read their captures while they
// run, and the menu entry that held them may be gone by then. The toolbar is a QPointer since the
// page can close in the meantime.
QCoro::Task<> runEntry(QPointer<UnifiedSectionActions> toolbar, SectionCallback handler)
{
    try {
        co_await handler();
    } catch (const std::exception &error) {
        if (SectionPage::isShown(toolbar)) {
            if (MessageHost *host = MessageHost::of(toolbar))
                host->showSnackBar(translateUiPrefix(QStringLiteral("Operazione non riuscita: "), errorText(error)));
        }
    }
}

// Failures of the page's own search button are the page's to report.
QCoro::Task<> runQuietly(SectionCallback handler)
{
    try {
        co_await handler();
    } catch (const std::exception &error) {
        qCWarning(lcSections).noquote() << "section search failed unreported:" << logText(error);
    }
}

// Keeps a menu row's caption equal to its control's tooltip, which the control changes itself (the
// theme switch names the theme it would switch to).
class ControlCaption final : public QObject
{
public:
    // The caption is the parent, so this object goes away together with the menu row. Both widgets
    // are watched: the control for a new tooltip, the caption for clicks.
    ControlCaption(QWidget *control, Text *caption) : QObject(caption), m_control(control), m_caption(caption)
    {
        control->installEventFilter(this);
        caption->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // QWidget stores the new tooltip before it sends this event, so toolTip() already returns
        // the new text.
        if (watched == m_control && event->type() == QEvent::ToolTipChange && m_control)
            m_caption->setPlainText(m_control->toolTip());
        // The row's words do what its control does: a click on "Tema chiaro" switches the theme.
        if (watched == m_caption && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // A control that is not a button, or is disabled, lets the release go on to the
            // caption as usual.
            if (auto *button = qobject_cast<QAbstractButton *>(m_control.data()); button && button->isEnabled()) {
                button->click();
                // The control has acted already, so the release is stopped here.
                return true;
            }
        }
        return false;
    }

private:
    // The control does not belong to this object and is held by a guarded pointer. The caption is
    // this object's parent and deletes it, so a plain pointer is enough there.
    QPointer<QWidget> m_control;
    Text *m_caption;
};

// A control shown as a menu row says what it does beside it: an icon alone would leave a row
// without a label.
QWidget *labelledControl(QWidget *control)
{
    // Without a tooltip there are no words to put beside the control, so it fills the row alone.
    if (control->toolTip().isEmpty())
        return control;
    // The row starts without a parent: fillMenu() passes it to setDefaultWidget(), which takes
    // ownership. Adding the control to the layout makes it the row's child.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("sectionMenuControl"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 20, 4);
    layout->setSpacing(12);
    layout->addWidget(control);
    // The control's tooltip as it stands: its own rule decides the language.
    Text *caption = Text::plain(control->toolTip(), row);
    caption->setObjectName(QStringLiteral("sectionMenuControlCaption"));
    new ControlCaption(control, caption);
    layout->addWidget(caption, 1);
    return row;
}

// A match is left out of the menu, since the toolbar has a home button of its own. The text is
// compared as the page wrote it, before translation, so a button with another icon but the text
// "Home" counts too.
bool isHomeButton(const SectionAction &action)
{
    return action.icon() == SectionIcon::Home || action.icon() == SectionIcon::HomeOutlined
        || action.text() == QStringLiteral("Home");
}

// A match leaves the menu and becomes the toolbar's search button. The closing text counts as well
// because an open search shows the Close icon, and that icon alone does not identify a search.
bool isSearchButton(const SectionAction &action)
{
    return action.icon() == SectionIcon::Search || action.text() == QStringLiteral("Cerca")
        || action.text() == QStringLiteral("Chiudi ricerca");
}

} // namespace

// The result of one pass over the actions. Entries stay in the order they were found until
// entries() sorts them, and a later search control replaces an earlier one.
struct UnifiedSectionActions::Flattened
{
    QList<Entry> entries;
    std::optional<SectionAction> search;

    void add(Entry entry)
    {
        // The first entry with a given label wins. If a page supplies a standard group with
        // onViewChanged and also a separate density control, "Visualizzazione" appears once, with
        // the handler of whichever came first.
        if (entry.label != kAction) {
            for (const Entry &existing : std::as_const(entries)) {
                if (existing.label == entry.label)
                    return;
            }
        }
        entries.append(std::move(entry));
    }
};

UnifiedSectionActions::UnifiedSectionActions(QList<SectionAction> actions, Options options, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_options(std::move(options))
    , m_layout(new QHBoxLayout(this))
    , m_overflowButton(new SectionToolButton(SectionIcon::MoreVert, QStringLiteral("Altre azioni"),
                                             SectionToolButton::ToolTip::AsItStands, this))
    , m_menu(new QMenu(m_overflowButton))
{
    setObjectName(QStringLiteral("UnifiedSectionActions"));
    // Maximum makes the size hint the upper limit, so the free width goes to the widgets beside
    // the toolbar.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The home button takes index 0. It has to be in the layout before rebuildSearchButton() runs,
    // which inserts at index 1; the overflow button is appended after both.
    m_layout->addWidget(new HomeActionButton(this));

    m_overflowButton->setObjectName(QStringLiteral("sectionOverflowButton"));
    m_menu->setObjectName(QStringLiteral("sectionOverflowMenu"));
    m_menu->setMinimumWidth(220);
    m_menu->setMaximumWidth(320);
    // A 16-pixel menu icon plus 16 above and below: the 48-pixel rows.
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 16px 20px 16px 8px; }"
                                         "QMenu::icon { padding-left: 8px; }"));
    m_overflowButton->setMenu(m_menu);
    // Built when it opens, so it reflects the page's current controls and the help scope now.
    connect(m_menu, &QMenu::aboutToShow, this, &UnifiedSectionActions::fillMenu);
    rebuildSearchButton();
    m_layout->addWidget(m_overflowButton);
}

void UnifiedSectionActions::setActions(QList<SectionAction> actions, Options options)
{
    m_actions = std::move(actions);
    m_options = std::move(options);
    // The menu needs no update here, as it reads m_actions and m_options when it next opens.
    rebuildSearchButton();
}

// Rank of an entry, lowest first. Labels are tested before the icon, and anything unknown gets 5,
// between printing and refreshing: "Aggiorna", "Elimina selezionati", "Duplica" and "Filtri" come
// out as "Filtri" (0), "Duplica" (5), "Aggiorna" (8) and "Elimina selezionati" (9). The
// untranslated label is compared, so the order does not depend on the language.
int UnifiedSectionActions::priority(const QString &label, SectionIcon icon)
{
    if (label == QStringLiteral("Filtri") || label == QStringLiteral("Mostra filtri")
        || label == QStringLiteral("Nascondi filtri"))
        return 0;
    if (label == QStringLiteral("Visualizzazione"))
        return 1;
    if (label == QStringLiteral("Stampa / Esporta PDF"))
        return 2;
    if (label == QStringLiteral("Aggiorna"))
        return 8;
    if (label == QStringLiteral("Aiuto"))
        return 10;
    if (label == QStringLiteral("Assistenza"))
        return 11;
    if (label == QStringLiteral("Esci"))
        return 12;
    if (icon == SectionIcon::DeleteOutlined)
        return 9;
    return 5;
}

// Adds one action's entries to `out` and descends into groups and wrappers, keeping the order of
// their children. An entry with neither a handler nor a child control is shown disabled by
// fillMenu(), which is how unavailable actions are passed on.
void UnifiedSectionActions::flatten(const SectionAction &action, Flattened &out) const
{
    // The cast is needed because this method is const while the handlers later act on the toolbar;
    // flatten() itself changes only `out`.
    const auto self = m_scope.self(const_cast<UnifiedSectionActions *>(this));
    // Wraps the density dialog as an entry's handler. The values are copied because the handler
    // runs after this call has ended, and `self` is tested at that time.
    auto density = [self](int rows, std::function<void(int)> onChanged) {
        return SectionCallback([self, rows, onChanged]() -> QCoro::Task<> {
            if (self)
                co_await chooseSectionDensity(self, rows, onChanged);
        });
    };
    switch (action.kind()) {
    case SectionAction::Kind::Standard: {
        const StandardSectionActions &standard = action.standard();
        // This control replaces the toolbar's built-in search even when onSearch is empty; a click
        // then does nothing.
        out.search = SectionAction::iconButton(standard.searchOpen ? SectionIcon::Close : SectionIcon::Search,
                                               standard.searchOpen ? QStringLiteral("Chiudi ricerca")
                                                                   : QStringLiteral("Cerca"),
                                               standard.onSearch);
        if (standard.onViewChanged)
            out.add({QStringLiteral("Visualizzazione"), SectionIcon::ViewStream, {},
                     density(standard.viewRows, standard.onViewChanged), std::nullopt, {}});
        out.add({QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print, {},
                 SectionCallback([self, onPrint = standard.onPrint]() -> QCoro::Task<> {
                     if (self)
                         co_await StandardSectionActions::printCurrentSection(self, onPrint);
                 }),
                 std::nullopt, {}});
        // Without onRefresh the handler is empty, so the entry remains visible but disabled.
        out.add({QStringLiteral("Aggiorna"), SectionIcon::Refresh, {}, standard.onRefresh, std::nullopt, {}});
        // The entry needs a delete callback to appear at all; without a deletable selection it
        // gets an empty handler and is disabled.
        if (standard.onDeleteSelected)
            out.add({QStringLiteral("Elimina selezionati"), SectionIcon::DeleteOutlined, {},
                     standard.canDeleteSelected ? standard.onDeleteSelected : SectionCallback(), std::nullopt, {}});
        break;
    }
    case SectionAction::Kind::View: {
        const SectionViewAction &view = action.view();
        out.add({QStringLiteral("Visualizzazione"), SectionIcon::ViewStream, {}, density(view.rows, view.onChanged),
                 std::nullopt, {}});
        break;
    }
    case SectionAction::Kind::MobileMenu: {
        const MobileSectionMenu &menu = action.mobileMenu();
        // When the menu does not state its density, the dialog marks 2, the same default as in
        // StandardSectionActions.
        if (menu.onViewChanged)
            out.add({QStringLiteral("Visualizzazione"), SectionIcon::ViewStream, {},
                     density(menu.viewRows.value_or(2), menu.onViewChanged), std::nullopt, {}});
        if (menu.showPrint)
            out.add({QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print, {},
                     // The job is made when chosen: its lines or table are the list as it stands then.
                     SectionCallback([menu]() -> QCoro::Task<> {
                         SectionListPrintJob job = menu.printJob();
                         auto printing = printSectionList(std::move(job));
                         co_await std::move(printing);
                     }),
                     std::nullopt, {}});
        for (const MobileSectionMenuAction &item : menu.actions)
            out.add({item.label, item.icon, item.customIcon, item.enabled ? item.onSelected : SectionCallback(),
                     std::nullopt, {}});
        break;
    }
    case SectionAction::Kind::HomeMarker:
    case SectionAction::Kind::LogMarker:
        break;
    case SectionAction::Kind::Group:
    case SectionAction::Kind::Wrapper:
        for (const SectionAction &child : action.children())
            flatten(child, out);
        break;
    case SectionAction::Kind::PopupMenu: {
        // The items are asked for on each pass, including the one in the constructor, when the
        // toolbar may not be in its page yet.
        for (const SectionMenuItem &item : action.menuItems(this)) {
            if (item.kind != SectionMenuItem::Kind::Item)
                continue;
            const QString label = item.title.value_or(item.value);
            SectionCallback handler;
            if (item.enabled && action.onMenuSelected()) {
                // `item` ends with the loop, so its value is copied into the handler.
                handler = [onSelected = action.onMenuSelected(), value = item.value]() -> QCoro::Task<> {
                    co_await onSelected(value);
                };
            }
            const SectionIcon icon = item.icon == SectionIcon::None ? SectionIcon::MoreHoriz : item.icon;
            // The label stays untranslated for the duplicate check and the ranking; only this text
            // is displayed. An item without a title shows its value untranslated.
            const QString shown = item.title && item.translated ? translateUiLiteral(label) : label;
            out.add({label, icon, item.customIcon, handler, shown, {}});
        }
        break;
    }
    case SectionAction::Kind::IconButton:
        if (isHomeButton(action))
            break;
        if (isSearchButton(action)) {
            out.search = action;
            break;
        }
        // A button without text becomes "Azione", so several of them stay in the menu side by
        // side.
        out.add({action.text().isEmpty() ? kAction : action.text(),
                 action.icon() == SectionIcon::None ? SectionIcon::MoreHoriz : action.icon(), action.customIcon(),
                 action.onPressed(), std::nullopt, {}});
        break;
    case SectionAction::Kind::StyledButton:
        // The caption travels only as the shown text. With the common label, two styled buttons
        // with equal captions are both kept, and they rank by default at 5.
        out.add({kAction, SectionIcon::MoreHoriz, {}, action.onPressed(), translateUiLiteral(action.text()), {}});
        break;
    case SectionAction::Kind::Control:
        // Appended as is: several controls all labelled "Strumenti" stay side by side.
        out.entries.append({QStringLiteral("Strumenti"), SectionIcon::Settings, {}, {}, std::nullopt,
                            action.createControl()});
        break;
    }
}

QList<UnifiedSectionActions::Entry> UnifiedSectionActions::entries() const
{
    Flattened out;
    for (const SectionAction &action : m_actions)
        flatten(action, out);
    // Prepended without the duplicate check. The sort below is stable, so this entry stays ahead
    // of others that also rank 0.
    if (m_options.onToggleFilters) {
        // No value gives "Filtri", true gives "Nascondi filtri" and false gives "Mostra filtri".
        const QString label = !m_options.filtersVisible ? QStringLiteral("Filtri")
                              : *m_options.filtersVisible ? QStringLiteral("Nascondi filtri")
                                                          : QStringLiteral("Mostra filtri");
        out.entries.prepend({label, SectionIcon::Filter, {}, m_options.onToggleFilters, std::nullopt, {}});
    }
    // These come after the page's own entries, so a page with its own "Aiuto" or "Assistenza"
    // keeps it and add() drops the general one. The same holds for "Esci" below.
    if (const SectionHelpScope *scope = SectionHelpScope::of(this)) {
        if (const SectionHelpScope::Callback onHelp = scope->onHelp())
            out.add({QStringLiteral("Aiuto"), SectionIcon::Help, {}, SectionCallback(onHelp), std::nullopt, {}});
        if (const SectionHelpScope::Callback onSupport = scope->onSupport())
            out.add({QStringLiteral("Assistenza"), SectionIcon::SupportAgent, {}, SectionCallback(onSupport),
                     std::nullopt, {}});
    }
    const auto self = m_scope.self(const_cast<UnifiedSectionActions *>(this));
    out.add({QStringLiteral("Esci"), SectionIcon::Logout, {}, SectionCallback([self]() -> QCoro::Task<> {
                 if (self)
                     co_await signOutFromSection(self);
             }),
             std::nullopt, {}});
    // Entries of equal rank must keep the order the page gave them, which std::sort would not
    // guarantee.
    std::stable_sort(out.entries.begin(), out.entries.end(), [](const Entry &a, const Entry &b) {
        return priority(a.label, a.icon) < priority(b.label, b.icon);
    });
    return out.entries;
}

void UnifiedSectionActions::rebuildSearchButton()
{
    Flattened out;
    for (const SectionAction &action : m_actions)
        flatten(action, out);
    // Deleting the widget also takes it out of the layout, so the new button can move into the
    // same position.
    delete m_searchButton;
    if (out.search) {
        // The page's own button, shown as the page made it.
        const SectionAction &search = *out.search;
        auto *button = new SectionToolButton(search.icon(), search.text(), SectionToolButton::ToolTip::Translated, this);
        if (search.icon() == SectionIcon::Custom)
            button->setCustomIcon(search.customIcon());
        m_searchButton = button;
        m_searchButton->setObjectName(QStringLiteral("sectionSearchButton"));
        // The callback is copied because `out` ends with this method.
        connect(m_searchButton, &QToolButton::clicked, this, [handler = search.onPressed()] {
            if (handler)
                runQuietly(handler);
        });
    } else {
        m_searchButton = new SectionToolButton(SectionIcon::Search, QStringLiteral("Cerca"),
                                               SectionToolButton::ToolTip::AsItStands, this);
        m_searchButton->setObjectName(QStringLiteral("sectionSearchButton"));
        // No control brought a search, so the callback from the options is used, and without one
        // the toolbar searches the page itself.
        connect(m_searchButton, &QToolButton::clicked, this, [this] {
            if (m_options.onSearch)
                runQuietly(m_options.onSearch);
            else
                findInPage();
        });
    }
    // Index 1 lies between the home button and the overflow button. During construction the latter
    // is not in the layout yet and is appended behind.
    m_layout->insertWidget(1, m_searchButton);
}

void UnifiedSectionActions::fillMenu()
{
    // Deletes the previous entries with their connections. A handler that is still running is not
    // affected, as runEntry() holds its own copy.
    m_menu->clear();
    const QColor color = palette().color(QPalette::ButtonText);
    const QList<Entry> list = entries();
    for (int i = 0; i < list.size(); ++i) {
        const Entry &entry = list.at(i);
        QAction *item = nullptr;
        if (entry.createChild) {
            auto *widgetAction = new QWidgetAction(m_menu);
            // When the factory returns no widget, the action is shown as an ordinary entry with
            // the label set below.
            if (QWidget *child = entry.createChild())
                widgetAction->setDefaultWidget(labelledControl(child));
            widgetAction->setText(entry.label);
            m_menu->addAction(widgetAction);
            item = widgetAction;
        } else {
            const QIcon icon = entry.icon == SectionIcon::Custom ? entry.customIcon : sectionIcon(entry.icon, color);
            item = m_menu->addAction(icon, entry.shownText.value_or(entry.label));
        }
        // The position in the sorted list of this opening, not an index into m_actions.
        item->setData(i);
        // A control row takes its input itself (the theme switch, say): a disabled action would
        // disable the control with it.
        item->setEnabled(bool(entry.onSelected) || bool(entry.createChild));
        if (entry.onSelected) {
            // `list` is local to this method, so the handler is copied into the connection.
            connect(item, &QAction::triggered, this, [this, handler = entry.onSelected] {
                runEntry(QPointer<UnifiedSectionActions>(this), handler);
            });
        }
    }
}

QCoro::Task<> UnifiedSectionActions::findInPage()
{
    const auto self = m_scope.self(this);
    QWidget *frame = SectionPage::frameOf(this);
    // Without an enclosing page frame the dialog opens with an empty list of targets.
    auto *dialog = new PageFindDialog(frame ? SectionPage::findTargets(frame) : QList<SectionPage::FindTarget>(),
                                      window());
    // The chosen place is copied out on acceptance, so the dialog is not needed after the wait.
    // The inner QPointer turns null if the place is deleted meanwhile.
    auto chosen = std::make_shared<QPointer<QWidget>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->chosenPlace(); });
    co_await showInWindowDialog(dialog);
    // The page may have changed during the wait, so scrolling goes ahead only while both the
    // toolbar and the chosen place are shown.
    if (!SectionPage::isShown(self) || !SectionPage::isShown(*chosen))
        co_return;
    SectionPage::scrollIntoView(*chosen);
}
