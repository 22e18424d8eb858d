#pragma once

#include "models/documents/app_document.h"
#include "models/documents/workbook.h"
#include "screen/task_scope.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class DocumentService;
class QVBoxLayout;

// One stored document shown inside the application: PDF in a PDF view, images in a pan-and-zoom
// view, workbooks and CSV files as tables, anything else on a panel offering a copy. The file is
// downloaded once when the page opens; "Scarica una copia" saves a copy in every state.
class DocumentViewerPage final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Pdf, Image, Spreadsheet, Csv, Other };

    explicit DocumentViewerPage(AppDocument document, QWidget *parent = nullptr);
    ~DocumentViewerPage() override;

    // The first kind that applies, on the lower-cased name and MIME type.
    static Kind kindOf(const QString &fileName, const QString &mimeType);

    // Downloads a copy and asks where to save it; a failure shows "Errore download: ".
    QCoro::Task<> saveCopy();

    const AppDocument &document() const { return m_document; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    // The body shown now (spinner, content or panel).
    QWidget *content() const { return m_content; }

private:
    QCoro::Task<> load();
    void showBody();
    QWidget *contentBody();
    QWidget *panel(const QString &icon, QWidget *message);
    QWidget *errorPanel(const QString &literal, const std::optional<QString> &detail);
    QWidget *pdfBody();
    QWidget *imageBody();

    AppDocument m_document;
    // Shared with the running calls, which may outlive the page.
    std::shared_ptr<DocumentService> m_service;
    std::optional<QByteArray> m_bytes;
    std::optional<Workbook> m_workbook;
    std::optional<QString> m_error;
    bool m_loading = true;

    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_content;

private:
    TaskScope m_scope; // last: ends the running work first
};
