#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/permissions/member_permission.h"
#include "models/systems/security_system.h"
#include "services/customers/customer_service.h"
#include "services/systems/system_service.h"
#include "widgets/section/unified_section_actions.h"
#include "screen/task_scope.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

class AddressMapPreview;
class LabelColumn;
class QStackedLayout;
class QTabWidget;

// One customer of the company: its data with a map of the address, and as the member's rights
// and the customer's contracts allow, its systems, interventions, contract checks and documents.
// Every reload rebuilds the whole page, so the tabs start again on the first one and the
// embedded pages read their data again. Closes with true after the customer was deleted.
class CustomerDetailPage final : public QWidget
{
    Q_OBJECT

public:
    CustomerDetailPage(Company company, Customer customer, QWidget *parent = nullptr);
    ~CustomerDetailPage() override;

    static constexpr int kWideHeaderWidth = 620;
    static constexpr int kWideRowWidth = 520;

    // The systems, the permission and the active rental, one after the other.
    QCoro::Task<> loadData();
    QCoro::Task<> openEditCustomerDialog();
    QCoro::Task<> confirmDeleteCustomer();
    QCoro::Task<> openNewSystemDialog();
    QCoro::Task<> openSystem(SecuritySystem system);
    QCoro::Task<> editSystem(SecuritySystem system);

    // The record shown: the one the edit dialog returned, else the page's input.
    const Customer &customer() const { return m_edited ? *m_edited : m_customer; }
    const Company &company() const { return m_company; }
    bool hasPeriodicChecksContract() const { return customer().hasAssistanceContract() || m_activeRental; }

    // The information rows of the customer tab, label and value, in their order.
    static QList<std::pair<QString, QString>> infoRows(const Customer &customer, bool activeRental);
    // The map preview shows when the trimmed address or city is not empty.
    static bool showsMap(const Customer &customer);
    // Subtitle of a system's card: type, location, brand and model, the blank ones left out.
    static QString systemSubtitle(const SecuritySystem &system);

    QStringList tabLabels() const;
    bool isLoading() const { return m_loading; }
    bool isDeleting() const { return m_deleting; }
    bool hasActiveRental() const { return m_activeRental; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<MemberPermission> &permission() const { return m_permission; }
    const QList<SecuritySystem> &systems() const { return m_systems; }
    bool mayEditCustomers() const { return m_permission && m_permission->canEditCustomers(); }
    bool mayEditSystems() const { return m_permission && m_permission->canEditSystems(); }
    QTabWidget *tabs() const;
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    AddressMapPreview *mapPreview() const;
    QWidget *systemsTab() const { return m_systemsTab; }
    // How many loads have finished since the page opened.
    int loadCount() const { return m_loadCount; }

private:
    void showLoading();
    void showError();
    void showLoaded();
    QWidget *buildCustomerTab();
    // `labels` null: the narrow form, the label above its value.
    QWidget *buildInfoRow(const QString &icon, const QString &label, const QString &value, LabelColumn *labels,
                          QWidget *parent);
    QWidget *buildSystemsTab();
    QWidget *systemCard(const SecuritySystem &system, QWidget *parent);
    QList<SectionAction> toolbarActions();
    void refreshToolbar();
    QCoro::Task<> openSelfTicketing();
    void showSnackBar(const QString &literal, const QString &data = {});

    Company m_company;
    Customer m_customer;
    std::optional<Customer> m_edited;
    // Shared with the calls in flight: the page may go before they end.
    std::shared_ptr<SystemService> m_systemService;
    std::shared_ptr<CustomerService> m_customerService;

    QList<SecuritySystem> m_systems;
    std::optional<MemberPermission> m_permission;
    bool m_activeRental = false;
    bool m_loading = true;
    bool m_deleting = false;
    std::optional<QString> m_loadError;
    int m_loadCount = 0;

    QStackedLayout *m_stack = nullptr;
    QPointer<QWidget> m_current;
    QPointer<QTabWidget> m_tabs;
    // The tab a reload comes back to, by its label; none: the first.
    QString m_keptTab;
    QPointer<UnifiedSectionActions> m_toolbar;
    QPointer<AddressMapPreview> m_map;
    QPointer<QWidget> m_systemsTab;

private:
    TaskScope m_scope; // last: ends the running work first
};
