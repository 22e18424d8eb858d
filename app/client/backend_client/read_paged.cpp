#include "backend_client/read_paged.h"

#include "backend_client/read_paged_each.h"

QCoro::Task<QList<QJsonObject>> readPaged(int pageSize, std::function<PostgrestBuilder(int from, int to)> page)
{
    QList<QJsonObject> rows;
    std::function<void(const QList<QJsonObject> &)> take = [&rows](const QList<QJsonObject> &chunk) {
        rows.append(chunk);
    };
    auto reading = readPagedEach(pageSize, std::move(page), std::move(take));
    co_await std::move(reading);
    co_return rows;
}
