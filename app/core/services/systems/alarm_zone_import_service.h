#pragma once

#include "models/systems/alarm_area.h"
#include "models/systems/alarm_zone.h"
#include "models/systems/parsed_zone_file.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reads zone list files (delimited text, UTF-8 or Latin-1, with or without a header) and writes
// a panel's zones back as one. Stateless: every member is static.
class AlarmZoneImportService final
{
public:
    // Keywords that suggest a column for each target.
    static const QStringList kNumberKeywords;
    static const QStringList kDescriptionKeywords;
    static const QStringList kTypeKeywords;
    static const QStringList kAreaKeywords;
    static const QStringList kNotesKeywords;

    // Every byte sequence gives a result: strict UTF-8 (a leading byte-order mark skipped), else
    // the whole file as Latin-1. Without a header line the headers are "Colonna 1", "Colonna 2"...
    static ParsedZoneFile parse(const QByteArray &bytes);
    // The first header whose lower-case form contains one of the keywords.
    static std::optional<QString> guess(const QStringList &headers, const QStringList &keywords);
    // ";", ",", tab or "|": the most frequent in the line, quotes ignored; a tie to the earlier.
    static QChar delimiter(const QString &line);
    // Cells of one line, trimmed; double quotes anywhere in a cell switch quoting, "" inside quotes
    // is one quote.
    static QStringList split(const QString &line, QChar delimiter);

    // White space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
    // U+202F, U+205F, U+3000 and U+FEFF.
    static bool isWhiteSpace(QChar c);
    static QString trim(const QString &text);
    // Integer text: after trimming, an optional sign and decimal digits or "0x"/"0X" and hex digits,
    // within 64 bits. "007" is 7, never octal.
    static std::optional<qint64> parseInteger(const QString &text);
    // An area or zone number as the pages take it: integer text from 1 up to what the backend's
    // integer column holds.
    static std::optional<int> parseNumber(const QString &text);

    // The export: "Zona;Descrizione;Tipo;Aree;Note" and one line per zone in list order, UTF-8,
    // every line ending in LF. Line breaks inside a field are written as one blank each, so the
    // file reads back line for line.
    static QByteArray exportCsv(const QList<AlarmZone> &zones, const QList<AlarmArea> &areas);
    // The device's name with every character but A-Z, a-z, 0-9, "_" and "-" as "_", then "_zone.csv".
    static QString exportFileName(const QString &deviceName);
    // Names of the zone's areas in the order of its ids, ids without an area skipped.
    static QStringList areaNames(const AlarmZone &zone, const QList<AlarmArea> &areas);
};
