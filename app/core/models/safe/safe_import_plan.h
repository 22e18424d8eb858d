#pragma once

#include "reserved_content.h"

#include <QList>

#include <vector>

// What an import would do with a mapped table: the entries to create, in row order, how many
// rows repeat an entry of the area or an earlier row, and the rows that cannot be stored.
struct SafeImportPlan
{
    // New entries, each one storable as it is (title and size within what encryption accepts).
    std::vector<morvane::safe::ReservedContent> entries;
    // Rows equal to an entry already in the area or to an earlier row of the file.
    int duplicates = 0;
    // Row numbers counted with the header as row 1, so the first data row is row 2.
    QList<int> rejected;
};
