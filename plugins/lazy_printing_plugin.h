#pragma once

#include "lazy_implementation.h"
#include "platform/printing.h"

#include <QObject>

namespace morvane::plugins {

// What the host publishes as "printing": PrintingPlugin, with Qt PrintSupport and Qt Pdf, stays
// in its module until the first print or page rendering.
class LazyPrintingPlugin final : public QObject, public Printing
{
    Q_OBJECT
    Q_INTERFACES(Printing)

public:
    explicit LazyPrintingPlugin(QString modulePath, QObject *parent = nullptr);
    QCoro::Task<bool> layoutPdf(QByteArray pdf, QString jobName) override;
    QCoro::Task<QByteArray> rasterPdfPage(QByteArray pdf, int pageIndex, int dpi) override;


private:
    LazyImplementation<Printing> m_printing;
};

} // namespace morvane::plugins
