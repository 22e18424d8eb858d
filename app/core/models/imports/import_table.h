#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A table read from an import file: unique column names and the data rows in file order, every
// row exactly as wide as the headers, every cell trimmed, blank rows left out.
struct ImportTable
{
    QString fileName; // as the file dialog gave it, extension and letter case kept
    QStringList headers;
    QList<QStringList> rows;
};
