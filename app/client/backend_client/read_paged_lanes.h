#pragma once

#include "backend_client/postgrest_builder.h"

#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>

// Up to this many stretches of one list are read at once.
inline constexpr int kPagedLanes = 4;

// Reads every row of `query` as readPaged does (keyset pages of up to `pageSize` rows, the same
// conditions on the query), but a long list in up to kPagedLanes lanes at once: consecutive
// stretches of the order, split where the first order key changes value (found by asking the key
// at a few offsets), each read page after page. Every page is parsed and handed to
// `build(lane, rows)` off the calling thread; a lane's pages reach it one at a time and in order,
// lanes at the same time as each other. Concatenating the lanes in their order gives the list.
// An order whose first key puts nulls first, or whose values are neither whole numbers nor
// date-times, is read in one lane. The probes ask for the first key alone: the query filters on
// no embedded resource. Each page is sent as it comes (`raw()`), to be parsed where the rows are
// used. An exception from `build` ends the read.
QCoro::Task<> readPagedInLanes(PostgrestBuilder query, int pageSize,
                               std::function<void(int lane, const QList<QJsonObject> &rows)> build);

// Every row of `query`, each made into a `T` by `make` off the calling thread (so `make` touches
// nothing but its row), in the query's order.
template <typename T>
QCoro::Task<QList<T>> readPagedAs(PostgrestBuilder query, int pageSize, std::function<T(const QJsonObject &)> make)
{
    // Shared with the threads: a read its caller no longer waits for ends on its own.
    auto lanes = std::make_shared<std::array<QList<T>, kPagedLanes>>();
    std::function<void(int, const QList<QJsonObject> &)> build = [lanes, make = std::move(make)](
                                                                     int lane, const QList<QJsonObject> &rows) {
        QList<T> &into = (*lanes)[lane];
        into.reserve(into.size() + rows.size());
        for (const QJsonObject &row : rows)
            into.append(make(row));
    };
    auto reading = readPagedInLanes(std::move(query), pageSize, std::move(build));
    co_await std::move(reading);
    qsizetype total = 0;
    for (const QList<T> &lane : *lanes)
        total += lane.size();
    QList<T> all;
    all.reserve(total);
    for (QList<T> &lane : *lanes)
        all.append(std::move(lane));
    co_return all;
}
