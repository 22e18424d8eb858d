#pragma once

#include "pages/customers/customer_choices.h"

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "screen/form_dialog.h"
#include "services/materials/material_request_service.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CustomerService;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Text;

// Writes a new material request or changes an open one, and sends it through the
// material-requests function. It stays open, with the reason shown, until the function confirms;
// an answer that says the request was stored freezes the inputs and turns the next send into a
// "retry" with the same id. Its texts are shown as written (Italian only).
class MaterialRequestDialog final : public FormDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxRows = 30;
    static constexpr int kMaxMaterial = 200;
    static constexpr int kMaxDescription = 500;
    static constexpr int kMaxNotes = 4000;
    static constexpr double kMaxQuantity = 100000;

    // `row`: the stored request to change; none for a new one. `client` defaults to the process-wide one.
    MaterialRequestDialog(Company company, std::optional<MaterialRequest> row, QWidget *parent = nullptr,
                          BackendClient *client = nullptr);
    ~MaterialRequestDialog() override;

    // A typed quantity: "," read as ".", blanks ignored, an exponent allowed; none when not a number.
    static std::optional<double> parseQuantity(const QString &text);
    // The rows as items, or none when any row is refused (the dialog's validation message).
    struct RowText
    {
        QString material;
        QString quantity;
        QString description;
    };
    static std::optional<QList<MaterialRequestItem>> itemsOf(const QList<RowText> &rows);

    QCoro::Task<> send();
    QCoro::Task<> loadCustomers();

    const QString &requestId() const { return m_id; }
    bool isChange() const { return m_row.has_value(); }
    bool isStored() const { return m_stored; }
    const std::optional<QString> &errorMessage() const { return m_error; }
    const std::optional<QString> &customerListMessage() const { return m_customerMessage; }
    const std::optional<QString> &chosenCustomerId() const { return m_customerId; }

    int rowCount() const { return m_rows.size(); }
    void addRow(const QString &material = {}, const QString &quantity = QStringLiteral("1"),
                const QString &description = {});
    void removeRow(int index);
    QLineEdit *materialField(int index) const { return m_rows.at(index).material; }
    QLineEdit *quantityField(int index) const { return m_rows.at(index).quantity; }
    QLineEdit *descriptionField(int index) const { return m_rows.at(index).description; }
    QToolButton *removeButton(int index) const { return m_rows.at(index).remove; }
    QPushButton *addButton() const { return m_addButton; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QComboBox *customerBox() const { return m_customerBox; }
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *closeButton() const { return m_closeButton; }

protected:
    void savingChanged(bool saving) override;
    // A send that failed outright is said as a refused one.
    void showSaveFailure(const QString &prefix, const QString &text) override;

private:
    struct Row
    {
        QWidget *block = nullptr;
        Text *label = nullptr;
        QLineEdit *material = nullptr;
        QLineEdit *quantity = nullptr;
        QLineEdit *description = nullptr;
        QToolButton *remove = nullptr;
    };

    void fillCustomers();
    void refresh();

    Company m_company;
    std::optional<MaterialRequest> m_row;
    BackendClient *m_client;
    std::shared_ptr<MaterialRequestService> m_service;
    std::shared_ptr<CustomerService> m_customers;
    QString m_id;
    CustomerChoices m_choices;
    std::optional<QString> m_customerId;
    std::optional<QString> m_customerMessage;
    std::optional<QString> m_error;
    bool m_stored = false;

    QList<Row> m_rows;
    QComboBox *m_customerBox = nullptr;
    Text *m_customerMessageLabel = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPushButton *m_addButton = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    Text *m_errorLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_sendButton = nullptr;
};
