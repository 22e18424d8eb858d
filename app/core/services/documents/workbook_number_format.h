#pragma once

#include <QString>

// Display text of a workbook number through the cell's number format: the built-in format ids
// and custom codes for dates, times, fixed decimals, thousands and percentages, in the 1900 or
// 1904 date system; anything else in the general form.
class WorkbookNumberFormat final
{
public:
    // `code` is the custom code for `id` when the workbook declares one (empty otherwise).
    static QString format(double value, int id, const QString &code, bool date1904);
    // Up to 11 significant digits, no trailing zeros, exponent form only when needed.
    static QString general(double value);
    // The code of a built-in id; empty for General and unknown ids.
    static QString builtInCode(int id);
};
