#pragma once

#include "screen/confirm_dialog.h"
#include "screen/loading_page.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_action.h"
#include "widgets/section/standard_section_actions.h"
#include "widgets/section/unified_section_actions.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QStackedWidget;
class SessionContext;
class Text;

// The frame every list section stands on, over the LoadingPage (the rights gate, the loading and
// failure states with "Riprova", only the latest started load lands): the top bar with the section
// toolbar (rebuilt after the event that changed it, never inside a click of its own), the search
// field, the page's filters, the list (a CardListView over a CardListModel the frame owns, so the
// selection lives through filters and reloads), its empty state, and a floating action button.
//
// A page derives from it and keeps its rows, how a row reads, its filters and its actions:
//     class ToolsPage final : public ListPage
//     {
//         QCoro::Task<Apply> read(std::optional<MemberPermission>) override; // rows, off the page
//         ListCard::Content describe(int row) override;                       // one card
//     };
//     ToolsPage::ToolsPage(const SessionContext &context) : ListPage(context, setup()) { start(); }
// The company and the member's rights come from the session context the section factory hands in;
// a context without rights (a page opened for a known company) has them read at each load.
class ListPage : public LoadingPage
{
    Q_OBJECT

public:
    // What the page's parts are found by (tests, style sheets); empty: the part's own default.
    struct Names
    {
        QString body;
        QString title;
        QString search;
        QString progress;
        QString error;
        QString errorText;
        QString retry;
        QString actionButton;
        CardListView::Names list;
    };

    struct Setup
    {
        QString title;                      // a literal
        std::optional<QString> titleSuffix; // data after "<title> • "
        bool embedded = false;              // a tab of another page: no top bar, the filters always shown
        QString capability;                 // the right the gate asks the backend for; empty: no gate
        MemberFeatureGate::StatusCheck statusCheck; // where the gate asks, when not the session's way
        QString searchPlaceholder;          // a literal; empty: no search field
        QString emptyText;                  // a literal, while nothing is searched
        QString searchEmptyText;            // a literal, while a search finds nothing; empty: emptyText
        QString failurePrefix;              // a literal: a failed read is also said in a snack bar
        bool failureWithKind = false;       // failures named with their kind (LoadingPage::Setup)
        bool filtersShownAtStart = false;
        bool mainShowsStates = false;       // the main widget shows loading and failure itself
        bool freeRows = false;              // rows are the page's own widgets (rowWidget), of any height
        int rowsPerItem = 2;                // the density at start: lines per card
        QString actionIcon;                 // the floating button; empty: none
        QString actionLabel;                // a literal
        QString actionShortLabel;           // a literal, in a window narrower than kShortLabelWidth
        RightsReader readRights;            // without the session's rights; none: the rights stay unknown
        Names names;
    };

    static constexpr int kNarrowWidth = 700;
    static constexpr int kSmallMarginWidth = 600;
    static constexpr int kShortLabelWidth = 390;

    ~ListPage() override;

    bool isSearchOpen() const { return m_searchOpen; }
    // Opens or closes the search field; closing it empties the search.
    void toggleSearch();
    void setSearchText(const QString &text);
    const QString &searchText() const { return m_searchText; }
    int rowsPerItem() const { return m_rowsPerItem; }
    void setRowsPerItem(int rows);
    bool filtersShown() const { return m_filtersShown; }
    void toggleFilters();
    const QSet<QString> &selection() const { return m_model.selection(); }
    void toggleSelected(const QString &id) { m_model.toggleSelected(id); }

    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    QLineEdit *searchField() const { return m_searchField; }
    CardListView *list() const { return m_list; }
    FloatingActionButton *actionButton() const { return m_actionButton; }

protected:
    ListPage(const SessionContext &context, Setup setup, QWidget *parent = nullptr);

