#pragma once

#include "models/imports/import_table.h"
#include "models/vault/vault_import_row.h"

#include <QList>

// A read table of technical codes and its rows as the import would treat them, in file order.
struct VaultImportPreview
{
    ImportTable table;
    QList<VaultImportRow> rows;

    int count(VaultImportStatus status) const
    {
        int n = 0;
        for (const VaultImportRow &row : rows)
            n += row.status == status ? 1 : 0;
        return n;
    }
};
