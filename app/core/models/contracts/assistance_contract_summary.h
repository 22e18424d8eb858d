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
