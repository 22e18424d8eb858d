#include "backend_client/read_paged_lanes.h"

#include "backend_client/backend_exception.h"
#include "backend_client/keyset_cursor.h"
#include "utils/run_on_thread.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace {

using Build = std::function<void(int lane, const QList<QJsonObject> &rows)>;

struct PageRead
{
    qsizetype size = 0;
    QJsonObject last;
    std::exception_ptr failure;
};

// A first key's value as the filter sends it, with a rank that orders values as the server does.
struct Boundary
{
    QVariant value;
    qint64 rank = 0;
};

enum class KeyKind
{
    Number,
    Time
};

// Whole numbers and date-times only: their order on the client is the server's (a time is
// ranked to the millisecond, so two times within one are never told apart and stay in one lane).
std::optional<Boundary> boundaryOf(const QJsonValue &value, KeyKind &kind, bool first)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if ((!first && kind != KeyKind::Number) || std::trunc(number) != number || std::abs(number) >= 9007199254740992.0)
            return std::nullopt;
        kind = KeyKind::Number;
        return Boundary{qint64(number), qint64(number)};
    }
    if (value.isString()) {
        const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if ((!first && kind != KeyKind::Time) || !time.isValid())
            return std::nullopt;
        kind = KeyKind::Time;
        return Boundary{value.toString(), time.toMSecsSinceEpoch()};
    }
    return std::nullopt;
}

// A table read answers with an array of objects.
QList<QJsonObject> rowsOfBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw PostgrestException(0, QStringLiteral("client"), QStringLiteral("The answer is not JSON"));
    const QJsonArray array = document.array();
    QList<QJsonObject> rows;
    rows.reserve(array.size());
    for (const QJsonValue &row : array)
        rows.append(row.toObject());
    return rows;
}

// Parses a page and hands it to `build` on a thread of its own: the interface thread only sends
// the requests and stays free while a page of a thousand rows is read.
QCoro::Task<PageRead> takePage(QByteArray body, int lane, Build build)
{
    std::function<PageRead()> work = [body = std::move(body), lane, build = std::move(build)] {
        PageRead page;
        try {
            const QList<QJsonObject> rows = rowsOfBody(body);
            page.size = rows.size();
            if (!rows.isEmpty())
                page.last = rows.constLast();
            build(lane, rows);
        } catch (...) {
            page.failure = std::current_exception();
        }
        return page;
    };
    auto running = runOnThread(std::move(work), std::chrono::milliseconds(-1));
    std::optional<PageRead> page = co_await std::move(running);
    if (page && page->failure)
        std::rethrow_exception(page->failure);
    PageRead read = page.value_or(PageRead{});
    co_return read;
}

// The rows of a lane past the next lane's first key value, which that lane reads.
PostgrestBuilder boundedBy(const PostgrestBuilder &query, const QString &column, bool descending,
                           const std::optional<Boundary> &next)
{
    if (!next)
        return query;
    return descending ? query.gt(column, next->value) : query.lt(column, next->value);
}

// One lane: from `start` on, each page after the last row of the one before. A bounded lane ends
// with its first short page; the last one goes on to the null stretch as a one-lane read does.
// A lane that fails sets `stop`, and the others ask for no further page.
QCoro::Task<> readLane(KeysetCursor cursor, int lane, qsizetype step, std::optional<PostgrestBuilder> start,
                       QString column, bool descending, std::optional<Boundary> next, Build build,
                       std::shared_ptr<bool> stop)
{
    std::optional<PostgrestBuilder> query = std::move(start);
    try {
        while (query && !*stop) {
            auto asking = query->limit(int(step)).raw();
            RawAnswer answer = co_await std::move(asking);
            auto taking = takePage(std::move(answer.body), lane, build);
            const PageRead page = co_await std::move(taking);
            if (page.size >= step) {
                query = cursor.after(page.last);
                if (query)
                    query = boundedBy(*query, column, descending, next);
            } else {
                query = next ? std::nullopt : cursor.nextStretch();
            }
        }
    } catch (...) {
        *stop = true;
        throw;
    }
}

