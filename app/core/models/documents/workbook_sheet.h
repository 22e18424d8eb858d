#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One sheet of a decoded workbook: its name and its rows, each the display texts of its cells in
// column order ("" for an empty cell). A row holds cells up to its last stored one.
struct WorkbookSheet
{
    QString name;
    QList<QStringList> rows;
};
