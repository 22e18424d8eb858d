#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class SectionPrintTable;

// One list print as the section controls ask for it: the arguments of the section list
// printing service.
struct SectionListPrintJob
{
    QString companyName;
    QString documentTitle;
    QStringList lines;                               // printed when there is no table
    std::shared_ptr<const SectionPrintTable> table;  // optional
    std::optional<QString> companyId;                // whose profile heads the print
};

using SectionListPrinter = std::function<QCoro::Task<>(SectionListPrintJob)>;

// The section list printing service installs itself here at start-up (and a test may install a
// recorder); the toolbar and the mobile menu print only through printSectionList, so they do not
// depend on how printing is done. An empty printer uninstalls.
void setSectionListPrinter(SectionListPrinter printer);

// Runs the installed printer. Without one it throws AppException("Stampa non disponibile in
// questa versione.") so the caller reports the print as failed instead of pretending it worked.
QCoro::Task<> printSectionList(SectionListPrintJob job);
