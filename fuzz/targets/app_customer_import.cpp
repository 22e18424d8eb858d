// The customer and system import's mapping: a CSV table as the import page reads it, its columns
// mapped automatically as the page maps them, and each row's cells through the helpers that turn
// them into a customer or a system (type, name split, system type). What must hold: the automatic
// mapping is one the page accepts; a name split keeps the name's words, trimmed, with one blank
// between words; a type is one the backend knows or the default asked for.
#include "app_support.h"
#include "fuzz_input.h"

#include "pages/imports/import_data_page.h"
#include "services/imports/import_data_service.h"
#include "services/customers/customer_service.h"
#include "services/imports/import_table_reader.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"

#include <QSet>

namespace {

using Import = ImportDataService;

// Stands for the default type the page offers, so a result can be told apart from it.
const QString kDefaultType = QStringLiteral("fuzz-default");

bool wellSpaced(const QString &part)
{
    return part == ImportTableReader::trim(part) && !part.contains(QStringLiteral("  "));
}

// Words as the import tells them apart: white space in the Unicode sense between them.
QStringList wordsOf(const QString &text)
{
    QString blanked = text;
    for (QChar &c : blanked)
        if (AlarmZoneImportService::isWhiteSpace(c))
            c = u' ';
    return blanked.split(u' ', Qt::SkipEmptyParts);
}

void checkSplit(const QString &full, const QString &taxCode)
{
    for (const auto &[nameFirst, surnameFirst] : {std::pair{false, false}, {true, false}, {false, true}}) {
        const auto [first, last] = Import::splitFullName(full, nameFirst, surnameFirst, taxCode);
        fuzz::check(wellSpaced(first) && wellSpaced(last), "a split name is trimmed, one blank between words");
        if (ImportTableReader::isBlank(full)) {
            fuzz::check(first.isEmpty() && last.isEmpty(), "a blank name splits into nothing");
            continue;
        }
        fuzz::check(!first.isEmpty(), "a name gives a first name");
        if (full.contains(u','))
            continue; // "Surname, Name": the comma goes, the words around it stay
        const QStringList words = wordsOf(full);
        const QStringList kept = wordsOf(first + u' ' + last);
        const QStringList swapped = wordsOf(last + u' ' + first);
        fuzz::check(kept == words || swapped == words, "a split keeps the name's words in order");
    }
}

void checkCustomerRow(const Import::FieldMapping &mapping, const QStringList &cells)
{
    const auto cell = [&](const char *key) { return Import::mapped(mapping, cells, QString::fromLatin1(key)); };
    const QString vatNumber = CustomerService::normalizeVatNumber(cell("vat_number"));
    const QString taxCode = CustomerService::normalizeFiscalCode(cell("tax_code"));
    const QString type = Import::detectCustomerType(cell("company_name"), cell("customer_type"), kDefaultType,
                                                    cell("first_name"), cell("full_name"), cell("last_name"), taxCode,
                                                    vatNumber);
    fuzz::check(type == u"company" || type == u"private" || type == kDefaultType, "a customer type the backend knows");
    fuzz::check(vatNumber.isEmpty() || type == u"company", "a VAT number makes a company");
    for (const char *key : {"full_name", "first_name", "last_name", "company_name"})
        checkSplit(cell(key), taxCode);
}

void checkSystemRow(const Import::FieldMapping &mapping, const QStringList &cells)
{
    static const QSet<QString> known{QStringLiteral("intrusion"), QStringLiteral("cctv"),    QStringLiteral("fire"),
                                     QStringLiteral("access_control"), QStringLiteral("network"), QStringLiteral("voice"),
                                     QStringLiteral("home_automation"), kDefaultType};
    const QString typeCell = Import::mapped(mapping, cells, QStringLiteral("system_type"));
    const QString type = Import::normalizeSystemType(typeCell, kDefaultType);
    fuzz::check(known.contains(type), "a system type the backend knows");
    fuzz::check(!ImportTableReader::isBlank(typeCell) || type == kDefaultType, "no type cell gives the default");
}

void checkMapping(const ImportTable &table, ImportEntityType entityType)
{
    const QList<std::optional<QString>> automatic = ImportDataPage::automaticMapping(table.headers, entityType);
    fuzz::check(automatic.size() == table.headers.size(), "every column gets a choice");
    Import::FieldMapping mapping;
    try {
        mapping = ImportDataPage::reverseMapping(automatic, entityType);
    } catch (const AppException &) {
        fuzz::fail("the automatic mapping is one the page accepts");
    }
    for (const QStringList &row : table.rows) {
        if (entityType == ImportEntityType::customers)
            checkCustomerRow(mapping, row);
        else
            checkSystemRow(mapping, row);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ImportTable table;
    try {
        table = ImportTableReader::read(QStringLiteral("anagrafica.csv"), fuzz::bytes(fuzz::text(data, size)));
    } catch (const AppException &) {
        return 0; // refused with the text the import page shows
    }
    checkMapping(table, ImportEntityType::customers);
    checkMapping(table, ImportEntityType::systems);
    return 0;
}
