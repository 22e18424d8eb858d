#pragma once

#include "platform/printing.h"

#include <QList>

// A print sink: keeps each document handed to the print dialog and answers `printed`. Page
// rendering answers `pagePng`, or throws the printing failure when `pagePng` is empty.
class FakePrinting final : public QObject, public Printing
{
    Q_OBJECT
    Q_INTERFACES(Printing)

public:
    struct Job
    {
        QByteArray pdf;
        QString name;
    };

    QCoro::Task<bool> layoutPdf(QByteArray pdf, QString jobName) override;
    QCoro::Task<QByteArray> rasterPdfPage(QByteArray pdf, int pageIndex, int dpi) override;

    QList<Job> jobs;
    bool printed = true;
    QByteArray pagePng;
};
