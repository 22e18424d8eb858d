#pragma once

#include "platform/printing.h"

#include <QObject>

#include <memory>

class QPdfDocument;
class QPrinter;

namespace morvane::plugins {

// Print dialog for finished PDF bytes and PDF page rendering, on QtPrintSupport and QtPdf.
class PrintingPlugin final : public QObject, public Printing
{
    Q_OBJECT
    Q_INTERFACES(Printing)

public:
    using QObject::QObject;
    QCoro::Task<bool> layoutPdf(QByteArray pdf, QString jobName) override;
    QCoro::Task<QByteArray> rasterPdfPage(QByteArray pdf, int pageIndex, int dpi) override;

    // Sends the document to a printer the user has already set up. A printer that writes PDF
    // files gets the bytes unchanged; any other gets each page rendered at its resolution.
    static void printTo(QPrinter &printer, const QByteArray &pdf);

    // Page `pageIndex` (from 0) at `dpi` on white, as PNG; empty when it cannot be rendered.
    // Touches nothing but its own objects, so any thread may call it.
    static QByteArray pagePng(const QByteArray &pdf, int pageIndex, int dpi);

    // Throws AppException "Documento PDF non leggibile." for a damaged or protected document.
    static std::unique_ptr<QPdfDocument> openDocument(const QByteArray &pdf);
};

} // namespace morvane::plugins
