#pragma once

#include "models/safe/safe_import_table.h"

#include "safe_json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class BoundedArchive;

// Reads the export of another password manager into a SafeImportTable, by the file name's
// extension: csv, tsv, txt, json, xml, xlsx, 1pux. Holds no state between calls.
class SafeImportParser final
{
public:
    // The table of `bytes` read from the file `name`. The bytes stay the caller's to wipe; what
    // this inflates or decodes from them is wiped before it returns, also on failure. Every
    // failure is a FormatException: "File vuoto o troppo grande: massimo 5 MB.", one of the
    // texts meant for the user (archive too large, other format, encrypted, too many rows or
    // columns, no entries, uneven rows, formulas, nothing importable), or "Formato non valido.
    // Controlla il file esportato." for anything else.
    static SafeImportTable parse(const QString &name, QByteArrayView bytes);

private:
    // One record of a named-field export: field names in order of first appearance.
    using Record = QList<std::pair<QString, QString>>;

    static QString decode(QByteArrayView bytes);
    static QChar delimiter(const QString &text);
    static QList<QStringList> csv(const QString &text, QChar delimiter);
    static SafeImportTable json(const QString &text);
    static SafeImportTable keepass(const QString &text);
    static SafeImportTable records(const QList<Record> &records, const QString &format, const QStringList &warnings);
    static SafeImportTable table(QList<QStringList> rows, const QString &format, const QStringList &warnings);
    static void xml(const QString &text);
    static QString archiveText(BoundedArchive &archive, const QString &name);
    static SafeImportTable xlsx(BoundedArchive &archive);
    static SafeImportTable onePassword(BoundedArchive &archive);
    // A JSON value as a cell: null is empty, a text stays as it is, anything else is its compact JSON.
    static QString str(const morvane::safe::SecretJson &value);
};
