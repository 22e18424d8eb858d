/*
 * Shows a spinner, a load error or the tiles, as the documents page tells it through setState, and
 * turns a press on a tile into a page on the navigator. The constructor builds all three views
 * once into one stack, so setState only switches the index and hands over the message. Rights
 * arrive the same way: they decide the toolbar's menu and travel in the SessionContext given to
 * the pages opened from here. Retrying and importing go back to the documents page through the
 * Requests callbacks.
 */
#include "pages/documents/documents_hub_page.h"

#include "pages/documents/customer_documents_library_page.h"
#include "pages/documents/manual_library_page.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/documents/library_section_card.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QScrollArea>
#include <QStackedLayout>

namespace {

constexpr int kTileGap = 20;

// Takes charge of the page: the navigator gets it or, with no navigator around place, it is
// deleted here, since it has no parent that would free it.
void pushPage(QWidget *place, QWidget *page)
{
    Navigator *navigator = Navigator::of(place);
    if (!navigator) {
        delete page;
        return;
    }
    // The task is a by-value parameter, so it lives in the coroutine's own frame until the pushed
    // page delivers its result. A capture would sit in the temporary lambda and be gone after the
    // first wait. The result itself is dropped.
    [](QCoro::Task<QVariant> showing) -> QCoro::Task<> { co_await std::move(showing); }(navigator->push(page));
}

} // namespace

DocumentsHubPage::DocumentsHubPage(Company company, Requests requests, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_requests(std::move(requests))
{
    setObjectName(QStringLiteral("DocumentsHubPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_toolbar = new UnifiedSectionActions();
    outer->addWidget(sectionTopBar(new Text(QStringLiteral("Documenti"), textStyleOf(20, QFont::Bold)), m_toolbar, this));

    auto *holder = new QWidget(this);
    m_stack = new QStackedLayout(holder);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    m_progress = new QWidget(holder);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *spinner = new BusySpinner(32, theme.primary, m_progress);
    spinner->setObjectName(QStringLiteral("documentsHubProgress"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // The order of the addWidget calls fixes the indexes that setState and isLoadingShown use: 0
    // spinner, 1 error, 2 tiles.
    m_stack->addWidget(m_progress);
    m_errorView = new LoadErrorView(
        [this] {
            if (m_requests.retry)
                m_requests.retry();
        },
        holder);
    m_stack->addWidget(m_errorView);

    auto *scroll = new QScrollArea(holder);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_tiles = new QWidget;
    m_tiles->setObjectName(QStringLiteral("documentsHubTiles"));
    auto *grid = new QGridLayout(m_tiles);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(kTileGap);
    const auto self = m_scope.self(this);
    const QList<LibrarySectionCard *> cards{
        new LibrarySectionCard(QStringLiteral("people"), QStringLiteral("Clienti"),
                               QStringLiteral("Documenti organizzati per cliente, impianto e intervento."),
                               QStringLiteral("Apri documenti clienti"),
                               [self] {
                                   if (self)
                                       self->openCustomers();
                               },
                               m_tiles),
        new LibrarySectionCard(QStringLiteral("folder_open"), QStringLiteral("Senza cliente"),
                               QStringLiteral("Documenti caricati senza associazione a un cliente."),
                               QStringLiteral("Apri documenti senza cliente"),
                               [self] {
                                   if (self)
                                       self->openUnassigned();
                               },
                               m_tiles),
        new LibrarySectionCard(QStringLiteral("book"), QStringLiteral("Manualistica"),
                               QStringLiteral("Manuali utente, tecnici, installatore e schede tecniche organizzati "
                                              "per marca e modello."),
                               QStringLiteral("Apri manualistica"),
                               [self] {
                                   if (self)
                                       self->openManuals();
                               },
                               m_tiles),
    };
    // Two columns, filled row by row: card 0 lands at (0, 0), card 1 at (0, 1), card 2 at (1, 0).
    for (int i = 0; i < cards.size(); ++i)
        grid->addWidget(cards.at(i), i / 2, i % 2);
    // Row 2 holds no card and takes the spare height, which keeps the tiles at the top. A fifth
    // card would land in it (4 / 2 = 2), so the stretch has to move down if the list grows that
    // far.
    grid->setRowStretch(2, 1);
    scroll->setWidget(m_tiles);
    m_stack->addWidget(scroll);
    outer->addWidget(holder, 1);

    // Runs last because it needs the stack's views and the toolbar. It selects the spinner and, as
    // m_toolbarEditor is still empty, builds the first toolbar.
    setState(std::nullopt, true, std::nullopt);
}

void DocumentsHubPage::setState(std::optional<MemberPermission> permission, bool loading,
                                std::optional<QString> error)
{
    m_permission = std::move(permission);
    m_loading = loading;
    m_error = std::move(error);
    // Loading wins over an error, so the spinner shows even while an older error is still passed
    // in.
    if (m_loading)
        m_stack->setCurrentIndex(0);
    else if (m_error) {
        m_errorView->setMessage(*m_error);
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(2);
    }
    updateToolbar();
}

void DocumentsHubPage::updateToolbar()
{
    // Rebuilt only when the rights change: the menu may be running one of its entries now.
    const bool editor = m_permission && m_permission->canEditDocuments();
    // An empty optional differs from false as well, so the first call goes on and adds the home
    // button even without the edit right.
    if (m_toolbarEditor == editor)
        return;
    m_toolbarEditor = editor;
    QList<SectionAction> actions;
    if (editor) {
        const auto self = m_scope.self(this);
        actions.append(SectionAction::popupMenu(
            SectionIcon::MoreVert, QStringLiteral("Azioni"),
            [](const QWidget *) {
                return QList<SectionMenuItem>{SectionMenuItem::item(
                    QStringLiteral("import"), QStringLiteral("Importa documentazioni"), SectionIcon::Upload)};
            },
            [self](QString value) {
                if (self && value == QLatin1String("import") && self->m_requests.importDocuments)
                    self->m_requests.importDocuments();
            }));
    }
    actions.append(SectionAction::homeButton());
    m_toolbar->setActions(actions);
}

QList<LibrarySectionCard *> DocumentsHubPage::tiles() const
{
    return m_tiles->findChildren<LibrarySectionCard *>();
}

bool DocumentsHubPage::isLoadingShown() const
{
    return m_stack->currentIndex() == 0;
}

void DocumentsHubPage::openCustomers()
{
    pushPage(this, new CustomerDocumentsLibraryPage(SessionContext(m_company, m_permission)));
}

void DocumentsHubPage::openUnassigned()
{
    // Without the callback the tile does nothing.
    if (m_requests.unassignedPage)
        pushPage(this, m_requests.unassignedPage(SessionContext(m_company, m_permission)));
}

void DocumentsHubPage::openManuals()
{
    pushPage(this, new ManualLibraryPage(SessionContext(m_company, m_permission)));
}
