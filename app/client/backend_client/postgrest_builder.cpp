#include "backend_client/postgrest_builder.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

QString encodePath(const QString &path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

// Drops blanks outside double quotes, as PostgREST's select grammar expects.
QString compactColumns(const QString &columns)
{
    QString result;
    result.reserve(columns.size());
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        result.append(c);
    }
    return result;
}

// A refused query, with a body that is no PostgREST error (a proxy's page) shown as it came.
PostgrestException restError(const HttpResponse &response)
{
    const QString fallback = response.body.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                                     : QString::fromUtf8(response.body);
    return postgrestError(response, fallback);
}

PostgrestException notOneRow(qsizetype count)
{
    return PostgrestException(406, QStringLiteral("PGRST116"),
                              QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                              QStringLiteral("The result contains %1 rows").arg(count));
}

// QJsonDocument reads objects and arrays only; a procedure may answer with a scalar, which is
// read wrapped in an array. Rows (an array or an object) are read as they came, without copying
// a large answer to wrap it.
QJsonValue parseJson(const QByteArray &body)
{
    qsizetype first = 0;
    while (first < body.size() && QChar::isSpace(uchar(body.at(first))))
        ++first;
    if (first == body.size())
        return QJsonValue::Null;
    const bool container = body.at(first) == '[' || body.at(first) == '{';
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(container ? body : "[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        throw PostgrestException(0, QStringLiteral("client"), QStringLiteral("The answer is not JSON"));
    if (container)
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return document.array().at(0);
}

QList<QJsonObject> rowsIn(const QJsonValue &value)
{
    QList<QJsonObject> rows;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        rows.reserve(array.size());
        for (const QJsonValue &row : array)
            rows.append(row.toObject());
    } else if (value.isObject()) {
        rows.append(value.toObject());
    } else if (!value.isNull()) {
        throw PostgrestException(0, QStringLiteral("client"), QStringLiteral("The answer holds no rows"));
    }
    return rows;
}

// The total after the slash of Content-Range ("0-24/3573", "*/0"); none for "*" or no header.
std::optional<qint64> totalIn(const HttpResponse &response)
{
    const QByteArray range = response.header("Content-Range");
    const qsizetype slash = range.indexOf('/');
    bool ok = false;
    const qint64 total = slash >= 0 ? range.mid(slash + 1).toLongLong(&ok) : 0;
    if (!ok || total < 0)
        return std::nullopt;
    return total;
}

} // namespace

PostgrestBuilder::PostgrestBuilder(BackendClient *client, QString path, QByteArray method, QByteArray body)
    : m_client(client)
    , m_path(std::move(path))
    , m_method(std::move(method))
    , m_body(std::move(body))
{
}

PostgrestBuilder PostgrestBuilder::select(const QString &columns) const
{
    PostgrestBuilder next = *this;
    next.m_query.removeIf([](const auto &pair) { return pair.first == QLatin1String("select"); });
    next.m_query.append({QStringLiteral("select"), compactColumns(columns)});
    if (m_method != "GET" && m_method != "HEAD") {
        next.m_prefer.removeIf([](const QString &p) { return p.startsWith(QLatin1String("return=")); });
        next.m_prefer.append(QStringLiteral("return=representation"));
    }
    return next;
}

PostgrestBuilder PostgrestBuilder::insert(const QJsonValue &rows) const
{
    PostgrestBuilder next = *this;
    next.m_method = "POST";
    next.m_body = rows.isArray() ? QJsonDocument(rows.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(rows.toObject()).toJson(QJsonDocument::Compact);
    return next;
}

PostgrestBuilder PostgrestBuilder::upsert(const QJsonValue &rows, const QString &onConflict, bool ignoreDuplicates) const
{
    PostgrestBuilder next = insert(rows);
    next.m_prefer.append(ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                          : QStringLiteral("resolution=merge-duplicates"));
    if (!onConflict.isEmpty())
        next.m_query.append({QStringLiteral("on_conflict"), compactColumns(onConflict)});
    return next;
}

PostgrestBuilder PostgrestBuilder::update(const QJsonObject &values) const
{
    PostgrestBuilder next = *this;
    next.m_method = "PATCH";
    next.m_body = QJsonDocument(values).toJson(QJsonDocument::Compact);
    return next;
}

PostgrestBuilder PostgrestBuilder::remove() const
{
    PostgrestBuilder next = *this;
    next.m_method = "DELETE";
    next.m_body.clear();
    return next;
}

PostgrestBuilder PostgrestBuilder::filter(const QString &column, const QString &opAndValue) const
{
    PostgrestBuilder next = *this;
    next.m_query.append({column, opAndValue});
    return next;
}

PostgrestBuilder PostgrestBuilder::eq(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("eq.") + PostgrestFilter::plainValue(value));
}

