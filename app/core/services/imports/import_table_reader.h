#pragma once

#include "models/imports/import_table.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

// Turns the bytes of a CSV or XLSX import file into an ImportTable. Text only: no number, date
// or type conversion of any cell. Every failure throws AppException (or FormatException from
// the archive and XML readers) with the text the user reads. Blocking: run it off the UI thread.
class ImportTableReader final
{
public:
    // By the name's extension, without regard to case: "csv" or "xlsx", anything else refused.
    static ImportTable read(const QString &fileName, const QByteArray &bytes);
    // The text after the last dot, in lower case; empty without a dot.
    static QString extensionOf(const QString &fileName);

    static ImportTable parseCsv(const QString &fileName, const QByteArray &bytes);
    // The workbook is untrusted: it is read through the bounded archive reader, a DTD is refused
    // and a cell beyond column XFD fails the read.
    static ImportTable parseXlsx(const QString &fileName, const QByteArray &bytes);

    // ";", "," or TAB, whichever occurs most outside double quotes; ties go to the earlier one.
    static QChar detectDelimiter(const QString &firstLine);
    static int countOutsideQuotes(const QString &line, QChar delimiter);
    // Rows of trimmed cells, one UTF-16 unit at a time; quotes may open and close anywhere.
    static QList<QStringList> parseDelimited(const QString &text, QChar delimiter);

    // The archive path of the workbook's first sheet in tab order, else "xl/worksheets/sheet1.xml".
    static QString firstWorksheetPath(const std::function<std::optional<QString>(const QString &)> &readEntry);
    // "A1" → 0, "C7" → 2, "AA10" → 26; 0 without leading letters. Beyond XFD it throws.
    static int xlsxColumnIndex(QStringView reference);

    // Blank cells become "Colonna <n>"; a repeated name gets " (<k>)" for its k-th occurrence.
    static QStringList uniqueHeaders(const QStringList &cells);
    static QStringList padRow(const QStringList &row, qsizetype length);

    // Trims white space in the Unicode sense, the no-break space and U+FEFF included.
    static QString trim(const QString &text);
    static bool isBlank(const QString &text);
};
