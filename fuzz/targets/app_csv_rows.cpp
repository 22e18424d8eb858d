// The document viewer's CSV reading alone, without drawing (app_csv_viewer draws small tables):
// every row has a cell.
#include "app_support.h"
#include "fuzz_input.h"

#include "widgets/documents/csv_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    const QString text = QString::fromUtf8(input.data(), qsizetype(input.size()));
    const QList<QStringList> rows = CsvViewer::rowsOf(text);
    for (const QStringList &row : rows)
        fuzz::check(!row.isEmpty(), "a row has a cell");
    return 0;
}
