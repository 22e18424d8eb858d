#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

// Printing of finished PDF documents and rendering of a PDF page to an image.
class Printing
{
public:
    virtual ~Printing() = default;

    // Opens the system print dialog for the document (A4 proposed) and prints it when the user
    // confirms. Answers whether it was printed; a broken document throws AppException.
    virtual QCoro::Task<bool> layoutPdf(QByteArray pdf, QString jobName = QStringLiteral("Document")) = 0;

    // Page `pageIndex` (from 0) rendered at `dpi` and encoded as PNG. Throws AppException when the
    // document cannot be opened (damaged, protected) or has no such page.
    virtual QCoro::Task<QByteArray> rasterPdfPage(QByteArray pdf, int pageIndex, int dpi) = 0;
};

#define Morvane_Printing_iid "com.morvane.platform.Printing/1"
Q_DECLARE_INTERFACE(Printing, Morvane_Printing_iid)
