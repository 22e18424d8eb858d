#pragma once

#include <QString>

// Replaces what the PDF fonts cannot show: UTF-8 read as Windows-1252 first, then typographic
// signs with plain ones; zero-width characters and the byte order mark are dropped.
QString pdfSafeText(const QString &text);
