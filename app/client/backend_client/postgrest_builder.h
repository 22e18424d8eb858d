#pragma once

#include "backend_client/http_types.h"
#include "backend_client/postgrest_filter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

enum class Order { Ascending, Descending };
enum class Nulls { First, Last };

// One term of a query's order, as order() added it.
struct OrderTerm
{
    QString column;
    Order direction = Order::Ascending;
    std::optional<Nulls> nulls;

    // Where nulls sort when the term does not say: after the values ascending, before them
    // descending (PostgreSQL's and PostgREST's default).
    bool nullsFirst() const { return nulls ? *nulls == Nulls::First : direction == Order::Descending; }
};

// A read's rows and, when the server counted them, how many rows match in all.
struct CountedRows
{
    QList<QJsonObject> rows;
    std::optional<qint64> total;
};

// An answer's body as it came, for a caller that parses it itself (off the interface thread, say),
// and the total when the query asked for it (withTotal) and the server counted.
struct RawAnswer
{
    QByteArray body;
    std::optional<qint64> total;
};

// One REST query or remote procedure call, built by chaining and run by one of the
// terminal calls (execute, rows, single, maybeSingle, count). A value type: each
// call returns a changed copy, and the terminals copy it into their coroutine.
class PostgrestBuilder
{
public:
    PostgrestBuilder(BackendClient *client, QString path, QByteArray method = "GET", QByteArray body = {});

    // On a read: the columns. On a write: the columns of the rows to give back.
    PostgrestBuilder select(const QString &columns = QStringLiteral("*")) const;

    // Writes. `rows` is one object or an array of objects. remove() is DELETE (a C++ keyword).
    PostgrestBuilder insert(const QJsonValue &rows) const;
    PostgrestBuilder upsert(const QJsonValue &rows, const QString &onConflict = {}, bool ignoreDuplicates = false) const;
    PostgrestBuilder update(const QJsonObject &values) const;
    PostgrestBuilder remove() const;

    PostgrestBuilder eq(const QString &column, const QVariant &value) const;
    PostgrestBuilder neq(const QString &column, const QVariant &value) const;
    PostgrestBuilder gt(const QString &column, const QVariant &value) const;
    PostgrestBuilder gte(const QString &column, const QVariant &value) const;
    PostgrestBuilder lt(const QString &column, const QVariant &value) const;
    PostgrestBuilder lte(const QString &column, const QVariant &value) const;
    PostgrestBuilder like(const QString &column, const QString &pattern) const;
    PostgrestBuilder ilike(const QString &column, const QString &pattern) const;
    PostgrestBuilder is(const QString &column, const QVariant &value) const; // null, true or false
    PostgrestBuilder in(const QString &column, const QVariantList &values) const;
    // "or" and "not" are C++ keywords, hence the names.
    PostgrestBuilder orFilter(const QList<PostgrestFilter> &filters) const;
    PostgrestBuilder notFilter(const PostgrestFilter &filter) const;

    PostgrestBuilder order(const QString &column, Order direction = Order::Ascending,
                           std::optional<Nulls> nulls = std::nullopt) const;
    PostgrestBuilder limit(int count) const;
    PostgrestBuilder range(int from, int to) const; // inclusive, as offset and limit

    PostgrestBuilder timeout(int milliseconds) const;
    PostgrestBuilder options(RequestOptions options) const;
    // Sent on behalf of this access token instead of the client's current session.
    PostgrestBuilder withAccessToken(const QString &accessToken) const;
    // Asks the server to count every matching row as well (an exact count, which costs the server
    // a second pass), given back as the answer's total.
    PostgrestBuilder withTotal() const;

    // The answer as JSON: an array for tables, whatever the procedure returns for rpc.
    QCoro::Task<QJsonValue> execute() const;
    QCoro::Task<QList<QJsonObject>> rows() const;
    // Exactly one row, else PostgrestException PGRST116 (the server checks it too).
    QCoro::Task<QJsonObject> single() const;
    // No row, or one; more than one is PGRST116.
    QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;
    // The exact number of matching rows, without reading them.
    QCoro::Task<qint64> count() const;
    // The rows, with the exact number of all matching rows when the server gives it.
    QCoro::Task<CountedRows> rowsWithTotal() const;
    // The answer unparsed, refused as every other terminal refuses one.
    QCoro::Task<RawAnswer> raw() const;

    HttpRequest request() const; // the request as it would be sent; for tests and logs
    const QList<OrderTerm> &orderTerms() const { return m_order; }
    QString selectedColumns() const; // the select list as sent; "*" when none was given

private:
    PostgrestBuilder filter(const QString &column, const QString &opAndValue) const;
    PostgrestBuilder withPrefer(const QString &preference) const;
    PostgrestBuilder withHeader(const QByteArray &name, const QByteArray &value) const;

    static QCoro::Task<HttpResponse> run(PostgrestBuilder builder);
    static QCoro::Task<QJsonValue> executeOf(PostgrestBuilder builder);
    static QCoro::Task<QList<QJsonObject>> rowsOf(PostgrestBuilder builder);
    static QCoro::Task<QJsonObject> singleOf(PostgrestBuilder builder);
    static QCoro::Task<std::optional<QJsonObject>> maybeSingleOf(PostgrestBuilder builder);
    static QCoro::Task<qint64> countOf(PostgrestBuilder builder);
    static QCoro::Task<CountedRows> rowsWithTotalOf(PostgrestBuilder builder);
    static QCoro::Task<RawAnswer> rawOf(PostgrestBuilder builder);

    BackendClient *m_client;
    QString m_path;
    QByteArray m_method;
    QByteArray m_body;
    QList<QPair<QString, QString>> m_query;
    QStringList m_prefer;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    RequestOptions m_options;
    QList<OrderTerm> m_order;
};
