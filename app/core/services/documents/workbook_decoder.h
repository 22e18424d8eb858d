#pragma once

#include "models/documents/workbook.h"
#include "utils/bounded_archive.h"

#include <QByteArray>

// Decodes a spreadsheet file into sheets of display texts, told apart by content: an Office Open
// XML workbook (.xlsx, .xlsm) or a binary one (.xls). The file is untrusted: archives are read
// within limits, XML with a DTD is refused and so is a cell beyond column XFD. Every refusal and
// every damaged file throws FormatException with the reason. Blocking: run it off the UI thread.
class WorkbookDecoder final
{
public:
    static Workbook decode(const QByteArray &bytes);
    static Workbook decode(const QByteArray &bytes, BoundedArchive::Limits limits);

    // The last column a workbook may use (XFD), from 0.
    static constexpr int kMaxColumn = 16383;
    // The last row a workbook may use, from 0.
    static constexpr int kMaxRow = 1048575;
    // Cells a workbook may hold, empty ones before a stored cell included.
    static constexpr qint64 kMaxCells = 5000000;

    // "B12" → column 1 (from 0); -1 for a reference without letters. Throws FormatException for a
    // column beyond kMaxColumn.
    static int columnOfReference(QStringView reference);

private:
    static Workbook decodeOpenXml(const QByteArray &bytes, BoundedArchive::Limits limits);
    static Workbook decodeBinary(const QByteArray &bytes);
};
