#include "pages/documents/document_actions.h"

#include "l10n/translate_ui_literal.h"
#include "pages/documents/document_viewer_page.h"
#include "pages/documents/multi_page_scan.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/documents/document_service.h"
#include "utils/app_exception.h"
#include "widgets/section/section_icon.h"

#include <QWidget>

namespace {

void sayFailure(QWidget *place, const QString &prefix, const std::exception &error)
{
    if (MessageHost *host = SectionPage::isShown(place) ? MessageHost::of(place) : nullptr)
        host->showSnackBar(translateUiPrefix(prefix, failureMessage(error)));
}

} // namespace

namespace document_actions {

QCoro::Task<> open(QWidget *place, AppDocument document)
{
    Navigator *navigator = Navigator::of(place);
    if (!navigator)
        co_return;
    auto showing = navigator->push(new DocumentViewerPage(std::move(document)));
    co_await std::move(showing);
}

QCoro::Task<> saveCopy(TaskScope::Self<QWidget> place, std::shared_ptr<DocumentService> service, AppDocument document)
{
    try {
        auto saving = service->saveDocumentToDevice(std::move(document));
        co_await std::move(saving);
    } catch (const std::exception &error) {
        sayFailure(place, QStringLiteral("Errore download: "), error);
    }
}

QCoro::Task<bool> removeAfterAsking(TaskScope::Self<QWidget> place, std::shared_ptr<DocumentService> service,
                                    AppDocument document, QString objectName, QString title, QString text)
{
    ConfirmQuestion question;
    question.objectName = std::move(objectName);
    question.title = std::move(title);
    question.text = std::move(text);
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Elimina");
    question.actionIcon = sectionIcon(SectionIcon::DeleteOutlined, place->palette().color(QPalette::ButtonText));
    auto asking = askToConfirm(place->window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !place)
        co_return false;
    try {
        auto deleting = service->deleteDocument(std::move(document));
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        sayFailure(place, QStringLiteral("Errore eliminazione: "), error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> askSource(QWidget *place, QString heading, QList<UploadSourceSheet::Entry> entries)
{
    entries.append(UploadSourceSheet::unavailableCapture(QStringLiteral("scan"), QStringLiteral("document_scanner"),
                                                         QStringLiteral("Scansiona documento")));
    entries.append(UploadSourceSheet::unavailableCapture(QStringLiteral("camera"), QStringLiteral("photo_camera"),
                                                         QStringLiteral("Scatta foto")));
    auto asking = UploadSourceSheet::ask(std::move(heading), QStringLiteral("Scegli come acquisire il documento."),
                                         std::move(entries), place);
    std::optional<QString> source = co_await std::move(asking);
    co_return source;
}

QCoro::Task<std::optional<PendingDocumentFile>> acquireFile(TaskScope::Self<QWidget> place,
                                                            std::shared_ptr<DocumentService> service, QString source,
                                                            QString scanQuestion, QString failurePrefix)
{
    std::optional<PendingDocumentFile> file;
    try {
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
    } catch (const std::exception &error) {
        sayFailure(place, failurePrefix, error);
        co_return std::nullopt;
    }
    if (!place)
        co_return std::nullopt;
    co_return file;
}

} // namespace document_actions
