#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "pdf/section_print_table.h"
#include "services/customers/customer_service.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/section_action.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QToolButton;

// The customer register of one company: search, type filter, density, name order, selection
// with permanent deletion, printed list and the entry to the import. Cards are made only for
// the rows on screen and filtering works on row indices, so a register of tens of thousands
// stays quick.
class CustomersPage final : public ListPage
{
    Q_OBJECT

public:
    enum class TypeFilter { All, Companies, People, Contracts, Rentals };
    enum class Density { Compact, Medium, Complete };

    // The customer read of a load; the service's getCustomers unless a caller puts its own.
    using CustomerReader = std::function<QCoro::Task<QList<Customer>>(const QString &companyId)>;

    explicit CustomersPage(const SessionContext &context, QWidget *parent = nullptr);

    // Reads customers, rental customers and (owners and admins) self-ticketing statuses, and
    // applies them together with the rights; only the latest started load is applied.
    QCoro::Task<> loadCustomers() { return load(); }
    void setCustomerReader(CustomerReader reader) { m_reader = std::move(reader); }

    // The loaded customers after type filter and search, sorted by lower-cased name.
    QList<Customer> filteredCustomers() const;
    void toggleSelectAll(const QList<Customer> &visible);
    QCoro::Task<> deleteSelectedCustomers();
    QCoro::Task<> openCustomerImport();
    // "Nuovo cliente": the new customer dialog for the company; reloads when it brings a customer.
    QCoro::Task<> openNewCustomerDialog();
    QCoro::Task<> printCustomers();
    SectionPrintTable customerPrintTable(const QList<Customer> &visible) const;

    // The entries of the page's "Altre azioni" menu as they stand now.
    QList<SectionMenuItem> menuItems() const;
    QCoro::Task<> chooseMenuEntry(QString value);

    static QString customerAddress(const Customer &customer);
    static QString customerContacts(const Customer &customer);
    // "€ 1.200,50", or "Canone non inserito" without a fee.
    static QString annualFeeText(std::optional<double> fee);
    static QString typeFilterLabel(TypeFilter filter);

    bool isDeleting() const { return isRemoving(); }
    const QList<Customer> &customers() const { return m_customers; }
    const QSet<QString> &rentalCustomers() const { return m_rentalCustomers; }
    const std::optional<QHash<QString, QString>> &ticketingStatuses() const { return m_ticketingStatuses; }
    TypeFilter typeFilter() const { return m_typeFilter; }
    void setTypeFilter(TypeFilter filter);
    Density density() const { return Density(rowsPerItem() - 1); }
    void setDensity(Density density) { setRowsPerItem(int(density) + 1); }
    bool ascending() const { return m_ascending; }
    bool viewControlsShown() const { return filtersShown(); }
    void toggleViewControls() { toggleFilters(); }
    QPushButton *newCustomerButton() const;

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    QWidget *buildFilters(QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNewCustomerDialog(); }
    bool selectable() const override { return canEdit(); }
    void refreshBody() override;
    void changeEvent(QEvent *event) override;

private:
    static Setup setupFor();
    const QPixmap &avatar(bool company, bool narrow);
    bool canEdit() const { return permission() && permission()->canEditCustomers(); }
    // Pushes the customer's detail page and reloads the list when it returns.
    QCoro::Task<> openCustomer(Customer customer);
    QCoro::Task<> openSelfTicketing(Customer customer);
    QCoro::Task<> openMaps(Customer customer);

    std::shared_ptr<CustomerService> m_service;
    CustomerReader m_reader;

    QList<Customer> m_customers;
    QSet<QString> m_rentalCustomers;
    std::optional<QHash<QString, QString>> m_ticketingStatuses;
    bool m_ascending = true;
    TypeFilter m_typeFilter = TypeFilter::All;
    std::optional<bool> m_segmentedStyle; // the type filter's form its buttons are styled for
    QPixmap m_avatars[4];                 // company or person, wide or narrow
    QRgb m_avatarInk = 0;
    QPointer<QWidget> m_viewControls;
    QList<QPointer<QToolButton>> m_filterButtons;
};
