#include "backend_client/read_paged_each.h"

QCoro::Task<> readPagedEach(int pageSize, std::function<PostgrestBuilder(int from, int to)> page,
                            std::function<void(const QList<QJsonObject> &rows)> take)
{
    for (int from = 0;; from += pageSize) {
        auto reading = page(from, from + pageSize - 1).rows();
        const QList<QJsonObject> chunk = co_await std::move(reading);
        take(chunk);
        if (chunk.size() < pageSize)
            break;
    }
}
