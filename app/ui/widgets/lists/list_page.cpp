#include "widgets/lists/list_page.h"

#include "l10n/translate_ui_literal.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/load_error_view.h"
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

void nameIfGiven(QObject *object, const QString &name)
{
    if (object && !name.isEmpty())
        object->setObjectName(name);
}

} // namespace

ListPage::ListPage(const SessionContext &context, Setup setup, QWidget *parent)
    : QWidget(parent)
    , m_setup(std::move(setup))
    , m_company(context.company().value_or(Company(QString(), QString(), QString())))
    , m_handedRights(context.permission())
    , m_rowsPerItem(std::clamp(m_setup.rowsPerItem, 1, 3))
    , m_filtersShown(m_setup.filtersShownAtStart)
{
    SectionPage::markFrame(this);
    // The root view's context stays current: the page follows its rights as they change.
    if (&context == SessionContext::current()) {
        m_session = const_cast<SessionContext *>(&context);
        connect(m_session.data(), &SessionContext::changed, this, &ListPage::onSessionChanged);
    }
    connect(&m_model, &CardListModel::selectionChanged, this, &ListPage::scheduleToolbar);
}

ListPage::~ListPage()
{
    // The list reads the model, which goes before the widget's children do.
    delete m_gate;
    delete m_body.data();
}

void ListPage::start()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_setup.capability.isEmpty()) {
        layout->addWidget(buildBody(this));
    } else {
        const auto builder = [this](QWidget *parent) { return buildBody(parent); };
        m_gate = m_setup.statusCheck ? new MemberFeatureGate(m_setup.capability, builder, m_setup.statusCheck)
                                     : new MemberFeatureGate(m_setup.capability, builder);
        m_gate->setTitleBar(m_setup.title);
        // One "Riprova" brings the page back: a read that failed while access was unknown goes again.
        connect(m_gate, &MemberFeatureGate::accessRegained, this, [this] {
            if (m_error && !m_loading)
                load();
        });
        layout->addWidget(m_gate);
    }
    load(); // at once, whatever the gate decides; catches its own failures
}

std::optional<MemberPermission> ListPage::sessionRights() const
{
    if (m_session && m_session->company() && m_session->company()->id() == m_company.id() && m_session->permission())
        return m_session->permission();
    return m_handedRights;
}

void ListPage::onSessionChanged()
{
    const std::optional<MemberPermission> rights = sessionRights();
    if (!m_permission || !rights || m_loading)
        return;
    m_permission = rights;
    refresh();
}

QCoro::Task<> ListPage::load()
{
    const QPointer<ListPage> self(this);
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    refresh();
    std::optional<MemberPermission> rights = sessionRights();
    const RightsReader readRights = m_setup.readRights;
    const Company company = m_company;
    std::optional<QString> refused;
    Apply apply;
    try {
        if (!rights && readRights) {
            auto asking = readRights(company);
            rights = co_await std::move(asking);
            if (!self || generation != m_loadGeneration)
                co_return;
        }
        refused = refusal(rights);
        if (!refused) {
            auto reading = read(rights);
            apply = co_await std::move(reading);
        }
    } catch (const std::exception &failure) {
        if (!self || generation != m_loadGeneration)
            co_return;
        m_loading = false;
        m_error = errorText(failure);
        refresh();
        if (!m_setup.failurePrefix.isEmpty())
            showSnackBar(m_setup.failurePrefix, *m_error);
        co_return;
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    if (refused) {
        m_error = std::move(refused);
        refresh();
        co_return;
    }
    m_permission = std::move(rights);
    if (apply)
        apply();
    refresh();
    landed();
}

std::optional<QString> ListPage::refusal(const std::optional<MemberPermission> &) const
{
    return std::nullopt;
}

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
    refresh();
    if (m_searchOpen && m_searchField)
        m_searchField->setFocus();
}

void ListPage::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // A keystroke touches only the list: the toolbar does not depend on the typed text.
    m_model.setQuery(text);
    if (m_list)
        m_list->setEmptyText(emptyText());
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

StandardSectionActions ListPage::standardActions() const
{
    const QPointer<ListPage> self(const_cast<ListPage *>(this));
    StandardSectionActions standard;
    standard.searchOpen = m_searchOpen;
    if (!m_setup.searchPlaceholder.isEmpty())
        standard.onSearch = [self] {
            if (self)
                self->toggleSearch();
        };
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
    const QPointer<ListPage> self(const_cast<ListPage *>(this));
    MobileSectionMenu menu;
    menu.companyName = m_company.name();
    menu.companyId = m_company.id();
    menu.documentTitle = documentTitle;
    menu.showPrint = true;
    menu.showLanguage = false;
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
    const QPointer<ListPage> self(const_cast<ListPage *>(this));
    return {QStringLiteral("Aggiorna"), SectionIcon::Refresh, {}, [self]() -> QCoro::Task<> {
                if (self)
                    co_await self->load();
            }};
}

