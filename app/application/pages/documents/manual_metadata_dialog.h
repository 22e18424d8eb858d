#pragma once

#include "models/company/company.h"
#include "models/documents/app_document.h"
#include "pages/documents/upload_dialog.h"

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
class Text;

// "Dati manuale": title, brand, model, system and manual type, language, version and notes of a
// device manual before it is stored in the company's manual library. Reads nothing on opening.
class ManualMetadataDialog final : public UploadDialog
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    ManualMetadataDialog(Company company, PendingDocumentFile file, QWidget *parent = nullptr,
                         BackendClient *client = nullptr);
    ~ManualMetadataDialog() override;

    // Shows the dialog modal: true when stored, false on "Annulla", nothing when dismissed otherwise.
    static QCoro::Task<std::optional<bool>> ask(Company company, PendingDocumentFile file, QWidget *parent);

    QCoro::Task<> save();
    void setSystemType(const QString &code);
    void setManualType(const QString &code);

    const QString &systemType() const { return m_systemType; }
    const QString &manualType() const { return m_manualType; }

    QLineEdit *titleField() const { return m_title; }
    QLineEdit *brandField() const { return m_brand; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *languageField() const { return m_language; }
    QLineEdit *versionField() const { return m_version; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QComboBox *systemTypeChoice() const { return m_systemTypeChoice; }
    QComboBox *manualTypeChoice() const { return m_manualTypeChoice; }
private:
    void refresh() override;

    Company m_company;
    PendingDocumentFile m_file;
    BackendClient *m_client;
    std::shared_ptr<DocumentService> m_service;

    QString m_systemType = QStringLiteral("other");
    QString m_manualType = QStringLiteral("technical");

    QLineEdit *m_title = nullptr;
    QLineEdit *m_brand = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_language = nullptr;
    QLineEdit *m_version = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QComboBox *m_systemTypeChoice = nullptr;
    QComboBox *m_manualTypeChoice = nullptr;
};
