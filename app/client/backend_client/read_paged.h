#pragma once

#include "backend_client/postgrest_builder.h"

#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

// Reads a list in pages of up to `pageSize` rows by offset and limit until it holds as many
// rows as the first page's total (or, from a server that gives no total, until a page comes
// back empty). `page(from, to)` builds the query for rows from..to (inclusive); it must
// order the rows, or pages may overlap.
QCoro::Task<QList<QJsonObject>> readPaged(int pageSize, std::function<PostgrestBuilder(int from, int to)> page);
