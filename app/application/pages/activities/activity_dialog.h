#pragma once

#include "pages/customers/customer_choices.h"

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/documents/app_document.h"
#include "services/activities/activity_service.h"
#include "services/customers/customer_service.h"
#include "services/documents/document_service.h"
#include "widgets/text/text.h"

#include <QDateTime>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CustomerSearchField;
class QBoxLayout;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// "Registra attività": one time entry of the signed-in member for a customer, optionally under one
// of its work orders, with photos and files stored among the customer's documents and linked to
// the entry. A save that fails part-way goes on from what was done at the next press.
class ActivityDialog final : public QDialog
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit ActivityDialog(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~ActivityDialog() override;

    // Opens the dialog modal in parent's window: true after a save, false on "Annulla", none when
    // dismissed otherwise.
    static QCoro::Task<std::optional<bool>> open(Company company, QWidget *parent);

    // "dd/MM/yyyy  HH:mm".
    static QString format(const QDateTime &time);
    // "Ore lavorate: <h> h <m> min" for the span from start to end.
    static QString workedTimeText(const QDateTime &startedAt, const QDateTime &endedAt);

    // Reads the company's customers; a failure shows its text with a retry.
    QCoro::Task<> loadCustomers();
    // What the picker does when the user chooses (or clears, with none) a customer.
    void chooseCustomer(const std::optional<Customer> &customer);
    // Asks for a day and a time for the start (true) or the end; cancelling changes nothing.
    QCoro::Task<> pickDateTime(bool start);
    // A picked start moves an end that is not later to one hour after it; a picked end stays.
    void applyPicked(bool start, const QDateTime &value);
    QCoro::Task<> addFile();
    QCoro::Task<> capturePhoto();
    // Checks the fields, writes the entry (once), then stores and links each pending file not
    // yet stored and linked.
    QCoro::Task<> save();

    bool isLoading() const { return m_customerChoices.isLoading(); }
    bool isSaving() const { return m_saving; }
    bool isCompact() const { return m_compact; }
    const QDateTime &startedAt() const { return m_startedAt; }
    const QDateTime &endedAt() const { return m_endedAt; }
    const QList<Customer> &customers() const { return m_customerChoices.customers(); }
    const std::optional<QString> &customerId() const { return m_customerId; }
    const QList<QJsonObject> &workOrders() const { return m_workOrders; }
    const std::optional<QString> &workOrderId() const { return m_workOrderId; }
    void chooseWorkOrder(int index);
    const QList<PendingDocumentFile> &pendingFiles() const { return m_pending; }
    // The entry written by an earlier press whose files were not all stored.
    const std::optional<QString> &activityId() const { return m_activityId; }

    CustomerSearchField *customerField() const { return m_customerField; }
    QComboBox *workOrderField() const { return m_workOrderField; }
    QPushButton *startTile() const { return m_startTile; }
    QPushButton *endTile() const { return m_endTile; }
    Text *workedTime() const { return m_workedTime; }
    QPlainTextEdit *workField() const { return m_work; }
    QPlainTextEdit *materialsField() const { return m_materials; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *photoButton() const { return m_photoButton; }
    QPushButton *fileButton() const { return m_fileButton; }
    Text *pendingText() const { return m_pendingText; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    Text *loadErrorText() const { return m_loadError; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A pending file's progress through the save: stored as a document, then linked.
    struct Stored
    {
        // Every try of one file uses the same document id and cloud path, so a row or object an
        // earlier try left is found instead of stored twice.
        QString plannedId;
        QString plannedPath;
        std::optional<QString> documentId;
        bool linked = false;
    };

    QCoro::Task<> loadWorkOrders(QString customerId, quint64 request);
    QCoro::Task<> addPending(bool photo);
    void refresh();
    void placeCustomerField();
    void fillWorkOrders();
    void applyLayout();
    void showSnackBar(const QString &literal, const QString &data = {});

    Company m_company;
    BackendClient *m_client;
    std::shared_ptr<CustomerService> m_customerService;
    CustomerChoices m_customerChoices;
    std::shared_ptr<ActivityService> m_service;
    std::shared_ptr<DocumentService> m_documents;
    QDateTime m_startedAt;
    QDateTime m_endedAt;
    QList<QJsonObject> m_workOrders;
    QList<PendingDocumentFile> m_pending;
    QList<Stored> m_stored; // one per pending file
    std::optional<QString> m_customerId;
    std::optional<QString> m_workOrderId;
    std::optional<QString> m_activityId;
    QString m_savedDescription; // the written entry's work done, the files' description
    bool m_saving = false;
    bool m_compact = false;
    quint64 m_workOrderRequest = 0; // the customer change a work order answer must belong to

    QStackedWidget *m_stack = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_failure = nullptr;
    Text *m_loadError = nullptr;
    CustomerSearchField *m_customerField = nullptr;
    QComboBox *m_workOrderField = nullptr;
    QBoxLayout *m_tilesRow = nullptr;
    QPushButton *m_startTile = nullptr;
    QPushButton *m_endTile = nullptr;
    Text *m_workedTime = nullptr;
    QPlainTextEdit *m_work = nullptr;
    Text *m_materialsLabel = nullptr;
    QPlainTextEdit *m_materials = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_photoButton = nullptr;
    QPushButton *m_fileButton = nullptr;
    Text *m_pendingText = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
};