PostgrestBuilder PostgrestBuilder::neq(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("neq.") + PostgrestFilter::plainValue(value));
}

PostgrestBuilder PostgrestBuilder::gt(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("gt.") + PostgrestFilter::plainValue(value));
}

PostgrestBuilder PostgrestBuilder::gte(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("gte.") + PostgrestFilter::plainValue(value));
}

PostgrestBuilder PostgrestBuilder::lt(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("lt.") + PostgrestFilter::plainValue(value));
}

PostgrestBuilder PostgrestBuilder::lte(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("lte.") + PostgrestFilter::plainValue(value));
}

PostgrestBuilder PostgrestBuilder::like(const QString &column, const QString &pattern) const
{
    return filter(column, QLatin1String("like.") + pattern);
}

PostgrestBuilder PostgrestBuilder::ilike(const QString &column, const QString &pattern) const
{
    return filter(column, QLatin1String("ilike.") + pattern);
}

PostgrestBuilder PostgrestBuilder::is(const QString &column, const QVariant &value) const
{
    return filter(column, QLatin1String("is.") + PostgrestFilter::isValue(value));
}

PostgrestBuilder PostgrestBuilder::in(const QString &column, const QVariantList &values) const
{
    return filter(column, QLatin1String("in.") + PostgrestFilter::listValue(values));
}

PostgrestBuilder PostgrestBuilder::orFilter(const QList<PostgrestFilter> &filters) const
{
    return filter(QStringLiteral("or"), PostgrestFilter::groupText(filters));
}

PostgrestBuilder PostgrestBuilder::notFilter(const PostgrestFilter &condition) const
{
    if (condition.column().isEmpty()) {
        // A group "or(...)" becomes the parameter "not.or" with the list as its value.
        const qsizetype paren = condition.condition().indexOf(QLatin1Char('('));
        return filter(QLatin1String("not.") + condition.condition().left(paren), condition.condition().mid(paren));
    }
    return filter(condition.column(), QLatin1String("not.") + condition.condition());
}

PostgrestBuilder PostgrestBuilder::order(const QString &column, Order direction, std::optional<Nulls> nulls) const
{
    QString term = column + (direction == Order::Ascending ? QLatin1String(".asc") : QLatin1String(".desc"));
    if (nulls)
        term += *nulls == Nulls::First ? QLatin1String(".nullsfirst") : QLatin1String(".nullslast");
    PostgrestBuilder next = *this;
    next.m_order.append({column, direction, nulls});
    for (auto &[key, value] : next.m_query) {
        if (key == QLatin1String("order")) {
            value += QLatin1Char(',') + term;
            return next;
        }
    }
    next.m_query.append({QStringLiteral("order"), term});
    return next;
}

PostgrestBuilder PostgrestBuilder::limit(int count) const
{
    PostgrestBuilder next = *this;
    next.m_query.removeIf([](const auto &pair) { return pair.first == QLatin1String("limit"); });
    next.m_query.append({QStringLiteral("limit"), QString::number(count)});
    return next;
}

PostgrestBuilder PostgrestBuilder::range(int from, int to) const
{
    PostgrestBuilder next = limit(to - from + 1);
    next.m_query.removeIf([](const auto &pair) { return pair.first == QLatin1String("offset"); });
    next.m_query.append({QStringLiteral("offset"), QString::number(from)});
    return next;
}

PostgrestBuilder PostgrestBuilder::timeout(int milliseconds) const
{
    PostgrestBuilder next = *this;
    next.m_options.timeoutMs = milliseconds;
    return next;
}

PostgrestBuilder PostgrestBuilder::options(RequestOptions options) const
{
    PostgrestBuilder next = *this;
    next.m_options = options;
    return next;
}

PostgrestBuilder PostgrestBuilder::withPrefer(const QString &preference) const
{
    PostgrestBuilder next = *this;
    next.m_prefer.append(preference);
    return next;
}

PostgrestBuilder PostgrestBuilder::withTotal() const
{
    const QString exact = QStringLiteral("count=exact");
    return m_prefer.contains(exact) ? *this : withPrefer(exact);
}

PostgrestBuilder PostgrestBuilder::withAccessToken(const QString &accessToken) const
{
    return withHeader("Authorization", "Bearer " + accessToken.toUtf8());
}

