#pragma once

#include <QList>
#include <QStringList>

// A zone list file read into texts: the column names and the rows of cells, all trimmed. Rows
// may have fewer or more cells than there are headers. Both empty when nothing was read.
struct ParsedZoneFile
{
    QStringList headers;
    QList<QStringList> rows;

    bool operator==(const ParsedZoneFile &other) const = default;
};
