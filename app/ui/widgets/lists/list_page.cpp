/*
 * Assembles the frame of a list section and keeps its widgets in step with the page's state.
 * Changes to the density, the filters or the open search are stored in fields, and refresh() then
 * applies them all; typed text takes a shorter path straight to the model and the list. Toolbar
 * changes are put off to the event loop by scheduleToolbar(). The actions that end in a reload are
 * coroutines, which must check that the page still exists after a wait before they touch it again.
 */
#include "widgets/lists/list_page.h"

#include "l10n/translate_ui_literal.h"
#include "screen/navigator.h"
#include "utils/app_exception.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace {

void nameListPartIfGiven(QObject *object, const QString &name)
{
    if (object && !name.isEmpty())
        object->setObjectName(name);
}

} // namespace

namespace {

// Copies what the base class needs and leaves the setup whole, because the constructor moves that
// same setup into m_setup afterwards.
LoadingPage::Setup loadingSetupOf(const ListPage::Setup &setup)
{
    LoadingPage::Setup loading;
    loading.capability = setup.capability;
    loading.statusCheck = setup.statusCheck;
    loading.gateTitle = setup.title;
    loading.failurePrefix = setup.failurePrefix;
    loading.failureWithKind = setup.failureWithKind;
    loading.readRights = setup.readRights;
    // Filled by position, so the order here has to follow the base's fields.
    loading.names = {setup.names.progress, setup.names.error, setup.names.errorText, setup.names.retry};
    return loading;
}

} // namespace

// Reads the density and the filter state from m_setup, since the parameter has been moved from by
// then; this needs m_setup declared before those fields. The clamp keeps the density within the
// ListDensity values: 0 becomes 1 and 5 becomes 3.
ListPage::ListPage(const SessionContext &context, Setup setup, QWidget *parent)
    : LoadingPage(context, loadingSetupOf(setup), parent)
    , m_setup(std::move(setup))
    , m_rowsPerItem(std::clamp(m_setup.rowsPerItem, 1, 3))
    , m_filtersShown(m_setup.filtersShownAtStart)
{
    // A change of selection rebuilds the toolbar alone, without a full refresh().
    connect(&m_model, &CardListModel::selectionChanged, this, &ListPage::scheduleToolbar);
}

ListPage::~ListPage()
{
    // The list reads the model, which goes before the widget's children do.
    delete gate();
    // If deleting the gate took the body with it, this QPointer is already null and the delete
    // does nothing.
    delete m_body.data();
}

// The list is given either describe() or rowWidget(), by Setup::freeRows, so a page overrides the
// one its setup selects and can leave the other at this default.
ListCard::Content ListPage::describe(int)
{
    return {};
}

QWidget *ListPage::rowWidget(int, QWidget *)
{
    return nullptr;
}

void ListPage::activate(int) {}

QWidget *ListPage::buildFilters(QWidget *)
{
    return nullptr;
}

QWidget *ListPage::buildMain(CardListView *list, QWidget *)
{
    return list;
}

// Looks at the model's query rather than the field's text, so setSearchText() has to pass the
// query on before it asks for this.
QString ListPage::emptyText() const
{
    if (!m_model.query().isEmpty() && !m_setup.searchEmptyText.isEmpty())
        return m_setup.searchEmptyText;
    return m_setup.emptyText;
}

void ListPage::toggleSearch()
{
    if (m_setup.searchPlaceholder.isEmpty())
        return;
    m_searchOpen = !m_searchOpen;
    if (!m_searchOpen)
        setSearchText(QString());
    // Comes before the focus, as it is refresh() that makes the search field visible.
    refresh();
    if (m_searchOpen && m_searchField)
        m_searchField->setFocus();
}

// Serves both typing and calls from code. A call with "ab" stores it and writes it to the field,
// whose textChanged calls back in here with "ab"; the comparison at the top ends that loop, so
// m_searchText must be set before the field.
void ListPage::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // A keystroke touches only the list: the toolbar does not depend on the typed text.
    m_model.setQuery(text);
    if (m_list)
        m_list->setEmptyText(emptyText());
    // Text that was typed is already in the field; setting it again would move the cursor to the
    // end.
    if (m_searchField && m_searchField->text() != text)
        m_searchField->setText(text);
}

