#include "pages/documents/document_actions.h"

#include "l10n/translate_ui_literal.h"
#include "pages/documents/document_viewer_page.h"
#include "pages/documents/multi_page_scan.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/documents/document_service.h"
#include "utils/app_exception.h"
#include "widgets/section/section_icon.h"

#include <QPointer>
#include <QWidget>

namespace document_actions {

QCoro::Task<> open(QWidget *place, AppDocument document)
{
    Navigator *navigator = Navigator::of(place);
    if (!navigator)
        co_return;
    auto showing = navigator->push(new DocumentViewerPage(std::move(document)));
    co_await std::move(showing);
}

QCoro::Task<> saveCopy(QWidget *place, std::shared_ptr<DocumentService> service, AppDocument document)
{
    const QPointer<QWidget> self(place);
    try {
        auto saving = service->saveDocumentToDevice(std::move(document));
        co_await std::move(saving);
    } catch (const std::exception &error) {
        if (MessageHost *host = self ? MessageHost::of(self) : nullptr)
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore download: "), errorText(error)));
    }
}

QCoro::Task<std::optional<PendingDocumentFile>> acquireFile(QWidget *place, std::shared_ptr<DocumentService> service,
                                                            QString source, QString scanQuestion)
{
    std::optional<PendingDocumentFile> file;
    if (source == QLatin1String("file")) {
        auto picking = service->pickFile();
        file = co_await std::move(picking);
    } else if (source == QLatin1String("camera")) {
        auto capturing = service->capturePhoto();
        file = co_await std::move(capturing);
    } else if (source == QLatin1String("scan")) {
        auto scanning = captureMultiPageScan(place, service, std::move(scanQuestion));
        file = co_await std::move(scanning);
    }
    co_return file;
}

ConfirmQuestion deleteQuestion(QString objectName, QString title, QString text, const QWidget *place)
{
    ConfirmQuestion question;
    question.objectName = std::move(objectName);
    question.title = std::move(title);
    question.text = std::move(text);
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Elimina");
    question.actionIcon = sectionIcon(SectionIcon::DeleteOutlined, place->palette().color(QPalette::ButtonText));
    return question;
}

} // namespace document_actions
