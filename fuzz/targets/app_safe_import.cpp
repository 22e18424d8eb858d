// The password safe's import reader and plan: the first line is the chosen file's name (its
// extension picks the format), the rest the file's bytes; "@@<entry>" sections become an archive
// (see archiveOf) for xlsx and 1pux.
#include "app_support.h"
#include "fuzz_input.h"

#include "models/safe/safe_import_table.h"
#include "services/safe/safe_import_parser.h"
#include "utils/app_exception.h"

#include "safe_json.h"
#include "safe_text.h"

namespace {

bool shownToUser(const QString &text)
{
    static const QStringList known = {
        QStringLiteral("Formato non valido. Controlla il file esportato."),
        QStringLiteral("File vuoto o troppo grande: massimo 5 MB."),
        QStringLiteral("Archivio troppo grande. Esporta un gruppo più piccolo."),
        QStringLiteral("Esporta prima in CSV, JSON, XML, XLSX o 1PUX."),
        QStringLiteral("Il file è cifrato. Esporta una copia non cifrata dal programma originale."),
        QStringLiteral("Massimo 2000 voci e 128 colonne per importazione."),
        QStringLiteral("Il file deve contenere intestazioni e almeno una voce."),
        QStringLiteral("Le righe non hanno lo stesso numero di colonne."),
        QStringLiteral("Il foglio contiene formule: esporta i valori in CSV prima di importare."),
        QStringLiteral("Nessuna password o nota importabile nel file.")};
    return known.contains(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [name, content] = fuzz::firstLine(fuzz::text(data, size));
    const QString fileName = QString::fromUtf8(name.data(), qsizetype(name.size())).toLower();
    const QByteArray bytes = fileName.endsWith(QLatin1String(".xlsx")) || fileName.endsWith(QLatin1String(".1pux"))
                                 ? fuzz::archiveOf(content)
                                 : fuzz::bytes(content);
    std::optional<SafeImportTable> table;
    try {
        table.emplace(SafeImportParser::parse(fileName, bytes));
    } catch (const FormatException &error) {
        fuzz::check(shownToUser(error.message()), "only the texts meant for the user pass",
                    error.message().toStdString());
        return 0;
    }
    fuzz::check(!table->rows().isEmpty() && table->rows().size() <= 2000, "1 to 2000 entries");
    fuzz::check(table->headers().size() <= 128, "at most 128 columns");
    for (const QString &header : table->headers())
        fuzz::check(!header.isEmpty() && header == header.trimmed(), "a header is named and trimmed");
    for (const QStringList &row : table->rows())
        fuzz::check(row.size() == table->headers().size(), "every row is as wide as the headers");
    try {
        const SafeImportPlan plan = table->plan(table->suggestedMapping(), {});
        fuzz::check(qsizetype(plan.entries.size()) + plan.duplicates + plan.rejected.size() == table->rows().size(),
                    "every row is planned, counted or rejected");
        for (const morvane::safe::ReservedContent &entry : plan.entries) {
            fuzz::check(morvane::safe::hasUtf16LengthBetween(entry.title(), 1, 500), "a planned title can be saved");
            fuzz::check(morvane::safe::compactJson(entry.toJson()).size() <= 65536, "a planned entry can be saved");
        }
    } catch (const FormatException &error) {
        fuzz::check(error.message() == QStringLiteral("Seleziona la colonna del titolo.")
                        || error.message() == QStringLiteral("Associa ogni colonna a un solo campo."),
                    "a plan fails only on its mapping", error.message().toStdString());
    }
    return 0;
}
