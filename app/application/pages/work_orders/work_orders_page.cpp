#include "pages/work_orders/work_orders_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/work_orders/work_order_detail_page.h"
#include "pages/work_orders/work_order_dialog.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/svg_icon.h"

#include <QPointer>
#include <QTimer>

ListPage::Setup WorkOrdersPage::setupFor(BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Commesse");
    setup.capability = QStringLiteral("can_view_work_orders");
    setup.searchPlaceholder = QStringLiteral("Cerca commessa o cliente");
    setup.emptyText = QStringLiteral("Nessuna commessa presente.");
    setup.searchEmptyText = QStringLiteral("Nessun risultato.");
    setup.actionIcon = QStringLiteral("clipboard_plus");
    setup.actionLabel = QStringLiteral("Nuova commessa");
    setup.actionShortLabel = QStringLiteral("Nuova");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("workOrdersBody");
    names.search = QStringLiteral("workOrderSearch");
    names.progress = QStringLiteral("workOrdersProgress");
    names.error = QStringLiteral("workOrdersError");
    names.errorText = QStringLiteral("workOrdersErrorText");
    names.retry = QStringLiteral("workOrdersRetry");
    names.actionButton = QStringLiteral("newWorkOrderButton");
    names.list.list = QStringLiteral("workOrderList");
    names.list.empty = QStringLiteral("workOrdersEmpty");
    names.list.card.card = QStringLiteral("workOrderCard");
    names.list.card.check = QStringLiteral("workOrderSelect");
    names.list.card.title = QStringLiteral("workOrderTitle");
    names.list.card.trailing = QStringLiteral("workOrderChevron");
    names.list.card.details = {QStringLiteral("workOrderCustomer"), QStringLiteral("workOrderQuote")};
    return setup;
}

WorkOrdersPage::WorkOrdersPage(const SessionContext &context, bool openNewOnStart, QWidget *parent,
                               BackendClient *client)
    : ModelListPage(context, setupFor(client), &searchKey, parent)
    , m_openNewOnStart(openNewOnStart)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<WorkOrderService>(*m_client))
{
    setObjectName(QStringLiteral("WorkOrdersPage"));
    m_scope.keep(m_service);
    const std::optional<User> user = context.user();
    m_openDialog = [userId = user ? user->id : QString()](Company company, QWidget *parent) {
        return WorkOrderDialog::open(std::move(company), userId, parent);
    };
    start();
}

QPushButton *WorkOrdersPage::newButton() const
{
    return actionButton();
}

QString WorkOrdersPage::searchKey(const WorkOrder &row)
{
    return CardListModel::searchKey({row.code().value_or(QString()), row.title().value_or(QString()),
                                     row.quoteReference().value_or(QString()), row.customerName()});
}

QList<WorkOrder> WorkOrdersPage::filteredRows(const QList<WorkOrder> &rows, const QString &search)
{
    return rowsFound(rows, search, &searchKey);
}

QString WorkOrdersPage::titleOf(const WorkOrder &row)
{
    QStringList parts;
    for (const std::optional<QString> &part : {row.code(), row.title()})
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    return parts.join(QStringLiteral(" • "));
}

QString WorkOrdersPage::quoteLine(const WorkOrder &row)
{
    const QString reference = row.quoteReference().value_or(QString()).trimmed();
    if (reference.isEmpty())
        return translateUiLiteral(QStringLiteral("Preventivo da inserire"));
    return translateUiPrefix(QStringLiteral("Preventivo: "), reference);
}

QCoro::Task<ListPage::Apply> WorkOrdersPage::read(std::optional<MemberPermission>)
{
    const QString companyId = company().id();
    auto reading = m_service->getWorkOrders(companyId);
    QList<WorkOrder> rows = co_await std::move(reading);
    co_return rowsApplied(std::move(rows));
}

void WorkOrdersPage::landed()
{
    if (m_openNewOnStart && !m_openedOnStart) {
        m_openedOnStart = true;
        // After the next frame, so the list is on screen under the dialog; a page already taken off
        // its navigator opens nothing.
        QTimer::singleShot(0, this, [this] {
            if (!Navigator::hasLeft(this))
                openNew();
        });
    }
}

QCoro::Task<> WorkOrdersPage::openNew()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    DialogOpener opener = m_openDialog;
    auto asking = opener(company(), this);
    const std::optional<WorkOrder> created = co_await std::move(asking);
    if (!self || !created)
        co_return;
    const QString id = created->id();
    if (id.isEmpty())
        co_return;
    auto opening = openWorkOrder(id);
    co_await std::move(opening);
}

QCoro::Task<> WorkOrdersPage::openWorkOrder(QString id)
{
    auto opening = pushThenReload(new WorkOrderDetailPage(company(), id, nullptr, m_client));
    co_await std::move(opening);
}

void WorkOrdersPage::activate(int row)
{
    if (row < rows().size())
        openWorkOrder(rows().at(row).id());
}

QCoro::Task<> WorkOrdersPage::deleteSelected()
{
    if (!canEdit())
        co_return;
    const std::shared_ptr<WorkOrderService> service = m_service;
    const QString companyId = company().id();
    auto removing = deleteSelectedRows(
        QStringLiteral("deleteWorkOrdersDialog"),
        QStringLiteral(" commesse selezionati?\n\nIl cliente collegato non verrà cancellato."),
        [service, companyId](QStringList ids) -> QCoro::Task<QString> {
            auto deleting = service->deleteWorkOrders(companyId, std::move(ids));
            const int deleted = co_await std::move(deleting);
            co_return QString::number(deleted) + QStringLiteral(" commesse cancellati.");
        });
    co_await std::move(removing);
}

void WorkOrdersPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    StandardSectionActions standard = standardActions();
    if (canEdit())
        offerDeleteSelected(standard);
    actions.append(standard);
}

ListCard::Content WorkOrdersPage::describe(int row)
{
    const WorkOrder &workOrder = rows().at(row);
    ListCard::Content content;
    content.title = titleOf(workOrder);
    const QString customer = workOrder.customerName();
    const bool namedCustomer = workOrder.hasCustomer() && customer != QLatin1String("Cliente");
    content.details = {{namedCustomer ? customer : translateUiLiteral(customer), QString()},
                       {quoteLine(workOrder), QString()}};
    const QColor ink = palette().color(QPalette::PlaceholderText);
    content.trailing = [ink](QWidget *parent) -> QWidget * {
        return iconLabel(QStringLiteral("chevron_right"), ink, 20, parent);
    };
    // The same chevron on every card: kept while the list is searched.
    content.trailingKey = ink.name(QColor::HexArgb);
    return content;
}