void ListPage::setRowsPerItem(int rows)
{
    m_rowsPerItem = std::clamp(rows, 1, 3);
    refresh();
}

void ListPage::toggleFilters()
{
    m_filtersShown = !m_filtersShown;
    refresh();
}

// The const_cast is there because the callbacks change the page later, while building them does
// not. Each checks self first. Without a search placeholder onSearch stays unset.
StandardSectionActions ListPage::standardActions() const
{
    const auto self = m_scope.self(const_cast<ListPage *>(this));
    StandardSectionActions standard;
    standard.searchOpen = m_searchOpen;
    if (!m_setup.searchPlaceholder.isEmpty())
        standard.onSearch = [self] {
            if (self)
                self->toggleSearch();
        };
    // A coroutine lambda reads its captures from the lambda object, not from its own frame, so
    // self is used only before the wait here.
    standard.onRefresh = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    };
    standard.viewRows = m_rowsPerItem;
    standard.onViewChanged = [self](int rows) {
        if (self)
            self->setRowsPerItem(rows);
    };
    return standard;
}

MobileSectionMenu ListPage::listMenu(const QString &documentTitle) const
{
    const auto self = m_scope.self(const_cast<ListPage *>(this));
    MobileSectionMenu menu;
    menu.companyName = company().name();
    menu.companyId = company().id();
    menu.documentTitle = documentTitle;
    menu.showPrint = true;
    menu.showLanguage = false;
    // The home button is a toolbar entry of its own, added by endToolbar().
    menu.showHome = false;
    menu.viewRows = m_rowsPerItem;
    menu.onViewChanged = [self](int rows) {
        if (self)
            self->setRowsPerItem(rows);
    };
    return menu;
}

MobileSectionMenuAction ListPage::refreshAction() const
{
    const auto self = m_scope.self(const_cast<ListPage *>(this));
    return {QStringLiteral("Aggiorna"), SectionIcon::Refresh, {}, [self]() -> QCoro::Task<> {
                if (self)
                    co_await self->load();
            }};
}

// Icon and label are chosen from the state at this call. They change after a click because
// toggleSearch() ends in refresh(), which has the toolbar built again.
SectionAction ListPage::searchAction() const
{
    const auto self = m_scope.self(const_cast<ListPage *>(this));
    return SectionAction::iconButton(m_searchOpen ? SectionIcon::Close : SectionIcon::Search,
                                     m_searchOpen ? QStringLiteral("Chiudi ricerca") : QStringLiteral("Cerca"), [self] {
                                         if (self)
                                             self->toggleSearch();
                                     });
}

void ListPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    actions.append(standardActions());
}

void ListPage::offerFilters(UnifiedSectionActions::Options &options)
{
    const auto self = m_scope.self(this);
    options.onToggleFilters = [self] {
        if (self)
            self->toggleFilters();
    };
}

void ListPage::endToolbar(QList<SectionAction> &actions, MobileSectionMenu menu) const
{
    menu.actions.append(refreshAction());
    actions.append(searchAction());
    actions.append(SectionAction::homeButton());
    actions.append(std::move(menu));
}

// Takes over the page in every case: without a navigator it deletes it, and a null page ends here
// too, with no reload.
QCoro::Task<> ListPage::pushThenReload(QWidget *page)
{
    const auto self = m_scope.self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !page) {
        delete page;
        co_return;
    }
    auto showing = navigator->push(page);
    co_await std::move(showing);
    // This page may have been closed while the other one was showing.
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

