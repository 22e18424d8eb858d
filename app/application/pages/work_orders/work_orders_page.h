#pragma once

#include "models/company/company.h"
#include "services/work_orders/work_order_service.h"
#include "widgets/lists/model_list_page.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QPushButton;

// "Commesse": the company's work orders, newest first, with search, lines per item, a selection
// deleted in one request, and the start of a new work order.
class WorkOrdersPage final : public ModelListPage<WorkOrder>
{
    Q_OBJECT

public:
    // The new work order dialog; its answer is the inserted row (with "id") or none.
    using DialogOpener = std::function<QCoro::Task<std::optional<WorkOrder>>(Company company, QWidget *parent)>;

    // `openNewOnStart`: the new work order dialog opens once, after the first successful read.
    // `client` defaults to the process-wide backend client.
    explicit WorkOrdersPage(const SessionContext &context, bool openNewOnStart = false, QWidget *parent = nullptr,
                            BackendClient *client = nullptr);

    QCoro::Task<> openNew();
    QCoro::Task<> openWorkOrder(QString id);
    QCoro::Task<> deleteSelected() override;
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    // What the search looks in: code, description, quote reference and customer.
    static QString searchKey(const WorkOrder &row);
    // The rows a search shows, in their order: the list's own rule.
    static QList<WorkOrder> filteredRows(const QList<WorkOrder> &rows, const QString &search);
    using ModelListPage::filteredRows;
    // The card's title: code and description, blank ones left out, joined by " • ".
    static QString titleOf(const WorkOrder &row);
    // The quote line of a card: "Preventivo: <reference>" or "Preventivo da inserire".
    static QString quoteLine(const WorkOrder &row);

    bool openNewOnStart() const { return m_openNewOnStart; }
    bool canEdit() const { return permission() && permission()->canEditWorkOrders(); }
    QPushButton *newButton() const;

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void landed() override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }
    bool selectable() const override { return true; }

private:
    static Setup setupFor(BackendClient *client);

    bool m_openNewOnStart = false;
    BackendClient *m_client;
    std::shared_ptr<WorkOrderService> m_service;
    DialogOpener m_openDialog;
    bool m_openedOnStart = false;
};
