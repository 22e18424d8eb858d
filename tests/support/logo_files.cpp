/*
 * Builds small test images in memory: the PNG and PDF are drawn with Qt into a byte array through
 * a buffer, and the SVG is a fixed text.
 */
#include "support/logo_files.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace logo_files {

QByteArray png(QColor colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pdf(QColor colour)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // With no margins the viewport covers the whole page, so half its width is half the page.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(200, 100), QPageSize::Point), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    painter.fillRect(QRect(0, 0, page.width() / 2, page.height()), colour);
    // Ends the document; until then the bytes are not a complete PDF.
    painter.end();
    return bytes;
}

QByteArray svg()
{
    return QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' fill='#0a0'/></svg>");
}

} // namespace logo_files
