#include "backend_client/read_paged.h"

QCoro::Task<QList<QJsonObject>> readPaged(int pageSize, std::function<PostgrestBuilder(int from, int to)> page)
{
    // The first page asks for the total, so the read ends with the last row instead of an
    // extra request that comes back empty. The next page starts after the rows received, not
    // after the rows asked for: a server caps a page at its own row limit, so without a total
    // only an empty page says the list has ended.
    QList<QJsonObject> rows;
    const CountedRows first = co_await page(0, pageSize - 1).rowsWithTotal();
    rows.append(first.rows);
    const std::optional<qint64> total = first.total;
    qsizetype received = first.rows.size();
    while (received > 0) {
        if (total && rows.size() >= *total)
            break;
        const int from = int(rows.size());
        const QList<QJsonObject> chunk = co_await page(from, from + pageSize - 1).rows();
        rows.append(chunk);
        received = chunk.size();
    }
    co_return rows;
}
