#include "backend_client/read_paged_each.h"

#include <deque>

namespace {

// Pages asked for at once once the total is known: a list of 20,000 rows is otherwise 20 round
// trips one after another, and the server works on the next pages while this side decodes one.
constexpr int kPagesInFlight = 4;

} // namespace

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

    // With a total, the remaining ranges are known: read them side by side, in pages as large as
    // the first one came back (a server's row cap below the size asked for), handed over in
    // order. A page that comes back other than expected (rows added or removed meanwhile) drops
    // what is still in flight and the read goes on one page at a time from what was received.
    if (total && last > 0 && received < *total) {
        const qint64 step = last;
        qint64 nextFrom = received;
        std::deque<std::pair<qint64, QCoro::Task<QList<QJsonObject>>>> inFlight;
        const auto ask = [&] {
            while (int(inFlight.size()) < kPagesInFlight && nextFrom < *total) {
                inFlight.emplace_back(nextFrom, page(int(nextFrom), int(nextFrom + step - 1)).rows());
                nextFrom += step;
            }
        };
        ask();
        while (!inFlight.empty()) {
            auto [from, task] = std::move(inFlight.front());
            inFlight.pop_front();
            const QList<QJsonObject> chunk = co_await std::move(task);
            const qint64 expected = std::min(step, *total - from);
            take(chunk);
            received += chunk.size();
            last = chunk.size();
            if (chunk.size() != expected) {
                inFlight.clear(); // their answers are dropped when they come
                break;
            }
            ask();
        }
    }
    while (last > 0 && !(total && received >= *total)) {
        const int from = int(received);
        auto next = page(from, from + pageSize - 1).rows();
        const QList<QJsonObject> chunk = co_await std::move(next);
        take(chunk);
        received += chunk.size();
        last = chunk.size();
    }
}