// The opener is held by value in the coroutine's frame, so whatever it captured lives until the
// editor has answered. An editor left without saving causes no reload.
QCoro::Task<> ListPage::editThenReload(std::function<QCoro::Task<bool>()> opener)
{
    const auto self = m_scope.self(this);
    auto editing = opener();
    const bool saved = co_await std::move(editing);
    if (!self || !saved)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> ListPage::removeSelected(ConfirmQuestion question, RemoveCall call, QString failurePrefix)
{
    // A copy taken before the question, so the call gets the rows that were selected when the user
    // was asked, even if the selection changes meanwhile.
    const QStringList ids(selection().cbegin(), selection().cend());
    if (ids.isEmpty() || m_removing)
        co_return;
    const auto self = m_scope.self(this);
    auto asking = askToConfirm(window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    // Set only once confirmed, so a cancelled question leaves nothing to reset.
    m_removing = true;
    try {
        auto removing = call(ids);
        const QString said = co_await std::move(removing);
        if (!self)
            co_return;
        // Reached only when the call succeeded: if it throws, the selection stays and the user can
        // try again with the same rows.
        listModel().clearSelection();
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        showSnackBar(said);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(failurePrefix, failureText(error));
    }
    // Success and failure both come through here to lower the flag. The early returns inside the
    // try skip it, but they happen only when the page, and the flag with it, is gone.
    if (self) {
        m_removing = false;
        refresh();
    }
}

// Nothing is put between the count and rowsAndNote, so with 3 rows selected the text reads
// "Confermi la cancellazione di 3" directly followed by it, and rowsAndNote must bring its own
// leading space. With no selection, removeSelected() returns before asking.
QCoro::Task<> ListPage::deleteSelectedRows(QString objectName, QString rowsAndNote, RemoveCall call)
{
    ConfirmQuestion question;
    question.objectName = std::move(objectName);
    question.title = QStringLiteral("Cancella selezionati");
    question.text = QStringLiteral("Confermi la cancellazione di ") + QString::number(selection().size()) + rowsAndNote;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Cancella");
    question.actionIcon = sectionIcon(SectionIcon::DeleteOutlined, palette().color(QPalette::ButtonText));
    auto removing = removeSelected(std::move(question), std::move(call), QStringLiteral("Impossibile cancellare: "));
    co_await std::move(removing);
}

QWidget *ListPage::buildBody(QWidget *parent)
{
    const Names &names = m_setup.names;
    auto *body = new QWidget(parent);
    nameListPartIfGiven(body, names.body);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_body = body;

    // An embedded page makes no toolbar, so m_toolbar stays null and updateToolbar() has nothing
    // to fill.
    if (!m_setup.embedded) {
        auto *title = new Text(m_setup.title, textStyleOf(20, QFont::Bold));
        if (m_setup.titleSuffix)
            title->setText(m_setup.title + QStringLiteral(" • "), *m_setup.titleSuffix);
        nameListPartIfGiven(title, names.title);
        m_toolbar = new UnifiedSectionActions();
        outer->addWidget(sectionTopBar(title, m_toolbar, body));
        updateToolbar(); // at once here: no click of the toolbar's own is under way
    }

    auto *content = new QWidget(body);
    m_content = content;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);

    if (!m_setup.searchPlaceholder.isEmpty()) {
        const QColor ink = palette().color(QPalette::ButtonText);
        m_searchField = new QLineEdit(content);
        nameListPartIfGiven(m_searchField, names.search);
        m_searchField->setPlaceholderText(translateUiLiteral(m_setup.searchPlaceholder));
        m_searchField->setAccessibleName(m_searchField->placeholderText());
        m_searchField->addAction(sectionIcon(SectionIcon::Search, ink), QLineEdit::LeadingPosition);
        // Shown only while there is text to clear.
        QAction *clear = m_searchField->addAction(sectionIcon(SectionIcon::Close, ink), QLineEdit::TrailingPosition);
        clear->setObjectName(QStringLiteral("clearSearch"));
        clear->setToolTip(translateUiLiteral(QStringLiteral("Cancella")));
        // The text so far is put back before textChanged is connected, so the first state of the
        // clear button has to be set by hand.
        clear->setVisible(!m_searchText.isEmpty());
        m_searchField->setText(m_searchText);
        connect(clear, &QAction::triggered, m_searchField.data(), &QLineEdit::clear);
        connect(m_searchField.data(), &QLineEdit::textChanged, this, [this, clear](const QString &text) {
            clear->setVisible(!text.isEmpty());
            setSearchText(text);
        });
        column->addWidget(m_searchField);
    }

    m_filters = buildFilters(content);
    if (m_filters)
        column->addWidget(m_filters);

    // The list gets its callbacks before buildMain() sees it, so a page's override receives one
    // that is ready to be placed.
    m_list = new CardListView(&m_model, names.list);
    if (m_setup.freeRows)
        m_list->setRowWidget([this](int row, QWidget *parent) { return rowWidget(row, parent); });
    else
        m_list->setDescribe([this](int row) { return describe(row); });
    m_list->setOnActivate([this](int row) {
        // A row outside the model, such as the -1 of a card not bound yet, never reaches
        // activate().
        if (row >= 0 && row < m_model.rowCount())
            activate(row);
    });
    column->addWidget(buildStates(buildMain(m_list, content), content), 1);
    outer->addWidget(content, 1);

    if (!m_setup.actionIcon.isEmpty()) {
        // A child of the body in no layout, so that it can float over the content. This is why the
        // body's events are watched below: placeActionButton() has to run again whenever the body
        // is resized or shown.
        m_actionButton = new FloatingActionButton(m_setup.actionIcon, m_setup.actionLabel, body);
        nameListPartIfGiven(m_actionButton, names.actionButton);
        connect(m_actionButton.data(), &QPushButton::clicked, this, [this] { pressActionButton(); });
    }
    body->installEventFilter(this);
    refresh();
    return body;
}

bool ListPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeActionButton();
    return QWidget::eventFilter(watched, event);
}