PostgrestBuilder PostgrestBuilder::withHeader(const QByteArray &name, const QByteArray &value) const
{
    PostgrestBuilder next = *this;
    next.m_headers.append({name, value});
    return next;
}

QString PostgrestBuilder::selectedColumns() const
{
    for (const auto &[key, value] : m_query)
        if (key == QLatin1String("select"))
            return value;
    return QStringLiteral("*");
}

HttpRequest PostgrestBuilder::request() const
{
    HttpRequest request;
    request.method = m_method;
    request.options = m_options;
    request.body = m_body;

    // Every key and value fully percent-encoded: "+", "&" and "#" in user text stay text.
    QStringList pairs;
    pairs.reserve(m_query.size());
    for (const auto &[key, value] : m_query)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
    QString path = QStringLiteral("/rest/v1/") + encodePath(m_path);
    if (!pairs.isEmpty())
        path += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    request.url = m_client->endpoint(path);

    request.headers = m_headers;
    if (!m_prefer.isEmpty())
        request.headers.emplaceBack("Prefer", m_prefer.join(QLatin1Char(',')).toUtf8());
    if (!m_body.isEmpty())
        request.headers.emplaceBack("Content-Type", "application/json");
    return request;
}

QCoro::Task<HttpResponse> PostgrestBuilder::run(PostgrestBuilder builder)
{
    HttpResponse response = co_await builder.m_client->send(builder.request());
    if (!response.isSuccess())
        throw restError(response);
    co_return response;
}

QCoro::Task<QJsonValue> PostgrestBuilder::executeOf(PostgrestBuilder builder)
{
    const HttpResponse response = co_await run(std::move(builder));
    co_return parseJson(response.body);
}

QCoro::Task<QList<QJsonObject>> PostgrestBuilder::rowsOf(PostgrestBuilder builder)
{
    const QJsonValue value = co_await executeOf(std::move(builder));
    co_return rowsIn(value);
}

QCoro::Task<QJsonObject> PostgrestBuilder::singleOf(PostgrestBuilder builder)
{
    // The object media type makes the server refuse (and roll back) anything but one row.
    const QJsonValue value =
        co_await executeOf(builder.withHeader("Accept", "application/vnd.pgrst.object+json"));
    if (value.isObject())
        co_return value.toObject();
    const QJsonArray array = value.toArray();
    if (array.size() != 1)
        throw notOneRow(array.size());
    co_return array.at(0).toObject();
}

QCoro::Task<std::optional<QJsonObject>> PostgrestBuilder::maybeSingleOf(PostgrestBuilder builder)
{
    const QList<QJsonObject> rows = co_await rowsOf(std::move(builder));
    if (rows.size() > 1)
        throw notOneRow(rows.size());
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<qint64> PostgrestBuilder::countOf(PostgrestBuilder builder)
{
    if (builder.m_method == "GET")
        builder.m_method = "HEAD";
    const HttpResponse response = co_await run(builder.withTotal());
    const std::optional<qint64> total = totalIn(response);
    if (!total)
        throw PostgrestException(response.status, QStringLiteral("client"),
                                 QStringLiteral("The answer holds no row count"));
    co_return *total;
}

QCoro::Task<CountedRows> PostgrestBuilder::rowsWithTotalOf(PostgrestBuilder builder)
{
    const HttpResponse response = co_await run(builder.withTotal());
    CountedRows counted;
    counted.rows = rowsIn(parseJson(response.body));
    counted.total = totalIn(response);
    co_return counted;
}

QCoro::Task<RawAnswer> PostgrestBuilder::rawOf(PostgrestBuilder builder)
{
    HttpResponse response = co_await run(std::move(builder));
    RawAnswer answer;
    answer.total = totalIn(response);
    answer.body = std::move(response.body);
    co_return answer;
}

QCoro::Task<QJsonValue> PostgrestBuilder::execute() const
{
    return executeOf(*this);
}

QCoro::Task<QList<QJsonObject>> PostgrestBuilder::rows() const
{
    return rowsOf(*this);
}

QCoro::Task<QJsonObject> PostgrestBuilder::single() const
{
    return singleOf(*this);
}

QCoro::Task<std::optional<QJsonObject>> PostgrestBuilder::maybeSingle() const
{
    return maybeSingleOf(*this);
}

QCoro::Task<qint64> PostgrestBuilder::count() const
{
    return countOf(*this);
}

QCoro::Task<CountedRows> PostgrestBuilder::rowsWithTotal() const
{
    return rowsWithTotalOf(*this);
}

QCoro::Task<RawAnswer> PostgrestBuilder::raw() const
{
    return rawOf(*this);
}