    virtual ListCard::Content describe(int row);
    virtual QWidget *rowWidget(int row, QWidget *parent);
    virtual void activate(int row);
    // The page's filters, under the search field; shown with "Filtri" (always when embedded).
    virtual QWidget *buildFilters(QWidget *parent);
    // What the loaded state shows: the list, or a widget holding it with more of the page's own.
    virtual QWidget *buildMain(CardListView *list, QWidget *parent);
    // The toolbar's controls; the default offers the search, the density and "Aggiorna".
    virtual void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options);
    virtual bool showsActionButton() const { return false; }
    virtual void pressActionButton() {}
    // Check boxes and long press select rows.
    virtual bool selectable() const { return false; }
    virtual QString emptyText() const;
    // After the frame redrew its parts: the page's own widgets.
    virtual void refreshBody() {}

    // Applies the state to the widgets and schedules the toolbar.
    void refresh() override;
    void scheduleToolbar();
    CardListModel &listModel() { return m_model; }
    const CardListModel &listModel() const { return m_model; }
    // The page's rows the list shows, in its order.
    template <typename Row>
    QList<Row> shownRows(const QList<Row> &rows) const
    {
        return m_model.visibleOf(rows);
    }
    const Setup &setup() const { return m_setup; }
    bool isNarrow() const { return width() < kNarrowWidth; }
    StandardSectionActions standardActions() const;
    // The toolbar's menu of a list: the print of `documentTitle` (the page adds its table or its
    // lines) and the density; the page adds its actions.
    MobileSectionMenu listMenu(const QString &documentTitle) const;
    // "Aggiorna": reads the list again.
    MobileSectionMenuAction refreshAction() const;
    // The toolbar's search button as the page's own control.
    SectionAction searchAction() const;
    // The toolbar's "Filtri" shows and hides the page's filters.
    void offerFilters(UnifiedSectionActions::Options &options);
    // A list's toolbar after the page's own entries of `menu`: "Aggiorna" ends the menu, then come
    // the search, the home button and the menu.
    void endToolbar(QList<SectionAction> &actions, MobileSectionMenu menu) const;
    // Pushes `page` over this one and reads the list again once it has gone (whatever it changed).
    QCoro::Task<> pushThenReload(QWidget *page);
    // Opens an editor at once (a dialog answering whether it saved) and reads the list again when it saved.
    QCoro::Task<> editThenReload(std::function<QCoro::Task<bool>()> opener);
    // Removes the selected rows: hands their ids to the backend's call; answers what a snack bar says then.
    using RemoveCall = std::function<QCoro::Task<QString>(QStringList ids)>;
    // Asks `question` and, once confirmed, runs `call` on the selected rows, empties the selection
    // and reads the list again before saying what `call` answered; a failure is said after
    // `failurePrefix` (a literal). One removal at a time.
    QCoro::Task<> removeSelected(ConfirmQuestion question, RemoveCall call, QString failurePrefix);
    // removeSelected behind "Cancella selezionati": asks "Confermi la cancellazione di <n>" followed by
    // `rowsAndNote` (what is deleted, and what stays) in the dialog named `objectName`; a failure is
    // said after "Impossibile cancellare: ".
    QCoro::Task<> deleteSelectedRows(QString objectName, QString rowsAndNote, RemoveCall call);
    bool isRemoving() const { return m_removing; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBody(QWidget *parent) override;
    void updateToolbar();
    void placeActionButton();

    Setup m_setup;
    bool m_searchOpen = false;
    QString m_searchText;
    int m_rowsPerItem = 2;
    bool m_filtersShown = false;
    bool m_toolbarPending = false;
    bool m_removing = false;
    CardListModel m_model;

    QPointer<QWidget> m_body;
    QPointer<QWidget> m_content;
    QPointer<UnifiedSectionActions> m_toolbar;
    QPointer<QLineEdit> m_searchField;
    QPointer<QWidget> m_filters;
    QPointer<CardListView> m_list;
    QPointer<FloatingActionButton> m_actionButton;
};
