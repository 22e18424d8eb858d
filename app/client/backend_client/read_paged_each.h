#pragma once

#include "backend_client/postgrest_builder.h"

#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

// Reads a list page by page as readPaged does (pages of `pageSize` rows by offset and limit
// until a page comes back short), but hands each page to `take` as it arrives instead of
// keeping every row: a caller that turns rows into records holds the decoded JSON of one page
// at a time, not of the whole list beside its records. An exception from `take` ends the read.
QCoro::Task<> readPagedEach(int pageSize, std::function<PostgrestBuilder(int from, int to)> page,
                            std::function<void(const QList<QJsonObject> &rows)> take);
