#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/documents/app_document.h"
#include "pages/customers/customer_field_holder.h"
#include "screen/form_dialog.h"
#include "services/contracts/rental_contract_service.h"
#include "services/customers/customer_service.h"
#include "services/documents/attachment_upload.h"

#include <QDate>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CustomerField;
class CustomerSearchField;
class LoadStateStack;
class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Text;

// "Nuovo noleggio" / "Modifica noleggio": one rental contract of the company with its customer,
// year, dates, fee, period, status, notes and the signed contract as a company document.
// Accepted after a successful save.
class RentalContractDialog final : public FormDialog, public CustomerFieldHolder
{
    Q_OBJECT

public:
    // The statuses the dialog offers, in order: value and label.
    static const QList<std::pair<QString, QString>> &statuses();
    // The date pickers' range; a start outside it is moved to its nearest end.
    static const QDate kFirstDate;
    static const QDate kLastDate;
    static QDate pickerStart(QDate date);

    // `userId`: the signed-in member (none: nothing is saved); `row`: the stored contract to edit,
    // none for a new one. `client` defaults to the process-wide backend client.
    RentalContractDialog(Company company, QString userId, std::optional<RentalContract> row = std::nullopt,
                         QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~RentalContractDialog() override;

    // Opens the dialog modal in parent's window; whether a save succeeded.
    static QCoro::Task<bool> open(Company company, QString userId, std::optional<RentalContract> row, QWidget *parent);

    // Reads the company's customers; a failure shows its text with "Riprova".
    QCoro::Task<> loadCustomers();
    // Checks the fields, then writes the contract and its attachment; one save at a time.
    QCoro::Task<> save();
    // Asks for a file to attach.
    QCoro::Task<> pickContract();
    // "Nuovo cliente": creates a customer and selects it.
    QCoro::Task<> createCustomerFromRental();
    // Opens the date picker for the subscription date (true) or the first billing date.
    QCoro::Task<> pickDate(bool subscription);
    // What a picked date does: the subscription date also sets the year.
    void setSubscriptionDate(QDate date);
    void setFirstBillingDate(QDate date);
    // "Rimuovi allegato": forgets the picked file and drops the stored link on save.
    void removeAttachment();

    bool editing() const { return m_startedWithRow; }
    bool hasExistingAttachment() const { return m_linkedDocumentId.has_value() && !m_removeAttachment; }
    // The stored number, or the text saying the backend gives one.
    QString contractNumber() const;
    const std::optional<QString> &contractId() const { return m_contractId; }
    std::optional<PendingDocumentFile> pickedFile() const;
    const QString &status() const { return m_status; }

    QLineEdit *yearField() const { return m_year; }
    Text *numberText() const { return m_numberText; }
    QLineEdit *titleField() const { return m_title; }
    QPushButton *subscriptionButton() const { return m_subscriptionButton; }
    QPushButton *firstBillingButton() const { return m_firstBillingButton; }
    QLineEdit *feeField() const { return m_fee; }
    QLineEdit *periodField() const { return m_period; }
    QComboBox *statusField() const { return m_statusBox; }
    Text *attachmentText() const { return m_attachmentText; }
    QPushButton *attachButton() const { return m_attachButton; }
    QPushButton *removeAttachmentButton() const { return m_removeButton; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *newCustomerButton() const { return m_newCustomerButton; }
    LoadStateStack *stateStack() const { return m_stack; }

protected:
    void layoutChanged(bool compact) override;
    void savingChanged(bool saving) override;

private:
    // The contract (inserted once, then updated), then its attachment's change.
    QCoro::Task<> writeAll(RentalContractDraft draft);
    void refresh();
    QString dateLabel(const std::optional<QDate> &date) const;

    Company m_company;
    QString m_userId;
    BackendClient *m_client;
    std::shared_ptr<CustomerService> m_customerService;
    std::shared_ptr<RentalContractService> m_service;
    std::shared_ptr<DocumentService> m_documents;
    bool m_startedWithRow = false;
    std::optional<QString> m_contractId;      // the stored row's, or the one this dialog inserted
    QString m_number;                         // empty until the backend gave one
    std::optional<QString> m_linkedDocumentId; // the stored link
    QString m_status = QStringLiteral("active");
    std::optional<QDate> m_subscriptionDate;
    std::optional<QDate> m_firstBillingDate;
    std::optional<AttachmentUpload> m_upload; // the picked file
    bool m_removeAttachment = false;

    LoadStateStack *m_stack = nullptr;
    QList<QBoxLayout *> m_pairs;
    QPushButton *m_newCustomerButton = nullptr;
    QLineEdit *m_year = nullptr;
    QWidget *m_yearBox = nullptr;
    Text *m_yearHelp = nullptr;
    Text *m_numberText = nullptr;
    QLineEdit *m_title = nullptr;
    QPushButton *m_subscriptionButton = nullptr;
    QPushButton *m_firstBillingButton = nullptr;
    QLineEdit *m_fee = nullptr;
    QLineEdit *m_period = nullptr;
    QComboBox *m_statusBox = nullptr;
    Text *m_attachmentText = nullptr;
    QPushButton *m_attachButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
