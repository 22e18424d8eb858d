/*
 * Asks for a customer, code, description and notes and inserts one work order from them. The
 * constructor builds the form and starts reading the customers; saving has to wait for that read.
 * save() checks the fields, inserts the row, keeps it in m_created and only then accepts the
 * dialog, because outcome() dereferences m_created.
 */
#include "pages/work_orders/work_order_dialog.h"

#include "backend_client/backend_client.h"
#include "pages/customers/customer_field.h"
#include "pages/dialog_parts.h"
#include "pages/page_values.h"
#include "widgets/controls/labelled_field.h"
#include "widgets/customers/customer_search_field.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int kWorkOrderContentWidth = 650;

} // namespace

WorkOrderDialog::WorkOrderDialog(Company company, QString userId, QWidget *parent, BackendClient *client)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_userId(std::move(userId))
    , m_client(client ? client : &BackendClient::instance())
    , m_customerService(std::make_shared<CustomerService>(*m_client))
    , m_service(std::make_shared<WorkOrderService>(*m_client))
{
    m_scope.keep(m_customerService);
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("workOrderDialog"));
    // 650 + 48 makes the dialog 698 wide at first; the compact rule below uses the same content
    // width.
    resize(kWorkOrderContentWidth + 48, 560);
    addHeading(QStringLiteral("Nuova commessa"), QStringLiteral("workOrderDialogTitle"));

    // Comes before any refresh(), which reads the m_stack taken from this result.
    const CustomerForm parts =
        buildCustomerForm(this, QStringLiteral("workOrder"), 14, [this] { loadCustomers(); }, [this] { refresh(); });
    m_stack = parts.stack;
    QWidget *form = parts.form;
    QVBoxLayout *column = parts.column;
    m_code = new QLineEdit(form);
    m_code->setObjectName(QStringLiteral("workOrderCode"));
    m_title = new QLineEdit(form);
    m_title->setObjectName(QStringLiteral("workOrderTitle"));
    m_fieldsRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_fieldsRow->setSpacing(12);
    // Stretch 1 against 2 gives the description twice the share of the code's width.
    m_fieldsRow->addWidget(labelledField(QStringLiteral("Codice commessa"), m_code, form), 1);
    m_fieldsRow->addWidget(labelledField(QStringLiteral("Descrizione *"), m_title, form), 2);
    column->addLayout(m_fieldsRow);
    m_notes = dialog_parts::linesField(QStringLiteral("workOrderNotes"), form);
    m_notes->setTabChangesFocus(true); // a form field: Tab goes on to the buttons
    column->addWidget(labelledField(QStringLiteral("Note"), m_notes, form));
    placeCustomerForm(parts, this->column());

    addButtons(QStringLiteral("Crea commessa"), {}, [this] { save(); });
    // layoutChanged() uses m_fieldsRow without a null check, so the row is built before the rule
    // is set.
    setCompactRule({720, kWorkOrderContentWidth, 66, m_stack});

    refresh();
    loadCustomers(); // catches its own failures
}

WorkOrderDialog::~WorkOrderDialog() = default;

QCoro::Task<std::optional<WorkOrder>> WorkOrderDialog::open(Company company, QString userId, QWidget *parent)
{
    return FormDialog::open(new WorkOrderDialog(std::move(company), std::move(userId), windowOf(parent)), parent);
}

QCoro::Task<> WorkOrderDialog::loadCustomers()
{
    auto loading = m_customer->load(m_customerService, m_company.id());
    co_await std::move(loading);
}

QCoro::Task<> WorkOrderDialog::save()
{
    if (isSaving() || m_customer->isLoading())
        co_return;
    // Text of blanks only counts as none, so a description of "  " is refused like an empty one.
    const std::optional<QString> title = page_values::trimmedOrNone(m_title->text());
    if (!customerId() || !title) {
        showMessage(QStringLiteral("Seleziona il cliente e inserisci la descrizione."));
        co_return;
    }
    // The draft names the member who creates the row, so nothing is inserted without an id.
    if (m_userId.isEmpty())
        co_return;

    // Filled by position: code and notes have the same type, so swapping them would still compile.
    WorkOrderDraft draft{m_company.id(),
                         *customerId(),
                         page_values::trimmedOrNone(m_code->text()),
                         *title,
                         page_values::trimmedOrNone(m_notes->toPlainText()),
                         m_userId};
    const std::shared_ptr<WorkOrderService> service = m_service;
    // The lambda owns copies of the service and draft, so it does not depend on the dialog's
    // fields when it runs.
    auto saving = runSave<WorkOrder>([service, draft] { return service->insertWorkOrder(draft); },
                                     QStringLiteral("Errore: "));
    std::optional<WorkOrder> row = co_await std::move(saving);
    // Without a row the dialog is not accepted, and what was typed stays for another try.
    if (!row)
        co_return;
    m_created = std::move(row);
    accept();
}

void WorkOrderDialog::layoutChanged(bool compact)
{
    m_fieldsRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void WorkOrderDialog::refresh()
{
    // Saving is enabled only once the customers have been read, since a work order needs one.
    const bool customersRead = showCustomersState(m_stack);
    setFieldEnabled(saveButton(), customersRead);
}
