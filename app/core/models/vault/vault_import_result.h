#pragma once

#include <QStringList>

// What an import of technical codes did: "Riga N: …" for every row whose creation failed.
struct VaultImportResult
{
    int imported = 0;
    int skipped = 0;
    QStringList errors;
};