// Margins and card shape depend on the width. At 650 the cards are narrow (under 700) while the
// margin is still 24 (600 or more).
void ListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

// The label goes by the window's width, not the page's: at 389 the short one, at 390 the full one.
// It is set before place(), which also hides the button after a failure; during a reload the
// earlier failure no longer counts.
void ListPage::placeActionButton()
{
    if (!m_actionButton)
        return;
    if (!m_setup.actionShortLabel.isEmpty())
        m_actionButton->setText(translateUiLiteral(window()->width() < kShortLabelWidth ? m_setup.actionShortLabel
                                                                                        : m_setup.actionLabel));
    // For members who may use it (the page says), not in place of a failure.
    m_actionButton->place(!(error() && !isLoading()) && showsActionButton());
}

void ListPage::scheduleToolbar()
{
    // The toolbar rebuilds its buttons: never while one of them is still handling its click.
    if (m_toolbarPending)
        return;
    // Several changes within one event lead to a single rebuild. The timer is bound to the page,
    // so it does not fire once the page is gone.
    m_toolbarPending = true;
    QTimer::singleShot(0, this, [this] { updateToolbar(); });
}

void ListPage::updateToolbar()
{
    // Cleared first, even without a toolbar, so that a change made while fillToolbar() runs can
    // schedule another rebuild.
    m_toolbarPending = false;
    if (!m_toolbar)
        return;
    QList<SectionAction> actions;
    UnifiedSectionActions::Options options;
    fillToolbar(actions, options);
    m_toolbar->setActions(actions, options);
}

void ListPage::refresh()
{
    scheduleToolbar();
    // Until buildBody() has made the list there is nothing to lay out, but the toolbar has been
    // scheduled all the same.
    if (!m_body || !m_list)
        return;
    // A page 500 wide with an action button gets 14 on three sides and 88 below; an embedded one
    // gets 12 at the top. The 88 is kept even while the button is hidden.
    const int margin = width() < kSmallMarginWidth ? 14 : 24;
    if (m_setup.mainShowsStates) // a page of its own: edge to edge
        m_content->layout()->setContentsMargins(0, 0, 0, 0);
    else
        m_content->layout()->setContentsMargins(margin, m_setup.embedded ? 12 : margin, margin,
                                                m_actionButton ? 88 : margin); // room for the floating button
    if (m_searchField)
        m_searchField->setVisible(m_searchOpen);
    // An error left from before does not count while a new load runs, so the filters go away only
    // once a load has ended in failure.
    const bool failed = !isLoading() && error().has_value();
    if (m_filters)
        m_filters->setVisible(!failed && (m_setup.embedded || m_filtersShown));
    // The main widget stays in front whatever the load's state, as it shows loading and failure
    // itself.
    if (m_setup.mainShowsStates)
        states()->setCurrentWidget(mainWidget());
    else
        showStates();
    m_list->setEmptyText(emptyText());
    m_list->setNarrow(isNarrow());
    // The cast relies on m_rowsPerItem having been clamped to 1 to 3 wherever it is set.
    m_list->setDensity(ListDensity(m_rowsPerItem));
    m_list->setSelectable(selectable());
    refreshBody();
    placeActionButton();
}
