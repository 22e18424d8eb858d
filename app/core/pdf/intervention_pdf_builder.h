#pragma once

#include "models/company/company.h"
#include "models/company/company_profile.h"
#include "models/interventions/intervention.h"
#include "pdf/print_fonts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Lays one intervention's report out as an A4 PDF under the company's letterhead: the data, the
// request, the work, the economic terms and the customer's signature. Holds no state.
class InterventionPdfBuilder final
{
public:
    // Throws AppException when the signature decodes to bytes that are no readable image.
    static QByteArray buildPdf(const Company &company, const Intervention &intervention,
                               const std::optional<QByteArray> &logo, const std::optional<CompanyProfile> &profile,
                               const QString &technicianName, const PdfTheme &theme);

    // The paragraphs of a text, cleaned for the PDF fonts, grouped by source line: a line longer
    // than 700 characters is cut at its last space at or before 700 (at 700 when that space lies
    // before 200 or there is none), and the rest, starting with that space, is cut again.
    static QList<QStringList> paragraphs(const QString &text);

    // "€ 130.00": the sign, a space and two decimals with a point.
    static QString amount(double value);
};