// The first key's value at each of `offsets`, as the query orders its rows; null where the list
// holds no such row or no value there.
QCoro::Task<QList<QJsonValue>> probe(PostgrestBuilder query, QString column, QList<qint64> offsets)
{
    std::vector<QCoro::Task<QList<QJsonObject>>> asked;
    for (const qint64 offset : std::as_const(offsets))
        asked.push_back(query.select(column).range(int(offset), int(offset)).rows());
    QList<QJsonValue> values;
    std::exception_ptr failure;
    for (auto &task : asked) {
        try {
            const QList<QJsonObject> rows = co_await std::move(task);
            values.append(rows.isEmpty() ? QJsonValue() : rows.first().value(column));
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return values;
}

} // namespace

QCoro::Task<> readPagedInLanes(PostgrestBuilder query, int pageSize,
                               std::function<void(int lane, const QList<QJsonObject> &rows)> build)
{
    KeysetCursor cursor(std::move(query));
    // The first page asks for the total: a list that fits in it ends there, and a long one is
    // split by it.
    auto asking = cursor.query().limit(pageSize).withTotal().raw();
    RawAnswer first = co_await std::move(asking);
    const std::optional<qint64> total = first.total;
    auto taking = takePage(std::move(first.body), 0, build);
    const PageRead page = co_await std::move(taking);
    if (page.size == 0 || (total && page.size >= *total))
        co_return;
    // The size asked for, or the server's own cap below it: only a page shorter than this ends
    // a stretch. The total is not trusted to end the read, as rows added meanwhile come after it.
    const qsizetype step = page.size;
    const OrderTerm lead = cursor.query().orderTerms().first();
    const bool descending = lead.direction == Order::Descending;

    // Where the lanes start: the first key at even offsets, kept only while each lies strictly
    // beyond the one before (the first page's last row first), so no two lanes share a value.
    QList<Boundary> starts;
    const int lanes = total ? int(std::min<qint64>(kPagedLanes, *total / (2 * step))) : 1;
    KeyKind kind = KeyKind::Number;
    std::optional<Boundary> reached =
        lanes > 1 && !lead.nullsFirst() ? boundaryOf(page.last.value(lead.column), kind, true) : std::nullopt;
    if (reached) {
        QList<qint64> offsets;
        for (int lane = 1; lane < lanes; ++lane)
            offsets.append(*total * lane / lanes);
        auto probing = probe(cursor.query(), lead.column, offsets);
        const QList<QJsonValue> values = co_await std::move(probing);
        for (const QJsonValue &value : values) {
            const std::optional<Boundary> boundary = boundaryOf(value, kind, false);
            if (boundary && (descending ? boundary->rank < reached->rank : boundary->rank > reached->rank)) {
                starts.append(*boundary);
                reached = boundary;
            }
        }
    }

    std::vector<QCoro::Task<>> reading;
    const auto stop = std::make_shared<bool>(false);
    const auto nextStart = [&starts](qsizetype lane) {
        return lane < starts.size() ? std::optional<Boundary>(starts.at(lane)) : std::nullopt;
    };
    std::optional<PostgrestBuilder> rest = cursor.after(page.last);
    if (rest)
        rest = boundedBy(*rest, lead.column, descending, nextStart(0));
    reading.push_back(readLane(cursor, 0, step, rest, lead.column, descending, nextStart(0), build, stop));
    for (qsizetype lane = 1; lane <= starts.size(); ++lane) {
        const Boundary &from = starts.at(lane - 1);
        const PostgrestBuilder within = descending ? cursor.query().lte(lead.column, from.value)
                                                   : cursor.query().gte(lead.column, from.value);
        reading.push_back(readLane(KeysetCursor(cursor.query()), int(lane), step,
                                   boundedBy(within, lead.column, descending, nextStart(lane)), lead.column, descending,
                                   nextStart(lane), build, stop));
    }
    // Every lane ends before the read does, also when one fails: nothing is left running on
    // what this read holds.
    std::exception_ptr failure;
    for (auto &lane : reading) {
        try {
            co_await std::move(lane);
        } catch (...) {
            failure = failure ? failure : std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}
