/*
 * Adds up the yearly income of active rental contracts in whole cents. Each fee is rounded to
 * cents first, then multiplied by its billings per year.
 */
#include "models/contracts/rental_revenue_summary.h"

#include <QString>

#include <cmath>
#include <optional>

int RentalRevenueSummary::periodsPerYear(const QString &billingPeriod)
{
    const QString period = billingPeriod.trimmed().toLower();
    if (period.contains(QLatin1String("ann")) || period.contains(QLatin1String("year")))
        return 1;
    if (period.contains(QLatin1String("semestr")))
        return 2;
    if (period.contains(QLatin1String("trimestr")))
        return 4;
    if (period.contains(QLatin1String("bimestr")))
        return 6;
    // "quadrimestr" does not contain "trimestr", so the earlier test for four billings does not
    // catch it.
    if (period.contains(QLatin1String("quadrimestr")))
        return 3;
    if (period.contains(QLatin1String("settiman")))
        return 52;
    return 12;
}

RentalRevenueSummary RentalRevenueSummary::fromRows(const QList<RentalContract> &rows)
{
    RentalRevenueSummary summary;
    for (const RentalContract &row : rows) {
        if (!row.isActive())
            continue;
        ++summary.m_activeCount;
        const std::optional<double> fee = row.fee();
        // The lenient fee reader can let "nan" or "inf" through as a number; neither can be
        // rounded to cents.
        if (!fee || !std::isfinite(*fee)) {
            ++summary.m_missingFeeCount;
            continue;
        }
        const QString period = row.billingPeriod().value_or(QStringLiteral("mensile"));
        // A quarterly 80.50 adds 4 * 8050 = 32200 cents.
        summary.m_annualCents += qint64(periodsPerYear(period)) * std::llround(*fee * 100.0);
    }
    return summary;
}
