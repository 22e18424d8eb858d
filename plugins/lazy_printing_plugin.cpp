#include "lazy_printing_plugin.h"

namespace morvane::plugins {

LazyPrintingPlugin::LazyPrintingPlugin(QString modulePath, QObject *parent)
    : QObject(parent), m_printing(this, QStringLiteral("printing"), std::move(modulePath))
{
}

QCoro::Task<bool> LazyPrintingPlugin::layoutPdf(QByteArray pdf, QString jobName)
{
    auto call = m_printing.get().layoutPdf(std::move(pdf), std::move(jobName));
    const bool printed = co_await std::move(call);
    co_return printed;
}

QCoro::Task<QByteArray> LazyPrintingPlugin::rasterPdfPage(QByteArray pdf, int pageIndex, int dpi)
{
    auto call = m_printing.get().rasterPdfPage(std::move(pdf), pageIndex, dpi);
    QByteArray png = co_await std::move(call);
    co_return png;
}

} // namespace morvane::plugins
