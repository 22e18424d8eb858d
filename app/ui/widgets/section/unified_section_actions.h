#pragma once

#include "widgets/section/section_action.h"
#include "widgets/section/section_callback.h"
#include "widgets/section/section_icon.h"
#include "screen/task_scope.h"

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;
class QToolButton;

// The section toolbar every page puts at the right end of its top bar: Home, one search button
// and the overflow menu "Altre azioni". The page hands it the controls it wants to offer as
// SectionAction descriptors; the toolbar flattens them into one de-duplicated list (the first
// entry of a label wins; "Azione" entries are never merged), adds the filter entry, "Aiuto" and
// "Assistenza" from the enclosing SectionHelpScope and "Esci", and orders the list by priority:
//   0 "Filtri"/"Mostra filtri"/"Nascondi filtri", 1 "Visualizzazione", 2 "Stampa / Esporta PDF",
//   5 anything else, 8 "Aggiorna", 9 anything else with the outlined delete icon, 10 "Aiuto",
//   11 "Assistenza", 12 "Esci"; equal priorities keep their order.
// An entry without handler stays in the menu, disabled. Choosing an entry runs its handler; a
// failure shows "Operazione non riuscita: " and the error text while the toolbar is shown.
// Without a search of the page's own, the search button opens the find-in-page dialog.
//
// The toolbar keeps nothing between builds: a page that changes its controls calls setActions.
//     StandardSectionActions standard;
//     standard.searchOpen = m_searchOpen;
//     standard.onSearch = [this] { toggleSearch(); };
//     standard.onRefresh = [this]() -> QCoro::Task<> { co_await load(); };
//     UnifiedSectionActions::Options options;
//     options.onToggleFilters = [this] { toggleFilters(); };
//     options.filtersVisible = m_filtersVisible;
//     auto *toolbar = new UnifiedSectionActions({standard, SectionAction::iconButton(...)}, options);
//     SectionPage::markTopBar(topBar); topBarLayout->addWidget(toolbar);
class UnifiedSectionActions final : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        SectionCallback onSearch;                // replaces find in page on the default search button
        SectionCallback onToggleFilters;         // adds the filter entry
        std::optional<bool> filtersVisible;      // absent "Filtri", true "Nascondi filtri", false "Mostra filtri"
    };

    // One overflow-menu entry, as built at the moment the menu opens.
    struct Entry
    {
        QString label;                           // de-duplication and priority key
        SectionIcon icon = SectionIcon::None;
        QIcon customIcon;
        SectionCallback onSelected;              // absent: shown disabled
        std::optional<QString> shownText;        // the page's own row text, when it brought one
        std::function<QWidget *()> createChild;  // a control shown as the row itself
    };

    explicit UnifiedSectionActions(QList<SectionAction> actions = {}, Options options = {},
                                   QWidget *parent = nullptr);

    // The page's redraw: new controls and options.
    void setActions(QList<SectionAction> actions, Options options = {});

    // Flattens the controls, adds the general entries and orders them, as the menu shows them.
    QList<Entry> entries() const;
    static int priority(const QString &label, SectionIcon icon);

    QToolButton *searchButton() const { return m_searchButton; }
    QToolButton *overflowButton() const { return m_overflowButton; }
    QMenu *overflowMenu() const { return m_menu; }

private:
    struct Flattened;

    void rebuildSearchButton();
    void fillMenu();
    void flatten(const SectionAction &action, Flattened &out) const;
    QCoro::Task<> findInPage();

    QList<SectionAction> m_actions;
    Options m_options;
    QHBoxLayout *m_layout;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_overflowButton;
    QMenu *m_menu;

private:
    TaskScope m_scope; // last: ends the running work first
};
