/*
 * Records each print job even when `printed` is false, and gives the same page image whatever page
 * or resolution is asked for.
 */
#include "support/fake_printing.h"

#include "utils/app_exception.h"

QCoro::Task<bool> FakePrinting::layoutPdf(QByteArray pdf, QString jobName)
{
    jobs.append({pdf, jobName});
    co_return printed;
}

QCoro::Task<QByteArray> FakePrinting::rasterPdfPage(QByteArray, int, int)
{
    if (pagePng.isEmpty())
        throw AppException(QStringLiteral("Documento PDF non leggibile."));
    co_return pagePng;
}
