#pragma once

#include "services/customers/customer_service.h"
#include "screen/task_scope.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class AddressAutocompleteFields;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class SwitchToggle;
class Text;
class QVBoxLayout;

// The fields of a customer as the new and the edit customer dialogs show them: type, names, tax
// identifiers, contacts, address, assistance contract, rental contract and data SIM, and notes.
// It shows and hides fields by type and switches and clears what a switch turned off; the
// dialogs read the texts and decide what is written.
class CustomerForm final : public QWidget
{
    Q_OBJECT

public:
    enum class Variant { New, Edit };
    // Below this window width the address block lays its fields out one under the other.
    static constexpr int kCompactBelow = 620;
    static inline const QDate kFirstDate{2000, 1, 1};
    static inline const QDate kLastDate{2100, 1, 1};

    explicit CustomerForm(Variant variant, QWidget *parent = nullptr);

    // "private" or "company".
    const QString &customerType() const { return m_type; }
    void setCustomerType(const QString &type);
    bool assistance() const;
    void setAssistance(bool on);
    bool rental() const;
    void setRental(bool on);
    bool dataSim() const;
    void setDataSim(bool on);

    // The fields both dialogs write, as typed: only the chosen type's names (names typed under
    // the other type and hidden are not kept), the contract's only while it is switched on.
    void fillFields(CustomerService::CustomerFields &fields) const;

    // While saving, the controls the variant names are disabled.
    void setSaving(bool saving);
    // While a reading runs, or after it failed (locked), its switch cannot be used.
    void setRentalState(bool reading, bool locked);
    void setDataSimState(bool reading, bool locked);

    // Opens the date picker for the start date (the field's date, or today); a picked day
    // replaces the text. Does nothing while saving in the edit variant.
    QCoro::Task<> pickStartDate();

    QLineEdit *firstName = nullptr;
    QLineEdit *lastName = nullptr;
    QLineEdit *companyName = nullptr;
    QLineEdit *taxCode = nullptr;
    QLineEdit *vatNumber = nullptr;
    QLineEdit *email = nullptr;
    QLineEdit *phone = nullptr;
    QLineEdit *mobile = nullptr;
    QLineEdit *address = nullptr;
    QLineEdit *country = nullptr;
    QLineEdit *city = nullptr;
    QLineEdit *province = nullptr;
    QLineEdit *postalCode = nullptr;
    QLineEdit *fee = nullptr;
    QLineEdit *contractType = nullptr;
    QLineEdit *startDate = nullptr;
    QLineEdit *simPhone = nullptr;
    QLineEdit *simPin = nullptr;
    QLineEdit *simPuk = nullptr;
    QLineEdit *simSerial = nullptr;
    QPlainTextEdit *notes = nullptr;
    QToolButton *privateButton = nullptr;
    QToolButton *companyButton = nullptr;
    SwitchToggle *assistanceSwitch = nullptr;
    SwitchToggle *rentalSwitch = nullptr;
    SwitchToggle *simSwitch = nullptr;
    Text *rentalSubtitle = nullptr;
    Text *simSubtitle = nullptr;
    // Made when the form is first shown: it is compact when the window the dialog opens over is
    // narrower than kCompactBelow.
    AddressAutocompleteFields *addressBlock = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *lineEdit(const char *objectName);
    QWidget *labelled(const QString &label, QWidget *field, bool translated);
    void refresh();

    Variant m_variant;
    QString m_type = QStringLiteral("private");
    bool m_saving = false;
    bool m_rentalReading = false;
    bool m_rentalLocked = false;
    bool m_simReading = false;
    bool m_simLocked = false;
    bool m_picking = false;

    QWidget *m_privateNames = nullptr;
    QWidget *m_companyNameBox = nullptr;
    QWidget *m_assistanceFields = nullptr;
    QWidget *m_simFields = nullptr;
    QVBoxLayout *m_addressSlot = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
