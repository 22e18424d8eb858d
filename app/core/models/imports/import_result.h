#pragma once

#include <QStringList>

// What one import run did: totalRows is always imported + skipped + errors.size().
struct ImportResult
{
    int totalRows = 0;
    int imported = 0;
    int skipped = 0;    // recognised as duplicates, not written
    QStringList errors; // "Riga <n>: ..." in row order
};
