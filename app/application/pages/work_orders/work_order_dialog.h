#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "pages/customers/customer_field_holder.h"
#include "screen/form_dialog.h"
#include "services/customers/customer_service.h"
#include "services/work_orders/work_order_service.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/text/text.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CustomerField;
class CustomerSearchField;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;

// "Nuova commessa": one work order for a customer of the company. Closes accepted with the
// inserted work order, or rejected with none.
class WorkOrderDialog final : public FormDialog, public CustomerFieldHolder
{
    Q_OBJECT

public:
    using Outcome = WorkOrder;

    // `client` defaults to the process-wide backend client.
    WorkOrderDialog(Company company, QString userId, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~WorkOrderDialog() override;

    // Opens the dialog modal in parent's window; the inserted work order, or none.
    static QCoro::Task<std::optional<WorkOrder>> open(Company company, QString userId, QWidget *parent);

    // Reads the company's customers; a failure shows its text with a retry.
    QCoro::Task<> loadCustomers();
    // Checks the fields and inserts the row; one save at a time.
    QCoro::Task<> save();

    const std::optional<WorkOrder> &created() const { return m_created; }
    WorkOrder outcome() const { return *m_created; }
    QLineEdit *codeField() const { return m_code; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *notesField() const { return m_notes; }
    Text *loadErrorText() const { return m_stack->errorView(); }

protected:
    void layoutChanged(bool compact) override;

private:
    void refresh();

    Company m_company;
    QString m_userId; // the signed-in member, who creates the work order
    BackendClient *m_client;
    std::shared_ptr<CustomerService> m_customerService;
    std::shared_ptr<WorkOrderService> m_service;
    std::optional<WorkOrder> m_created;

    LoadStateStack *m_stack = nullptr;
    QBoxLayout *m_fieldsRow = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
