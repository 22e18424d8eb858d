#include "widgets/section/section_print_hook.h"

#include "utils/app_exception.h"

namespace {

SectionListPrinter &installedPrinter()
{
    static SectionListPrinter printer;
    return printer;
}

} // namespace

void setSectionListPrinter(SectionListPrinter printer)
{
    installedPrinter() = std::move(printer);
}

QCoro::Task<> printSectionList(SectionListPrintJob job)
{
    // A copy, so a printer replaced meanwhile does not pull the function out from under the call.
    const SectionListPrinter printer = installedPrinter();
    if (!printer)
        throw AppException(QStringLiteral("Stampa non disponibile in questa versione."));
    co_await printer(std::move(job));
}
