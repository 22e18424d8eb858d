#include "pages/documents/multi_page_scan.h"

#include "platform/image_picker.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "services/documents/document_service.h"
#include "widgets/controls/svg_icon.h"

#include <QStringList>
#include <QWidget>

namespace {

constexpr int kScanQuality = 92;

} // namespace

QCoro::Task<std::optional<PendingDocumentFile>> captureMultiPageScan(TaskScope::Self<QWidget> page,
                                                                    std::shared_ptr<DocumentService> service,
                                                                    QString anotherPageQuestion)
{
    QStringList pages;
    while (page) {
        ImagePicker::CameraOptions options;
        options.preferredCamera = ImagePicker::Camera::Rear;
        options.imageQuality = kScanQuality;
        auto capturing = Platform::imagePicker().pickFromCamera(options);
        const std::optional<QString> photo = co_await std::move(capturing);
        if (!photo)
            break;
        pages.append(*photo);
        if (!page)
            co_return std::nullopt;

        ConfirmQuestion question;
        question.objectName = QStringLiteral("scanPageDialog");
        question.title = QStringLiteral("Pagina ") + QString::number(pages.size()) + QStringLiteral(" acquisita");
        question.text = anotherPageQuestion;
        question.cancelLabel = QStringLiteral("Fine");
        question.actionLabel = QStringLiteral("Altra pagina");
        question.actionIcon = QIcon(iconPixmap(QStringLiteral("add_photo"), page->palette().color(QPalette::ButtonText), 20));
        auto asking = askToConfirm(page, std::move(question));
        const bool another = co_await std::move(asking);
        if (!another)
            break;
    }
    if (pages.isEmpty() || !page)
        co_return std::nullopt;
    auto making = service->createScanPdf(pages);
    PendingDocumentFile file = co_await std::move(making);
    co_return file;
}
