#include "backend_client/read_paged.h"

QCoro::Task<QList<QJsonObject>> readPaged(int pageSize, std::function<PostgrestBuilder(int from, int to)> page)
{
    QList<QJsonObject> rows;
    for (int from = 0;; from += pageSize) {
        const QList<QJsonObject> chunk = co_await page(from, from + pageSize - 1).rows();
        rows.append(chunk);
        if (chunk.size() < pageSize)
            break;
    }
    co_return rows;
}
