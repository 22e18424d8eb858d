#include "backend_client/read_paged_each.h"

QCoro::Task<> readPagedEach(int pageSize, std::function<PostgrestBuilder(int from, int to)> page,
                            std::function<void(const QList<QJsonObject> &rows)> take)
{
    // The first page asks for the total, so the read ends with the last row instead of an
    // extra request that comes back empty. The next page starts after the rows received, not
    // after the rows asked for: a server caps a page at its own row limit, so without a total
    // only an empty page says the list has ended.
    auto reading = page(0, pageSize - 1).rowsWithTotal();
    const CountedRows first = co_await std::move(reading);
    const std::optional<qint64> total = first.total;
    qint64 received = first.rows.size();
    take(first.rows);
    qsizetype last = first.rows.size();
    while (last > 0 && !(total && received >= *total)) {
        const int from = int(received);
        auto next = page(from, from + pageSize - 1).rows();
        const QList<QJsonObject> chunk = co_await std::move(next);
        take(chunk);
        received += chunk.size();
        last = chunk.size();
    }
}
