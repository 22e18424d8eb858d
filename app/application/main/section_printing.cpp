#include "main/section_printing.h"

#include "services/printing/section_print_service.h"
#include "pdf/section_print_table.h"
#include "widgets/section/section_print_hook.h"

void installSectionListPrinter()
{
    setSectionListPrinter([](SectionListPrintJob job) -> QCoro::Task<> {
        std::optional<SectionPrintTable> table;
        if (job.table)
            table = *job.table;
        SectionPrintService service;
        co_await service.printList(job.companyName, job.documentTitle, job.companyId, job.lines, table);
    });
}
