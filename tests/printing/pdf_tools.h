#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The poppler command-line tools over PDF bytes; each throws std::runtime_error when the tool fails.
namespace pdf_tools {

QString text(const QByteArray &pdf);          // pdftotext -layout, pages split by form feeds
QString info(const QByteArray &pdf, bool meta = false); // pdfinfo [-meta]
QString fonts(const QByteArray &pdf);         // pdffonts
int pageCount(const QByteArray &pdf);
QString pageSize(const QByteArray &pdf);      // "595.28 x 841.89" as pdfinfo prints it
QImage page(const QByteArray &pdf, int page, int dpi); // pdftoppm, from 1

} // namespace pdf_tools
