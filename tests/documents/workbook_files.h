#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Builds Office Open XML workbooks for tests: entries written with QuaZip as a spreadsheet
// program would, sheets named and ordered as given.
namespace WorkbookFiles {

// A ZIP archive of the entries, in order.
QByteArray zip(const QList<QPair<QString, QByteArray>> &entries);

// A workbook whose sheets (name, sheet XML body inside <sheetData>) come in tab order; the sheet
// files are numbered backwards so tab order differs from file order. `sharedStrings` and
// `numberFormats` (custom codes, ids from 164 with style index = position + 1) are optional.
QByteArray workbook(const QList<QPair<QString, QByteArray>> &sheets, const QStringList &sharedStrings = {},
                    const QStringList &numberFormats = {}, bool date1904 = false);

// A binary workbook file (.xls): a compound file of 512-byte sectors whose only stream, Workbook,
// holds `stream` (BIFF records) in the regular sectors; no mini stream.
QByteArray binaryWorkbook(const QByteArray &stream);

// Sets the declared uncompressed size of every entry to `size`, in the local and central headers.
QByteArray withDeclaredSize(QByteArray zip, quint32 size);

} // namespace WorkbookFiles
