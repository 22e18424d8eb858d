/*
 * Runs a poppler program on a temporary copy of the PDF and hands back its output as bytes, which
 * the public functions decode into text, numbers or an image. Standard output is the normal
 * channel; page rendering goes through an image file instead. The programs must be on the search
 * path, and the calls block until they end.
 */
#include "printing/pdf_tools.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>

namespace pdf_tools {

namespace {

// An empty outputName selects standard output; otherwise it is the file name without extension.
// The temporary directory goes away on return, so results are read into memory first.
QByteArray run(const QString &program, QStringList arguments, const QByteArray &pdf, const QString &outputName = {})
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.pdf"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        throw std::runtime_error("cannot write the PDF");
    // Closing flushes the buffered bytes, so the child process sees the complete PDF.
    file.close();
    arguments.append(input);
    arguments.append(outputName.isEmpty() ? QStringLiteral("-") : dir.filePath(outputName));
    // These two take the input file alone, so the output argument just added comes off again.
    if (program == QLatin1String("pdfinfo") || program == QLatin1String("pdffonts"))
        arguments.removeLast();
    QProcess process;
    process.start(program, arguments);
    // False here also covers a program that could not start, not just the 60 second limit.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error((program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError())).toStdString());
    if (outputName.isEmpty())
        return process.readAllStandardOutput();
    // With -singlefile, pdftoppm adds just the extension to the given name: "page" becomes
    // page.png.
    QFile output(dir.filePath(outputName) + QStringLiteral(".png"));
    if (!output.open(QIODevice::ReadOnly))
        throw std::runtime_error("no page image");
    return output.readAll();
}

} // namespace

QString text(const QByteArray &pdf)
{
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")}, pdf));
}

QString fonts(const QByteArray &pdf)
{
    return QString::fromUtf8(run(QStringLiteral("pdffonts"), {}, pdf));
}

QString info(const QByteArray &pdf, bool meta)
{
    QStringList arguments;
    if (meta)
        arguments << QStringLiteral("-meta");
    return QString::fromUtf8(run(QStringLiteral("pdfinfo"), arguments, pdf));
}

int pageCount(const QByteArray &pdf)
{
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info(pdf));
    if (!match.hasMatch())
        throw std::runtime_error("no page count");
    return match.captured(1).toInt();
}

QString pageSize(const QByteArray &pdf)
{
    // The capture stops after the second number, leaving out the unit and paper name that follow.
    const auto match = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+ x [0-9.]+)")).match(info(pdf));
    if (!match.hasMatch())
        throw std::runtime_error("no page size");
    return match.captured(1);
}

QImage page(const QByteArray &pdf, int page, int dpi)
{
    // First and last page are the same number, so one page is rendered.
    const QByteArray png = run(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-r"), QString::number(dpi),
                                QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)},
                               pdf, QStringLiteral("page"));
    return QImage::fromData(png, "PNG");
}

} // namespace pdf_tools
