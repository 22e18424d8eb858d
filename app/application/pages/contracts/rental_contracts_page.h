#pragma once

#include "models/company/company.h"
#include "pdf/section_print_table.h"
#include "services/contracts/rental_contract_service.h"
#include "widgets/lists/model_list_page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QBoxLayout;
class QScrollArea;

// "Noleggi": the company's rental contracts newest first, with the three revenue figures of the
// active ones on top, search, lines per row, print, the attached contract and the dialog that
// makes and edits contracts.
class RentalContractsPage final : public ModelListPage<RentalContract>
{
    Q_OBJECT

public:
    // The dialog for a new (none) or stored contract; answers whether it saved.
    using DialogOpener =
        std::function<QCoro::Task<bool>(Company company, std::optional<RentalContract> row, QWidget *parent)>;

    static constexpr int kNarrowCardsWidth = 720;

    // `client` defaults to the process-wide backend client.
    explicit RentalContractsPage(const SessionContext &context, QWidget *parent = nullptr,
                                 BackendClient *client = nullptr);

    QCoro::Task<> openNew();
    QCoro::Task<> openEdit(RentalContract row);
    QCoro::Task<> openAttachment(RentalContract row);
    QCoro::Task<> print();
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    // What the search looks in: number, year, description, period and customer.
    static QString searchKey(const RentalContract &row);
    // The rows a search shows, in their order: the list's own rule.
    static QList<RentalContract> filteredRows(const QList<RentalContract> &rows, const QString &search);
    using ModelListPage::filteredRows;
    // The card's detail lines at 1, 2 or 3 lines per row (none, one, at most two).
    static QStringList detailLines(const RentalContract &row, int rowsPerItem);
    // A status as printed ("active" when missing): "Attivo", "Chiuso", "Annullato", else the value.
    static QString statusPrintLabel(const std::optional<QString> &status);
    static SectionPrintTable printTable(const QList<RentalContract> &rows);
    // An amount in euros as Italians write it: "1.234,50 €".
    static QString money(double amount);
    // A stored date as "dd/MM/yyyy"; empty when missing or unreadable.
    static QString displayDate(const std::optional<QString> &value);

    bool canEdit() const { return permission() && permission()->canEditRentalContracts(); }
    // The three revenue cards' values, in order, as shown.
    QStringList revenueValues() const;
    QWidget *revenueArea() const { return m_revenue; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void landed() override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    static Setup setupFor(BackendClient *client);
    void rebuildRevenue();

    BackendClient *m_client;
    std::shared_ptr<RentalContractService> m_service;
    DialogOpener m_openDialog;
    QPointer<QWidget> m_revenue;
    QPointer<QWidget> m_revenueContent;
    bool m_revenueNarrow = false;
};
