#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// One condition inside an or/and group or a negation, written in PostgREST's
// grammar with every value double-quoted and escaped, so user text stays a value.
class PostgrestFilter
{
public:
    static PostgrestFilter eq(const QString &column, const QVariant &value);
    static PostgrestFilter neq(const QString &column, const QVariant &value);
    static PostgrestFilter gt(const QString &column, const QVariant &value);
    static PostgrestFilter gte(const QString &column, const QVariant &value);
    static PostgrestFilter lt(const QString &column, const QVariant &value);
    static PostgrestFilter lte(const QString &column, const QVariant &value);
    static PostgrestFilter like(const QString &column, const QString &pattern);
    static PostgrestFilter ilike(const QString &column, const QString &pattern);
    static PostgrestFilter is(const QString &column, const QVariant &value); // null, true or false
    static PostgrestFilter in(const QString &column, const QVariantList &values);
    static PostgrestFilter allOf(const QList<PostgrestFilter> &filters);
    static PostgrestFilter anyOf(const QList<PostgrestFilter> &filters);

    PostgrestFilter negated() const;
    // "column.op.value", or for a group "or(...)" / "and(...)" with an empty column.
    QString text() const;
    const QString &column() const { return m_column; }
    const QString &condition() const { return m_condition; }

    // Value texts as PostgREST reads them.
    static QString plainValue(const QVariant &value);   // after "eq.": taken literally up to the end
    static QString quotedValue(const QVariant &value);  // inside lists and groups
    static QString listValue(const QVariantList &values);
    static QString isValue(const QVariant &value);       // refuses anything but null/true/false
    static QString groupText(const QList<PostgrestFilter> &filters);

private:
    PostgrestFilter(QString column, QString condition)
        : m_column(std::move(column)), m_condition(std::move(condition)) {}
    static PostgrestFilter compare(const QString &column, const char *op, const QVariant &value);

    QString m_column;
    QString m_condition;
};
