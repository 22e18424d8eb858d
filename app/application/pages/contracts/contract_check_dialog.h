#pragma once

#include "screen/form_dialog.h"
#include "models/company/company.h"
#include "models/contracts/contract_check.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendClient;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SignaturePad;
class Text;

// A contract check recorded by the technician and signed by the customer on screen. One save
// builds the PDF report, creates or updates the check, archives the report among the customer's
// documents and, for a new check, has the backend mail it. Closes accepted after a save.
class ContractCheckDialog final : public FormDialog
{
    Q_OBJECT

public:
    // One editable verification.
    struct CheckRow
    {
        QLineEdit *label = nullptr;
        QComboBox *result = nullptr;
        QLineEdit *notes = nullptr;
        QToolButton *remove = nullptr;
        QWidget *card = nullptr;
    };

    static constexpr qreal kPenWidth = 2.5;
    // The picker of the check's day: from 1 January 2000 to a year ahead.
    static constexpr int kPerformedDaysAhead = 365;
    // The picker of the next check: from today to ten years ahead, a year ahead when unset.
    static constexpr int kNextDaysAhead = 3650;
    static constexpr int kNextDefaultDays = 365;

    // `check`: the check to edit; none for a new one. `client` defaults to the process-wide one.
    ContractCheckDialog(Company company, Customer customer, QList<SecuritySystem> systems, QString technicianName,
                        std::optional<ContractCheck> check, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~ContractCheckDialog() override;

    // Opens the dialog modal in parent's window; true when it saved.
    static QCoro::Task<bool> open(Company company, Customer customer, QList<SecuritySystem> systems,
                                  QString technicianName, std::optional<ContractCheck> check, QWidget *parent);

    // "Controllo_", the customer's name with every run of other characters than letters, digits,
    // "_" and "-" made one "_", "_", the day as yyyyMMdd in local time, ".pdf".
    static QString fileName(const QString &customerName, const QDateTime &performedAt);
    // The day a picker opens on: `wanted` inside [first, last].
    static QDate pickerStartDay(const QDate &wanted, const QDate &first, const QDate &last);

    // Validates, builds the report, stores, archives and (a new check) sends.
    QCoro::Task<> save();
    QCoro::Task<> pickPerformedDate();
    QCoro::Task<> pickNextCheckDue();
    void addRow(const QString &label = {}, const QString &result = QStringLiteral("ok"), const QString &notes = {});
    void removeRow(int index);

    bool isEditing() const { return m_check.has_value(); }
    const std::optional<QString> &checkId() const { return m_checkId; }
    const QDateTime &performedAt() const { return m_performedAt; }
    void setPerformedAt(const QDateTime &at);
    const std::optional<QDateTime> &nextCheckDue() const { return m_nextCheckDue; }
    void setNextCheckDue(std::optional<QDateTime> due);
    const std::optional<QString> &systemId() const { return m_systemId; }
    const QList<CheckRow> &rows() const { return m_rows; }
    // The verifications a save writes: rows with a label, in screen order.
    QList<ContractCheckItem> items() const;

    QLineEdit *signerField() const { return m_signer; }
    QPlainTextEdit *findingField(int index) const { return m_findings.at(index); }
    SignaturePad *signaturePad() const { return m_pad; }
    QComboBox *systemField() const { return m_system; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *addRowButton() const { return m_addRow; }
    QPushButton *clearSignatureButton() const { return m_clearSignature; }
    QToolButton *closeButton() const { return m_close; }
    Text *signerError() const { return m_signerError; }
    // The last message shown in a bar, as its literal (tests read what the user was told).
    const QString &lastMessage() const { return m_lastMessage; }

protected:
    void savingChanged(bool saving) override;
    void showSaveFailure(const QString &prefix, const QString &text) override;

private:
    // What a save writes, read from the form when it starts.
    struct Report
    {
        QString signer;
        QString signature;
        QList<ContractCheckItem> items;
        std::optional<QString> systemId;
        std::optional<QString> systemName;
        QDateTime performedAt;
        std::optional<QDateTime> nextCheckDue;
        QString workPerformed;
        QString anomalies;
        QString recommendations;
        QString notes;
    };

    // Builds the report, creates the check once (then updates it), archives it and, for a new
    // check, has it sent.
    QCoro::Task<> writeAll(Report report);
    void refresh();
    void showSnackBar(const QString &literal, const QString &data = {}, int seconds = 0);

    Company m_company;
    Customer m_customer;
    QList<SecuritySystem> m_systems;
    QString m_technicianName;
    std::optional<ContractCheck> m_check;
    BackendClient *m_client;

    QDateTime m_performedAt;
    std::optional<QString> m_systemId;
    std::optional<QDateTime> m_nextCheckDue;
    std::optional<QString> m_existingSignature;
    std::optional<QString> m_checkId;
    bool m_picking = false;
    QString m_lastMessage;

    QList<CheckRow> m_rows;
    QList<QPlainTextEdit *> m_findings;
    QVBoxLayout *m_rowsColumn = nullptr;
    QToolButton *m_close = nullptr;
    Text *m_performedText = nullptr;
    QPushButton *m_performedButton = nullptr;
    QComboBox *m_system = nullptr;
    QPushButton *m_addRow = nullptr;
    Text *m_nextText = nullptr;
    QPushButton *m_nextButton = nullptr;
    QLineEdit *m_signer = nullptr;
    Text *m_signerError = nullptr;
    SignaturePad *m_pad = nullptr;
    QPushButton *m_clearSignature = nullptr;
    QPushButton *m_saveButton = nullptr;
};
