#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "models/vault/vault_import_preview.h"
#include "models/vault/vault_import_row.h"
#include "screen/task_scope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class ImportDataService;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class SecureStorage;
class Text;
class VaultImportService;

// "Importa codici tecnici": a CSV or XLSX table of technical codes, each row matched to one
// customer and system of the company; only the certain, new rows are written, encrypted. Opened
// with the customer and system on screen, or with neither from the import centre; pops with true
// once a code was written. Its texts come from its own table in four languages.
class VaultImportPage final : public QWidget
{
    Q_OBJECT

public:
    // One text of the page's own table, in the order of kTexts in the source.
    enum class Label
    {
        title,
        heading,
        explanation,
        columnsHint,
        pick,
        pickAnother,
        errorTitle,
        summaryReady,
        summaryUnmatched,
        summaryDuplicate,
        summaryInvalid,
        row,
        untitled,
        customer,
        system,
        type,
        code,
        user,
        importButton,
        nothingToImport,
        confirmTitle,
        confirmText,
        cancel,
        confirm,
        resultTitle,
        resultImported,
        resultSkipped,
        resultErrors,
        failure,
        chipReady,
        chipReview,
        chipUnmatched,
        chipDuplicate,
        chipInvalid,
        count
    };
    static constexpr int kShownErrors = 5;

    // `client` defaults to the process-wide backend client, `storage` to the platform's.
    VaultImportPage(Company company, std::optional<Customer> customer, std::optional<SecuritySystem> system,
                    QWidget *parent = nullptr, BackendClient *client = nullptr, SecureStorage *storage = nullptr);
    ~VaultImportPage() override;

    // The text in a language: Italian, French or German for "it", "fr" and "de", else English.
    static QString text(Label label, const QString &languageCode);
    // In the current language.
    QString text(Label label) const;

    QCoro::Task<> pickFile();
    // ("import" is a keyword.)
    QCoro::Task<> importCodes();
    // Shows `preview` as a picked and prepared file.
    void setPreview(VaultImportPreview preview);

    const Company &company() const { return m_company; }
    const std::optional<Customer> &customer() const { return m_customer; }
    const std::optional<SecuritySystem> &system() const { return m_system; }
    const std::optional<VaultImportPreview> &preview() const { return m_preview; }
    const std::optional<QString> &error() const { return m_error; }
    bool isReading() const { return m_reading; }
    bool isImporting() const { return m_importing; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildIntro();
    QWidget *buildError();
    QWidget *buildSummary();
    QWidget *buildRowCard(const VaultImportRow &row);
    void showMessage(const QString &text);

    Company m_company;
    std::optional<Customer> m_customer;
    std::optional<SecuritySystem> m_system;
    // Shared, and kept by the scope: a pick or an import may outlast the page.
    std::shared_ptr<ImportDataService> m_files;
    std::shared_ptr<VaultImportService> m_service;

    std::optional<VaultImportPreview> m_preview;
    std::optional<QString> m_error;
    bool m_reading = false;
    bool m_importing = false;

    Text *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    TaskScope m_scope;
};
