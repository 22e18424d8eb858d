#include "models/company/company_logo_image.h"

#include "platform/plugin_module.h"
#include "utils/app_exception.h"
#include "utils/run_on_thread.h"

#include <chrono>
#include <functional>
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

// Rendering PDF pages is the printing plug-in's: its module, and Qt Pdf with it, is loaded with
// the first PDF logo. The entry holds no state, so the worker thread may call it.
using PagePng = void (*)(const QByteArray *pdf, int pageIndex, int dpi, QByteArray *png);

QCoro::Task<QByteArray> convertPdf(QByteArray pdf)
{
    const QString module = PluginModule::path(QStringLiteral("printing"));
    const auto pagePng = reinterpret_cast<PagePng>(PluginModule::resolve(module, "morvane_printing_page_png"));
    std::function<QByteArray()> render = [pdf = std::move(pdf), pagePng] {
        QByteArray png;
        pagePng(&pdf, 0, kPdfLogoDpi, &png);
        return png;
    };
    const std::chrono::milliseconds limit = kPdfConversionLimit;
    auto rendering = runOnThread<QByteArray>(std::move(render), limit);
    const std::optional<QByteArray> outcome = co_await std::move(rendering);
    if (!outcome || outcome->isEmpty())
        throw FormatException(conversionMessage());
    const QByteArray png = *outcome;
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
