/*
 * Lists a company's customers with their document counts as searchable cards, and opens the
 * documents of the chosen one. The constructor hands texts, object names and the rights reader to
 * ListPage, then starts the page. read() fetches the summaries and returns a function that stores
 * them in m_summaries and fills the list model in the same order. That shared order is what lets
 * describe() and activate() use a row number directly as an index into m_summaries.
 */
#include "pages/documents/customer_documents_library_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/documents/documents_page.h"
#include "pages/lists/member_rights_reader.h"
#include "screen/navigator.h"
#include "services/documents/document_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"

#include <QLabel>
#include <QPointer>

// Runs while the base class is being constructed, before m_client is set, so it works from its
// argument alone.
ListPage::Setup CustomerDocumentsLibraryPage::setupFor(BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Documenti clienti");
    setup.searchPlaceholder = QStringLiteral("Cerca cliente");
    setup.emptyText = QStringLiteral("Nessun cliente con documenti trovato.");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.search = QStringLiteral("customerLibrarySearch");
    names.progress = QStringLiteral("customerLibraryProgress");
    names.list.list = QStringLiteral("customerLibraryCards");
    names.list.empty = QStringLiteral("customerLibraryEmpty");
    names.list.card.card = QStringLiteral("customerLibraryCard");
    names.list.card.picture = QStringLiteral("customerLibraryAvatar");
    names.list.card.title = QStringLiteral("customerLibraryName");
    names.list.card.trailing = QStringLiteral("customerLibraryChevron");
    names.list.card.details = {QStringLiteral("customerLibraryCount")};
    return setup;
}

// A null client falls back to the process-wide instance. The service is built from m_client, not
// from the argument, and so relies on m_client being initialised first.
CustomerDocumentsLibraryPage::CustomerDocumentsLibraryPage(const SessionContext &context, QWidget *parent,
                                                           BackendClient *client)
    : ListPage(context, setupFor(client), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<DocumentService>(*m_client))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("CustomerDocumentsLibraryPage"));
    start();
}

// Only 1 takes the singular: 0 gives "0 documenti" and 5 gives "5 documenti". The plural literal
// carries its own leading space.
QString CustomerDocumentsLibraryPage::countLabel(int count)
{
    if (count == 1)
        return translateUiLiteral(QStringLiteral("1 documento"));
    return QString::number(count) + translateUiLiteral(QStringLiteral(" documenti"));
}

// Ids, names and sort keys are parallel lists: entry i of each belongs to summaries[i].
void CustomerDocumentsLibraryPage::setRows(CardListModel &model, const QList<CustomerDocumentSummary> &summaries)
{
    QStringList ids, names;
    ids.reserve(summaries.size());
    names.reserve(summaries.size());
    for (const CustomerDocumentSummary &summary : summaries) {
        ids.append(summary.customerId);
        names.append(summary.customerName);
    }
    // By lower-cased name; the model lower-cases both keys once.
    QStringList sortKeys = names;
    // The sort keys were copied from the names beforehand; after this move the names can no longer
    // be relied on.
    model.setRows(std::move(ids), std::move(names), std::move(sortKeys));
}

// Runs the search through a temporary model filled by the same setRows() as the page's own, so
// both follow the same matching and order.
QList<CustomerDocumentSummary> CustomerDocumentsLibraryPage::visibleCustomers(
    const QList<CustomerDocumentSummary> &summaries, const QString &search)
{
    CardListModel model;
    setRows(model, summaries);
    model.setQuery(search);
    return model.visibleOf(summaries);
}

// Unknown rights are no refusal; only rights that are present and lack document viewing produce
// the message.
std::optional<QString> CustomerDocumentsLibraryPage::refusal(const std::optional<MemberPermission> &rights) const
{
    if (rights && !rights->canViewDocuments())
        return QStringLiteral("Non hai il permesso di visualizzare i documenti.");
    return std::nullopt;
}

// The local copies of service and company id keep the request independent of the page while it is
// suspended. After the await only the returned function touches the page, so it must run while the
// page still exists.
QCoro::Task<ListPage::Apply> CustomerDocumentsLibraryPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<DocumentService> service = m_service;
    const QString companyId = company().id();
    auto reading = service->getCustomerDocumentSummaries(companyId);
    QList<CustomerDocumentSummary> summaries = co_await std::move(reading);
    co_return [this, summaries = std::move(summaries)]() mutable {
        // Stored before the model is filled, so the model's rows already have their summaries
        // behind them.
        m_summaries = std::move(summaries);
        setRows(listModel(), m_summaries);
    };
}

void CustomerDocumentsLibraryPage::openCustomer(const CustomerDocumentSummary &summary)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    DocumentsPage::Options options;
    options.customerId = summary.customerId;
    options.titleSuffix = summary.customerName;
    // The task is passed as a parameter, so the coroutine's own frame holds it until the pushed
    // page is done. The lambda captures nothing, as it is itself gone after this statement.
    [](QCoro::Task<QVariant> showing) -> QCoro::Task<> {
        co_await std::move(showing);
    }(navigator->push(new DocumentsPage(SessionContext(company(), permission()), options, nullptr, m_client)));
}

void CustomerDocumentsLibraryPage::activate(int row)
{
    // A row past the end is ignored, for example row 3 when only three summaries are held.
    if (row < m_summaries.size())
        openCustomer(m_summaries.at(row));
}

QList<QWidget *> CustomerDocumentsLibraryPage::cards() const
{
    QList<QWidget *> shown;
    if (list())
        for (ListCard *card : list()->visibleCards())
            shown.append(card);
    return shown;
}

// Indexes without a check, so the row must lie within m_summaries.
ListCard::Content CustomerDocumentsLibraryPage::describe(int row)
{
    const CustomerDocumentSummary &summary = m_summaries.at(row);
    ListCard::Content content;
    content.title = summary.customerName;
    content.picture = roundIconPixmap(QStringLiteral("person"), isNarrow() ? 17 : 20, isNarrow() ? 18 : 22, palette());
    content.details = {{countLabel(summary.documentCount), QString()}};
    const QColor ink = MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).hintText;
    // Captures the colour by value, so building the chevron later needs nothing from the page.
    content.trailing = [ink](QWidget *parent) -> QWidget * {
        return iconLabel(QStringLiteral("chevron_right"), ink, 20, parent);
    };
    return content;
}

void CustomerDocumentsLibraryPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    // The toolbar callback can outlive the page, hence the guarded handle and the test before use.
    const auto self = m_scope.self(this);
    options.onSearch = [self] {
        if (self)
            self->toggleSearch();
    };
    actions.append(SectionAction::homeButton());
}
