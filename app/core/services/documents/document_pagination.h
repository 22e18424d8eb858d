#pragma once

#include "backend_client/postgrest_builder.h"

#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

// Reads every row of a document list 500 a page: `pageQuery(first, last)` builds the query for
// rows first..last (inclusive), which must be in a stable order; pages are read until one holds
// fewer than 500 rows. A failed page fails the whole read.
QCoro::Task<QList<QJsonObject>> collectDocumentRows(std::function<PostgrestBuilder(int first, int last)> pageQuery);

namespace document_pagination {
constexpr int kPageSize = 500;
}
