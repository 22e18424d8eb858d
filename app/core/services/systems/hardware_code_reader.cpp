/*
 * Finds the barcodes in a picture with the ZXing library and returns the format name and text of
 * each one accepted. The picture is turned to grayscale, scanned for a fixed set of formats, and
 * the results are filtered by validity and, for ITF, by length and digits. The background variant
 * runs the same function through runOnThread and returns its list to the awaiting caller.
 */
#include "services/systems/hardware_code_reader.h"

#include "utils/run_on_thread.h"

// Texts as UTF-8 std::string, the library's coming interface.
#define ZX_USE_UTF8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
// The library's settings and error macros end with its headers: "FormatError" and the like would
// rewrite our own names.
#undef ZX_USE_UTF8
#undef FormatError
#undef ChecksumError
#undef UnsupportedError

#include <chrono>
#include <functional>
#include <optional>

namespace {

// The scan is limited to these formats. A format added here passes accepted unchecked unless a
// rule for it is added there.
const ZXing::BarcodeFormats kFormats = ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix
                                       | ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39
                                       | ZXing::BarcodeFormat::Code93 | ZXing::BarcodeFormat::EAN13
                                       | ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::UPCA
                                       | ZXing::BarcodeFormat::UPCE | ZXing::BarcodeFormat::ITF;

// ITF is read in any even length; only the 14-digit form of shipping labels is one of ours.
bool accepted(const ZXing::Result &result, const QString &text)
{
    if (result.format() != ZXing::BarcodeFormat::ITF)
        return true;
    // A 12-digit ITF reading is dropped, a 14-digit one goes on to the digit check.
    if (text.size() != 14)
        return false;
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

QList<HardwareCodeReader::Code> HardwareCodeReader::readCodes(const QImage &image)
{
    QList<Code> codes;
    if (image.isNull())
        return codes;
    // The view below only points at these pixels, so the gray image needs a name and has to live
    // until the scan ends.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The line length in bytes is passed because QImage pads lines to a multiple of four: a width
    // of 101 takes 104 bytes, and without it every row would be read shifted.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(kFormats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const QString text = QString::fromStdString(result.text());
        if (!accepted(result, text))
            continue;
        codes.append(Code{QString::fromLatin1(ZXing::ToString(result.format())), text});
    }
    return codes;
}

QCoro::Task<QList<HardwareCodeReader::Code>> HardwareCodeReader::readCodesInBackground(QImage image)
{
    // The lambda holds its own QImage, which keeps the pixels alive for the work whatever the
    // caller does with its copy.
    std::function<QList<Code>()> work = [image] { return readCodes(image); };
    auto reading = runOnThread<QList<Code>>(std::move(work), std::chrono::milliseconds(-1));
    const std::optional<QList<Code>> codes = co_await std::move(reading);
    // A missing result becomes an empty list, so the caller cannot tell it from a picture without
    // codes.
    QList<Code> result = codes.value_or(QList<Code>());
    co_return result;
}
