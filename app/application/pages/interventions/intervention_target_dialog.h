#pragma once

#include "pages/customers/customer_choices.h"

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "screen/task_scope.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BusySpinner;
class CustomerService;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SystemService;
class Text;

// What a new intervention is for: a customer, and optionally one of its systems.
struct InterventionTarget
{
    Customer customer;
    std::optional<SecuritySystem> system;
};

// Picks the customer of a new intervention by typing part of its name, codes, city, phones or
// e-mail, then optionally one of its active systems. Answers nothing when cancelled.
class InterventionTargetDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxOptions = 30;
    static constexpr int kOptionsMaxWidth = 700;
    static constexpr int kOptionsMaxHeight = 360;

    explicit InterventionTargetDialog(Company company, QWidget *parent = nullptr);
    ~InterventionTargetDialog() override;

    // Opens the dialog modal in parent's window.
    static QCoro::Task<std::optional<InterventionTarget>> open(Company company, QWidget *parent);

    // Lower-cased display name, tax code, VAT number, city, phone, mobile and e-mail, one blank
    // between each (a missing one is empty). The street is not searched.
    static QString searchText(const Customer &customer);
    // The customers, in their order, whose search text holds the trimmed, lower-cased query: at
    // most kMaxOptions, none for a query shorter than two characters.
    static QList<Customer> matches(const QList<Customer> &customers, const QString &query);

    QCoro::Task<> loadCustomers();
    // Chooses `customer` (none: drops the choice) and reads its systems. An answer for a
    // customer chosen before is dropped.
    QCoro::Task<> selectCustomer(std::optional<Customer> customer);
    // Closes with the answer, or says that a customer is needed.
    void confirm();

    const QList<Customer> &customers() const { return m_choices.customers(); }
    const QList<SecuritySystem> &systems() const { return m_systems; }
    const std::optional<Customer> &chosenCustomer() const { return m_customer; }
    const std::optional<SecuritySystem> &chosenSystem() const { return m_system; }
    bool isLoadingCustomers() const { return m_choices.isLoading(); }
    bool isLoadingSystems() const { return m_loadingSystems; }
    const std::optional<QString> &error() const { return m_error; }
    std::optional<InterventionTarget> answer() const { return m_answer; }
    const QList<Customer> &options() const { return m_options; }

    QLineEdit *searchField() const { return m_search; }
    QListWidget *optionList() const { return m_optionList; }
    QToolButton *clearButton() const { return m_clear; }
    QComboBox *systemBox() const { return m_systemBox; }
    QPushButton *continueButton() const { return m_continue; }
    Text *noSystemsHint() const { return m_noSystems; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onTextEdited(const QString &text);
    void refreshOptions();
    void placeOptions();
    void chooseOption(int row);
    void changeCustomer();
    void redraw();

    Company m_company;
    std::shared_ptr<CustomerService> m_customerService;
    std::shared_ptr<SystemService> m_systemService;
    bool m_compact = false;

    CustomerChoices m_choices;
    QList<SecuritySystem> m_systems;
    std::optional<Customer> m_customer;
    std::optional<SecuritySystem> m_system;
    bool m_loadingSystems = false;
    std::optional<QString> m_error;
    // Tags each systems read; only the answer of the latest one is kept.
    quint64 m_systemsRequest = 0;
    QList<Customer> m_options;
    std::optional<InterventionTarget> m_answer;

    QStackedWidget *m_stack = nullptr;
    Text *m_errorText = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_chip = nullptr;
    Text *m_chipText = nullptr;
    QComboBox *m_systemBox = nullptr;
    BusySpinner *m_systemsProgress = nullptr;
    Text *m_noSystems = nullptr;
    QListWidget *m_optionList = nullptr;
    QPushButton *m_continue = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
