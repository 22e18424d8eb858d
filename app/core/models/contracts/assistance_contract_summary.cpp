/*
 * Converts annual fees between Italian text and doubles, and shows a total kept in cents. Typed
 * text goes through parseAnnualFee, which settles the separators and hands the number to
 * validateAnnualFee for range and cents. The total travels the other way, from cents to euros to
 * annualFeeText.
 */
#include "models/contracts/assistance_contract_summary.h"

#include "utils/app_exception.h"

#include <QRegularExpression>

#include <cmath>

QString annualFeeText(std::optional<double> fee)
{
    if (!fee)
        return QStringLiteral("Canone non inserito");
    const QString fixed = QString::number(*fee, 'f', 2);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? fixed : fixed.left(point);
    const QString decimals = point < 0 ? QStringLiteral("00") : fixed.mid(point + 1);
    // The lookahead puts a dot after each digit that has a multiple of three digits behind it:
    // "1234567" becomes "1.234.567".
    static const QRegularExpression groups(QStringLiteral("(\\d)(?=(\\d{3})+$)"));
    whole.replace(groups, QStringLiteral("\\1."));
    return QStringLiteral("€ ") + whole + QLatin1Char(',') + decimals;
}

std::optional<double> parseAnnualFee(const QString &text)
{
    QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    static const QRegularExpression italianThousands(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d{1,2})?$"));
    // Dots are dropped only when they group thousands: "1.200" reads as 1200, while "1.20" keeps
    // its dot and reads as 1.2.
    if (italianThousands.match(value).hasMatch())
        value.remove(QLatin1Char('.'));
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only ASCII digits: \d would also take other scripts' digits, which toDouble does not read.
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]{1,2})?$"));
    if (!plain.match(value).hasMatch())
        throw FormatException(QStringLiteral("Inserisci un canone valido, ad esempio 1.200,50."));
    return validateAnnualFee(value.toDouble());
}

std::optional<double> validateAnnualFee(std::optional<double> fee)
{
    if (!fee)
        return fee;
    const double value = *fee;
    // Doubles seldom hold cents exactly, hence the small tolerance; 12.345 gives about 1234.5
    // cents, half a cent off, and throws.
    const double cents = value * 100.0;
    if (!std::isfinite(value) || value < 0 || value > 9999999999.99 || std::abs(cents - std::round(cents)) > 0.0001)
        throw FormatException(QStringLiteral("Il canone deve essere positivo o zero, con massimo due decimali."));
    return fee;
}

AssistanceContractSummary AssistanceContractSummary::fromFigures(int contractCount, int missingFeeCount,
                                                                qint64 annualCents)
{
    AssistanceContractSummary summary;
    summary.m_contractCount = contractCount;
    summary.m_missingFeeCount = missingFeeCount;
    summary.m_annualCents = annualCents;
    return summary;
}

QString AssistanceContractSummary::totalLabel() const
{
    // 120050 cents become 1200.5 and show as "€ 1.200,50"; a total of 0 shows "€ 0,00", not the
    // missing-fee text.
    return annualFeeText(double(m_annualCents) / 100.0);
}
