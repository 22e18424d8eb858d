/*
 * Gathers a long query result by awaiting one page after another and joining the rows in order.
 */
#include "services/documents/document_pagination.h"

QCoro::Task<QList<QJsonObject>> collectDocumentRows(std::function<PostgrestBuilder(int first, int last)> pageQuery)
{
    const std::function<PostgrestBuilder(int, int)> query = std::move(pageQuery);
    QList<QJsonObject> rows;
    int start = 0;
    while (true) {
        const PostgrestBuilder builder = query(start, start + document_pagination::kPageSize - 1);
        auto reading = builder.rows();
        const QList<QJsonObject> page = co_await std::move(reading);
        rows.append(page);
        // 1000 rows take three reads, 500, 500 and 0: only a short page ends the loop.
        if (page.size() < document_pagination::kPageSize)
            break;
        start += document_pagination::kPageSize;
    }
    co_return rows;
}
