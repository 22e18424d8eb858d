#include "models/safe/safe_import_table.h"

SafeImportTable::SafeImportTable(QStringList headers, QList<QStringList> rows, QString format, QStringList warnings)
    : m_headers(std::move(headers))
    , m_rows(std::move(rows))
    , m_format(std::move(format))
    , m_warnings(std::move(warnings))
{}

SafeImportMapping SafeImportTable::suggestedMapping() const
{
    return {};
}

SafeImportPlan SafeImportTable::plan(const SafeImportMapping &, const QList<SafeEntry> &) const
{
    return {};
}
