#pragma once

#include "models/company/company.h"
#include "models/documents/app_document.h"
#include "screen/loading_page.h"
#include "services/documents/attachment_upload.h"
#include "services/documents/document_service.h"
#include "services/permissions/member_permission_service.h"
#include "services/work_orders/work_order_service.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QPushButton;

// One work order: its code, description and status, its reference quote and the storing of
// photos and files, each kept among the customer's documents and linked to the work order.
class WorkOrderDetailPage final : public LoadingPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    WorkOrderDetailPage(Company company, QString workOrderId, QWidget *parent = nullptr,
                        BackendClient *client = nullptr);
    ~WorkOrderDetailPage() override;

    QCoro::Task<> uploadQuote();
    // A photo from the camera (true) or a picked file (false).
    QCoro::Task<> uploadAttachment(bool photo);

    // "Stato: <status>", "open" for none.
    static QString statusLine(const WorkOrder &row);

    const QString &workOrderId() const { return m_workOrderId; }
    const std::optional<WorkOrder> &row() const { return m_row; }
    bool isUploading() const { return m_uploading; }
    bool canEdit() const { return m_canEdit; }

    QPushButton *quoteButton() const { return m_quoteButton; }
    QPushButton *photoButton() const { return m_photoButton; }
    QPushButton *fileButton() const { return m_fileButton; }
    Text *titleText() const { return m_title; }
    Text *statusText() const { return m_status; }
    Text *quoteText() const { return m_quote; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

protected:
    QWidget *buildBody(QWidget *parent) override;
    // The work order, read with the member's rights.
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void refresh() override;

private:
    // Stores the picked file (unless stored before) and links it; a file stored but not linked
    // stays for the next press, which links it instead of storing it again.
    QCoro::Task<> sendQuote(AttachmentUpload upload);
    QCoro::Task<> sendAttachments(QString title);
    // The code as stored, the description without one.
    QString codeOrTitle() const;
    QString workOrderTitle() const;
    QString customerId() const;

    QString m_workOrderId;
    BackendClient *m_client;
    std::shared_ptr<WorkOrderService> m_service;
    std::shared_ptr<DocumentService> m_documents;

    std::optional<WorkOrder> m_row;
    bool m_uploading = false;
    bool m_canEdit = false;
    std::optional<AttachmentUpload> m_unlinkedQuote;
    QList<AttachmentUpload> m_unlinkedAttachments;

    QPointer<Text> m_appBarTitle;
    QPointer<UnifiedSectionActions> m_toolbar;
    QPointer<QWidget> m_content;
    QPointer<Text> m_title;
    QPointer<Text> m_status;
    QPointer<Text> m_quote;
    QPointer<QPushButton> m_quoteButton;
    QPointer<QPushButton> m_photoButton;
    QPointer<QPushButton> m_fileButton;
};
