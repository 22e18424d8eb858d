#pragma once

#include "models/contracts/rental_contract.h"

#include <QList>
#include <QtGlobal>

// What the active rental contracts bring in a year. Built only by fromRows.
class RentalRevenueSummary final
{
public:
    // Reads of each contract only the status (none: "active"), the fee and the billing period
    // (none: "mensile"). Only contracts exactly "active" count; an active one whose fee is
    // missing or unreadable is counted apart and adds nothing. Never fails.
    static RentalRevenueSummary fromRows(const QList<RentalContract> &rows);

    // How many times a year a period is billed: "annuale" 1, "semestrale" 2, "trimestrale" 4,
    // "bimestrale" 6, "quadrimestrale" 3, "settimanale" 52, anything else 12.
    static int periodsPerYear(const QString &billingPeriod);

    int activeCount() const { return m_activeCount; }
    int missingFeeCount() const { return m_missingFeeCount; }
    qint64 annualCents() const { return m_annualCents; }
    // The euros of a month, not taken to whole cents.
    double monthlyValue() const { return double(m_annualCents) / 100.0 / 12.0; }

private:
    RentalRevenueSummary() = default;

    int m_activeCount = 0;
    int m_missingFeeCount = 0;
    qint64 m_annualCents = 0;
};
