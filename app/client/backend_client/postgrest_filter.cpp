#include "backend_client/postgrest_filter.h"

#include "backend_client/backend_exception.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

QString PostgrestFilter::plainValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

QString PostgrestFilter::quotedValue(const QVariant &value)
{
    QString text = plainValue(value);
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString PostgrestFilter::listValue(const QVariantList &values)
{
    QStringList items;
    items.reserve(values.size());
    for (const QVariant &value : values)
        items.append(quotedValue(value));
    return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString PostgrestFilter::isValue(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("null");
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // "is" takes keywords only; anything else would be read as grammar.
    throw PostgrestException(0, QStringLiteral("client"), QStringLiteral("is() takes null, true or false"));
}

QString PostgrestFilter::groupText(const QList<PostgrestFilter> &filters)
{
    QStringList parts;
    parts.reserve(filters.size());
    for (const PostgrestFilter &filter : filters)
        parts.append(filter.text());
    return QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

PostgrestFilter PostgrestFilter::compare(const QString &column, const char *op, const QVariant &value)
{
    return PostgrestFilter(column, QLatin1String(op) + QLatin1Char('.') + quotedValue(value));
}

PostgrestFilter PostgrestFilter::eq(const QString &column, const QVariant &value) { return compare(column, "eq", value); }
PostgrestFilter PostgrestFilter::neq(const QString &column, const QVariant &value) { return compare(column, "neq", value); }
PostgrestFilter PostgrestFilter::gt(const QString &column, const QVariant &value) { return compare(column, "gt", value); }
PostgrestFilter PostgrestFilter::gte(const QString &column, const QVariant &value) { return compare(column, "gte", value); }
PostgrestFilter PostgrestFilter::lt(const QString &column, const QVariant &value) { return compare(column, "lt", value); }
PostgrestFilter PostgrestFilter::lte(const QString &column, const QVariant &value) { return compare(column, "lte", value); }
PostgrestFilter PostgrestFilter::like(const QString &column, const QString &pattern) { return compare(column, "like", pattern); }
PostgrestFilter PostgrestFilter::ilike(const QString &column, const QString &pattern) { return compare(column, "ilike", pattern); }

PostgrestFilter PostgrestFilter::is(const QString &column, const QVariant &value)
{
    return PostgrestFilter(column, QLatin1String("is.") + isValue(value));
}

PostgrestFilter PostgrestFilter::in(const QString &column, const QVariantList &values)
{
    return PostgrestFilter(column, QLatin1String("in.") + listValue(values));
}

PostgrestFilter PostgrestFilter::allOf(const QList<PostgrestFilter> &filters)
{
    return PostgrestFilter({}, QLatin1String("and") + groupText(filters));
}

PostgrestFilter PostgrestFilter::anyOf(const QList<PostgrestFilter> &filters)
{
    return PostgrestFilter({}, QLatin1String("or") + groupText(filters));
}

PostgrestFilter PostgrestFilter::negated() const
{
    // Both forms take "not." in front of what follows the column.
    return PostgrestFilter(m_column, QLatin1String("not.") + m_condition);
}

QString PostgrestFilter::text() const
{
    return m_column.isEmpty() ? m_condition : m_column + QLatin1Char('.') + m_condition;
}
