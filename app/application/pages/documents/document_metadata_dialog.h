#pragma once

#include "models/company/company.h"
#include "models/documents/app_document.h"
#include "pages/documents/upload_dialog.h"
#include "screen/task_scope.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class DocumentService;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class Text;

// "Dettagli documento": the title, category, description, links and dates of one file before it
// is stored. The customer (and system) of the list it was opened from are fixed and not offered.
class DocumentMetadataDialog final : public UploadDialog
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    DocumentMetadataDialog(Company company, PendingDocumentFile file, std::optional<QString> customerId,
                           std::optional<QString> systemId, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~DocumentMetadataDialog() override;

    // Shows the dialog modal: true when the document was stored, false on "Annulla", nothing when
    // dismissed otherwise.
    static QCoro::Task<std::optional<bool>> ask(Company company, PendingDocumentFile file,
                                               std::optional<QString> customerId, std::optional<QString> systemId,
                                               QWidget *parent);
    // The category a new file starts with, from its name ("IMG_0042.jpg": "foto").
    static QString proposedCategory(const QString &fileName);

    // The file's name without its last extension, "_" made spaces; nothing trimmed.
    static QString proposedTitle(const QString &fileName);

    QCoro::Task<> loadOptions();
    // The systems offered: all, or the chosen customer's.
    QList<DocumentLinkOption> filteredSystems() const;
    QCoro::Task<> pickDocumentDate();
    QCoro::Task<> pickExpiryDate();
    void removeExpiry();
    QCoro::Task<> save();

    void setCustomer(std::optional<QString> id);
    void setSystem(std::optional<QString> id);
    void setIntervention(std::optional<QString> id);
    void setCategory(const QString &code);

    bool isLoadingOptions() const { return m_loadingOptions; }
    const QString &category() const { return m_category; }
    const std::optional<QString> &customerId() const { return m_customerId; }
    const std::optional<QString> &systemId() const { return m_systemId; }
    const std::optional<QString> &interventionId() const { return m_interventionId; }
    const std::optional<QDateTime> &documentDate() const { return m_documentDate; }
    const std::optional<QDateTime> &expiryDate() const { return m_expiryDate; }

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QComboBox *categoryChoice() const { return m_categoryChoice; }
    QComboBox *customerChoice() const { return m_customerChoice; }
    QComboBox *systemChoice() const { return m_systemChoice; }
    QComboBox *interventionChoice() const { return m_interventionChoice; }
    QPushButton *documentDateButton() const { return m_documentDateButton; }
    QPushButton *expiryButton() const { return m_expiryButton; }
    QPushButton *removeExpiryButton() const { return m_removeExpiryButton; }
private:
    void refresh() override;
    void fillChoices();

    Company m_company;
    PendingDocumentFile m_file;
    std::optional<QString> m_fixedCustomerId;
    std::optional<QString> m_fixedSystemId;
    BackendClient *m_client;
    std::shared_ptr<DocumentService> m_service;

    std::optional<DocumentLinkOptions> m_options;
    bool m_loadingOptions = true;
    QString m_category = QStringLiteral("altro");
    std::optional<QString> m_customerId;
    std::optional<QString> m_systemId;
    std::optional<QString> m_interventionId;
    std::optional<QDateTime> m_documentDate;
    std::optional<QDateTime> m_expiryDate;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QComboBox *m_categoryChoice = nullptr;
    QComboBox *m_customerChoice = nullptr;
    QComboBox *m_systemChoice = nullptr;
    QComboBox *m_interventionChoice = nullptr;
    QPushButton *m_documentDateButton = nullptr;
    QPushButton *m_expiryButton = nullptr;
    QPushButton *m_removeExpiryButton = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
