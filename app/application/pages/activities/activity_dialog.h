#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/documents/app_document.h"
#include "pages/customers/customer_field_holder.h"
#include "screen/form_dialog.h"
#include "services/activities/activity_service.h"
#include "services/customers/customer_service.h"
#include "services/documents/attachment_upload.h"
#include "services/documents/document_service.h"
#include "widgets/text/text.h"

#include <QDateTime>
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
class QPlainTextEdit;
class QPushButton;

// "Registra attività": one time entry of the signed-in member for a customer, optionally under one
// of its work orders, with photos and files stored among the customer's documents and linked to
// the entry. A save that fails part-way goes on from what was done at the next press.
class ActivityDialog final : public FormDialog, public CustomerFieldHolder
{
    Q_OBJECT

public:
    // `userId`: the signed-in member the entry is of; `client` defaults to the process-wide backend client.
    ActivityDialog(Company company, QString userId, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~ActivityDialog() override;

    // Opens the dialog modal in parent's window: true after a save, false on "Annulla", none when
    // dismissed otherwise.
    static QCoro::Task<std::optional<bool>> open(Company company, QString userId, QWidget *parent);

    // "dd/MM/yyyy  HH:mm".
    static QString format(const QDateTime &time);
    // "Ore lavorate: <h> h <m> min" for the span from start to end.
    static QString workedTimeText(const QDateTime &startedAt, const QDateTime &endedAt);

    // Reads the company's customers; a failure shows its text with a retry.
    QCoro::Task<> loadCustomers();
    // Asks for a day and a time for the start (true) or the end; cancelling changes nothing.
    QCoro::Task<> pickDateTime(bool start);
    // A picked start moves an end that is not later to one hour after it; a picked end stays.
    void applyPicked(bool start, const QDateTime &value);
    QCoro::Task<> addFile();
    QCoro::Task<> capturePhoto();
    // Checks the fields, writes the entry (once), then stores and links each pending file not
    // yet stored and linked.
    QCoro::Task<> save();

    const QDateTime &startedAt() const { return m_startedAt; }
    const QDateTime &endedAt() const { return m_endedAt; }
    const QList<WorkOrder> &workOrders() const { return m_workOrders; }
    const std::optional<QString> &workOrderId() const { return m_workOrderId; }
    void chooseWorkOrder(int index);
    QList<PendingDocumentFile> pendingFiles() const;
    // The entry written by an earlier press whose files were not all stored.
    const std::optional<QString> &activityId() const { return m_activityId; }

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
    Text *loadErrorText() const;

protected:
    void layoutChanged(bool compact) override;
    void savingChanged(bool saving) override;

private:
    QCoro::Task<> loadWorkOrders(QString customerId, quint64 request);
    QCoro::Task<> addPending(bool photo);
    // The entry once, then each file not yet stored and linked; what is done stays done.
    QCoro::Task<> writeAll(ActivityDraft draft);
    void refresh();
    void fillWorkOrders();

    Company m_company;
    QString m_userId;
    BackendClient *m_client;
    std::shared_ptr<CustomerService> m_customerService;
    std::shared_ptr<ActivityService> m_service;
    std::shared_ptr<DocumentService> m_documents;
    QDateTime m_startedAt;
    QDateTime m_endedAt;
    QList<WorkOrder> m_workOrders;
    QList<AttachmentUpload> m_uploads;
    std::optional<QString> m_workOrderId;
    std::optional<QString> m_activityId;
    QString m_savedDescription; // the written entry's work done, the files' description
    quint64 m_workOrderRequest = 0; // the customer change a work order answer must belong to

    LoadStateStack *m_stack = nullptr;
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
};
