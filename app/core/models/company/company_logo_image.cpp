#include "models/company/company_logo_image.h"

#include "utils/app_exception.h"
#include "utils/run_on_thread.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <chrono>
#include <memory>
#include <optional>

namespace {

constexpr int kPdfLogoDpi = 144;
constexpr std::chrono::seconds kPdfConversionLimit{30};

QString sizeMessage() { return QStringLiteral("Il logo deve essere un file non vuoto di massimo 5 MB."); }
QString conversionMessage()
{
    return QStringLiteral("Impossibile convertire il PDF. Usa un PDF non protetto oppure un logo PNG.");
}
QString convertedSizeMessage()
{
    return QStringLiteral("Il logo convertito supera 5 MB. Usa un PDF più piccolo oppure un logo PNG.");
}

// Runs on a worker thread: it touches nothing but its own objects.
std::optional<QByteArray> renderFirstPage(const QByteArray &pdf)
{
    QPdfDocument document;
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    const QSize pixels = (document.pagePointSize(0) * kPdfLogoDpi / 72.0).toSize();
    if (pixels.isEmpty())
        return std::nullopt;
    const QImage page = document.render(0, pixels);
    if (page.isNull())
        return std::nullopt;
    // Pages are transparent where nothing is drawn; a logo on paper wants white there.
    QImage flattened(page.size(), QImage::Format_RGB32);
    flattened.fill(Qt::white);
    {
        QPainter painter(&flattened);
        painter.drawImage(0, 0, page);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!flattened.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

QCoro::Task<QByteArray> convertPdf(QByteArray pdf)
{
    std::function<std::optional<QByteArray>()> render = [pdf = std::move(pdf)] { return renderFirstPage(pdf); };
    const std::chrono::milliseconds limit = kPdfConversionLimit;
    const std::optional<std::optional<QByteArray>> outcome =
        co_await runOnThread<std::optional<QByteArray>>(std::move(render), limit);
    if (!outcome || !*outcome)
        throw FormatException(conversionMessage());
    const QByteArray png = **outcome;
    co_return png;
}

} // namespace

QString CompanyLogoImage::normalizedExtension(const QString &extension)
{
    return extension.toLower().remove(u'.');
}

QCoro::Task<CompanyLogoImage> CompanyLogoImage::prepare(QByteArray bytes, QString extension)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        throw FormatException(sizeMessage());
    const QString normalized = normalizedExtension(extension);
    if (normalized == QLatin1String("pdf")) {
        QByteArray png = co_await convertPdf(std::move(bytes));
        if (png.isEmpty() || png.size() > kMaxBytes)
            throw FormatException(convertedSizeMessage());
        co_return CompanyLogoImage(std::move(png), QStringLiteral("png"), QStringLiteral("image/png"));
    }
    QString contentType;
    if (normalized == QLatin1String("png"))
        contentType = QStringLiteral("image/png");
    else if (normalized == QLatin1String("jpg") || normalized == QLatin1String("jpeg"))
        contentType = QStringLiteral("image/jpeg");
    else if (normalized == QLatin1String("webp"))
        contentType = QStringLiteral("image/webp");
    else if (normalized == QLatin1String("svg"))
        contentType = QStringLiteral("image/svg+xml");
    else
        throw FormatException(QStringLiteral("Formato logo non supportato."));
    co_return CompanyLogoImage(std::move(bytes), normalized, contentType);
}
