#pragma once

#include "models/company/company.h"
#include "services/documents/bulk_document_import.h"
#include "services/documents/document_service.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/lists/card_list_model.h"
#include "screen/task_scope.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CardListView;
class MemberFeatureGate;
class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class Text;

// "Importazione massiva documenti": files added one by one or as whole folder trees get a
// customer from their folder names, a category and a duplicate mark; the user corrects them
// row by row and stores the ticked rows as customer documents in one run.
class BulkDocumentImportPage final : public QWidget
{
    Q_OBJECT

public:
    // The ten categories a row offers: code and label.
    static const QList<std::pair<QString, QString>> kCategories;

    // `client` defaults to the process-wide backend client.
    explicit BulkDocumentImportPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~BulkDocumentImportPage() override;

    QCoro::Task<> loadReferenceData();
    QCoro::Task<> pickFiles();
    QCoro::Task<> pickFolder();
    // The import run ("import" is a C++ keyword).
    QCoro::Task<> importDocuments();
    QCoro::Task<> searchCustomer(qsizetype row);
    void setCustomer(qsizetype row, std::optional<QString> customerId);
    void setSelected(qsizetype row, bool selected);
    void setCategory(qsizetype row, const QString &category);
    void clearList();
    // Appends made candidates at the end of the list in one step.
    void appendCandidates(QList<ImportCandidate> added);

    const Company &company() const { return m_company; }
    const QList<ImportCandidate> &candidates() const { return m_candidates; }
    const QList<CustomerMatch> &customers() const { return m_customers; }
    bool isLoading() const { return m_loading; }
    bool isImporting() const { return m_importing; }
    int uploadedCount() const { return m_uploadedCount; }
    int errorCount() const { return m_errorCount; }
    int totalToUpload() const { return m_totalToUpload; }
    MemberFeatureGate *gate() const { return m_gate; }
    QPushButton *addFilesButton() const { return m_addFiles; }
    QPushButton *addFolderButton() const { return m_addFolder; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *importButton() const { return m_importButton; }
    // The card of one row while the list is on screen.
    QWidget *rowCard(qsizetype row) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RowWidgets
    {
        QPointer<QCheckBox> tick;
        QPointer<Text> duplicate;
        QPointer<QWidget> uploaded;
        QPointer<QPushButton> customer;
        QPointer<Text> customerHelp;
        QPointer<QComboBox> category;
        QPointer<Text> error;
    };

    QWidget *buildAuthorized(QWidget *parent);
    void rebuildRows();
    QWidget *buildRow(int row, QWidget *parent);
    void fillRow(const RowWidgets &row, const ImportCandidate &candidate) const;
    void updateRow(qsizetype row);
    void updateControls();
    void placeImportButton();
    void showSnackBar(const QString &text, std::chrono::milliseconds duration);
    void refreshDuplicates();

    Company m_company;
    BackendClient *m_client;
    std::shared_ptr<DocumentService> m_service;

    QList<ImportCandidate> m_candidates;
    QList<CustomerMatch> m_customers;
    QList<AppDocument> m_existing;
    bool m_loading = true;
    bool m_importing = false;
    bool m_reading = false;
    int m_uploadedCount = 0;
    int m_totalToUpload = 0;
    int m_errorCount = 0;

    MemberFeatureGate *m_gate = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QStackedLayout> m_stack;
    CardListModel m_rowsModel; // rows are m_candidates' indices
    QPointer<CardListView> m_list;
    QPointer<Text> m_readProgress;
    QPointer<QPushButton> m_addFiles;
    QPointer<QPushButton> m_addFolder;
    QPointer<QPushButton> m_clear;
    QPointer<FloatingActionButton> m_importButton;
    QPointer<QWidget> m_importSpinner;

private:
    TaskScope m_scope; // last: ends the running work first
};