SectionAction ListPage::searchAction() const
{
    const QPointer<ListPage> self(const_cast<ListPage *>(this));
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

QCoro::Task<> ListPage::pushThenReload(QWidget *page)
{
    const QPointer<ListPage> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !page) {
        delete page;
        co_return;
    }
    auto showing = navigator->push(page);
    co_await std::move(showing);
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

void ListPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data));
}

QWidget *ListPage::buildBody(QWidget *parent)
{
    const Names &names = m_setup.names;
    auto *body = new QWidget(parent);
    nameIfGiven(body, names.body);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_body = body;

    if (!m_setup.embedded) {
        auto *title = new Text(m_setup.title, textStyleOf(20, QFont::Bold));
        if (m_setup.titleSuffix)
            title->setText(m_setup.title + QStringLiteral(" • "), *m_setup.titleSuffix);
        nameIfGiven(title, names.title);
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
        nameIfGiven(m_searchField, names.search);
        m_searchField->setPlaceholderText(translateUiLiteral(m_setup.searchPlaceholder));
        m_searchField->setAccessibleName(m_searchField->placeholderText());
        m_searchField->addAction(sectionIcon(SectionIcon::Search, ink), QLineEdit::LeadingPosition);
        // Shown only while there is text to clear.
        QAction *clear = m_searchField->addAction(sectionIcon(SectionIcon::Close, ink), QLineEdit::TrailingPosition);
        clear->setObjectName(QStringLiteral("clearSearch"));
        clear->setToolTip(translateUiLiteral(QStringLiteral("Cancella")));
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

    m_states = new QStackedWidget(content);
    auto *progress = new QWidget(m_states);
    auto *progressLayout = new QVBoxLayout(progress);
    auto *spinner = new BusySpinner(32, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).primary, progress);
    nameIfGiven(spinner, names.progress);
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_progress = progress;
    m_states->addWidget(progress);

    m_errorView = new LoadErrorView([this] { load(); }, m_states);
    nameIfGiven(m_errorView, names.error);
    nameIfGiven(m_errorView->messageText(), names.errorText);
    nameIfGiven(m_errorView->retryButton(), names.retry);
    m_states->addWidget(m_errorView);

    m_list = new CardListView(&m_model, names.list);
    if (m_setup.freeRows)
        m_list->setRowWidget([this](int row, QWidget *parent) { return rowWidget(row, parent); });
    else
        m_list->setDescribe([this](int row) { return describe(row); });
    m_list->setOnActivate([this](int row) {
        if (row >= 0 && row < m_model.rowCount())
            activate(row);
    });
    m_main = buildMain(m_list, m_states);
    m_states->addWidget(m_main);
    column->addWidget(m_states, 1);
    outer->addWidget(content, 1);

    if (!m_setup.actionIcon.isEmpty()) {
        m_actionButton = new FloatingActionButton(m_setup.actionIcon, m_setup.actionLabel, body);
        nameIfGiven(m_actionButton, names.actionButton);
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

void ListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void ListPage::placeActionButton()
{
    if (!m_actionButton)
        return;
    if (!m_setup.actionShortLabel.isEmpty())
        m_actionButton->setText(translateUiLiteral(window()->width() < kShortLabelWidth ? m_setup.actionShortLabel
                                                                                        : m_setup.actionLabel));
    // For members who may use it (the page says), not in place of a failure.
    m_actionButton->place(!(m_error && !m_loading) && showsActionButton());
}

void ListPage::scheduleToolbar()
{
    // The toolbar rebuilds its buttons: never while one of them is still handling its click.
    if (m_toolbarPending)
        return;
    m_toolbarPending = true;
    QTimer::singleShot(0, this, [this] { updateToolbar(); });
}

void ListPage::updateToolbar()
{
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
    if (!m_body || !m_list)
        return;
    const int margin = width() < kSmallMarginWidth ? 14 : 24;
    if (m_setup.mainShowsStates) // a page of its own: edge to edge
        m_content->layout()->setContentsMargins(0, 0, 0, 0);
    else
        m_content->layout()->setContentsMargins(margin, m_setup.embedded ? 12 : margin, margin,
                                                m_actionButton ? 88 : margin); // room for the floating button
    if (m_searchField)
        m_searchField->setVisible(m_searchOpen);
    const bool failed = !m_loading && m_error.has_value();
    if (m_filters)
        m_filters->setVisible(!failed && (m_setup.embedded || m_filtersShown));
    if (m_setup.mainShowsStates) {
        m_states->setCurrentWidget(m_main);
    } else if (m_loading) {
        m_states->setCurrentWidget(m_progress);
    } else if (failed) {
        m_errorView->setMessage(*m_error);
        m_states->setCurrentWidget(m_errorView);
    } else {
        m_states->setCurrentWidget(m_main);
    }
    m_list->setEmptyText(emptyText());
    m_list->setNarrow(isNarrow());
    m_list->setDensity(ListDensity(m_rowsPerItem));
    m_list->setSelectable(selectable());
    refreshBody();
    placeActionButton();
}
