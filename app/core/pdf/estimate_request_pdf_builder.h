#pragma once

#include "models/site_surveys/estimate_request.h"
#include "pdf/print_fonts.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Everything the estimate request sheet prints, as the estimate page holds it.
struct EstimateSheet
{
    QString companyName;
    QJsonObject survey; // the columns of `site_surveys`
    QList<EstimateRow> materials;
    QList<EstimateRow> labour;
    QString equipmentNotes;
    QString technicianNotes;
    QString adminNotes;
};

// Writes the estimate request sheet ("SCHEDA TECNICA PER PREVENTIVAZIONE") as an A4 PDF with a
// header and "Pagina n/N" on every page, the prospect's data, the materials and labour tables
// and the notes. Stateless.
class EstimateRequestPdfBuilder final
{
public:
    static QCoro::Task<QByteArray> buildPdf(EstimateSheet sheet);
    // The same, with fonts already loaded; no shield leaves the header without the image.
    static QByteArray build(const EstimateSheet &sheet, const PdfTheme &theme, const std::optional<QImage> &shield);
    // The project's shield drawn for the header; none when it cannot be read.
    static std::optional<QImage> shield();
    // Typographic signs (bullet, dashes, curly quotes, ellipsis) and their UTF-8 read as
    // Windows-1252 made plain ASCII; anything else, the euro sign included, kept.
    static QString safe(QString text);
};
