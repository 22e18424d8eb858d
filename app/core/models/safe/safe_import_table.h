#pragma once

#include "models/safe/safe_entry.h"
#include "models/safe/safe_import_plan.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Which column feeds each field of an entry: keys "title", "username", "password", "notes";
// a missing key or a negative index means no column.
using SafeImportMapping = QMap<QString, int>;

// An export file of another password manager read as one table of texts with a header row.
class SafeImportTable final
{
public:
    SafeImportTable(QStringList headers, QList<QStringList> rows, QString format, QStringList warnings);

    // One per column, trimmed; an empty one reads "Colonna " and its 1-based number.
    const QStringList &headers() const { return m_headers; }
    // The data rows, each as long as the headers, cells as the file had them.
    const QList<QStringList> &rows() const { return m_rows; }
    // "CSV / TSV", "JSON / Bitwarden", "KeePass XML", "Excel XLSX" or "1Password 1PUX".
    const QString &format() const { return m_format; }
    // What the file held that is not imported, one text each.
    const QStringList &warnings() const { return m_warnings; }

    // For each of the four fields the first column whose header names it (trimmed, any case),
    // -1 when none does; two fields may get the same column.
    SafeImportMapping suggestedMapping() const;

    // The entries to create against the area's `existing` entries. FormatException "Seleziona
    // la colonna del titolo." without a title column, "Associa ogni colonna a un solo campo."
    // when a column is mapped twice or lies outside the table. Columns not mapped go into the
    // notes as "header: cell" lines.
    SafeImportPlan plan(const SafeImportMapping &mapping, const QList<SafeEntry> &existing) const;

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
    QString m_format;
    QStringList m_warnings;
};
