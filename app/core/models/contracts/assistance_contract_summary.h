#pragma once

#include <QString>

#include <optional>

// Annual contract fees in euros, as the user types them and as every page shows them.

// "€ 1.200,50" (the fee taken to the cent), or "Canone non inserito" without a fee. Never fails.
QString annualFeeText(std::optional<double> fee);

// The fee typed by the user: blank gives none; "1200,50", "1200.50" and "1.200,50" are read; any
// other text throws FormatException "Inserisci un canone valido, ad esempio 1.200,50.", and the
// number then goes through validateAnnualFee.
std::optional<double> parseAnnualFee(const QString &text);

// None passes; a fee passes unchanged when it is finite, 0..9999999999.99 and whole cents,
// else FormatException "Il canone deve essere positivo o zero, con massimo due decimali.".
std::optional<double> validateAnnualFee(std::optional<double> fee);

// The customers' assistance contracts in three figures.
class AssistanceContractSummary final
{
public:
    // Customers with an assistance contract, those without a fee apart, and the fees in whole
    // cents, as the backend's statistics count them.
    static AssistanceContractSummary fromFigures(int contractCount, int missingFeeCount, qint64 annualCents);

    int contractCount() const { return m_contractCount; }
    int missingFeeCount() const { return m_missingFeeCount; }
    qint64 annualCents() const { return m_annualCents; }
    // annualFeeText of the total.
    QString totalLabel() const;

private:
    AssistanceContractSummary() = default;

    int m_contractCount = 0;
    int m_missingFeeCount = 0;
    qint64 m_annualCents = 0;
};
