#pragma once

#include "models/documents/workbook_sheet.h"

#include <QList>

// A decoded spreadsheet file: its sheets in tab order.
struct Workbook
{
    QList<WorkbookSheet> sheets;
};
