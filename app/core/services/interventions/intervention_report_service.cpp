/*
 * Gathers what an intervention's PDF needs in three awaited steps, one after another: the company
 * profile, the logo whose path the profile holds, and the theme with the print fonts. Only then is
 * the document laid out, in one plain call. Printing goes through the same build, so a failure
 * there ends the call before a dialog opens.
 */
#include "services/interventions/intervention_report_service.h"

#include "backend_client/backend_client.h"
#include "pdf/intervention_pdf_builder.h"
#include "pdf/print_fonts.h"
#include "platform/platform.h"
#include "platform/printing.h"
#include "services/company/company_profile_service.h"
#include "services/printing/section_print_service.h"

#include <QDate>

InterventionReportService::InterventionReportService()
    : m_client(&BackendClient::instance())
{}

QCoro::Task<QByteArray> InterventionReportService::buildPdf(Company company, Intervention intervention,
                                                            QString technicianName)
{
    CompanyProfileService profiles(*m_client);
    const QString companyId = company.id();
    auto reading = profiles.getProfile(companyId);
    const CompanyProfile profile = co_await std::move(reading);
    const std::optional<QString> logoPath = profile.logoPath();
    auto downloading = profiles.downloadLogo(logoPath);
    const std::optional<QByteArray> logo = co_await std::move(downloading);
    auto loading = PrintFonts::load();
    const PdfTheme theme = co_await std::move(loading);
    QByteArray pdf = InterventionPdfBuilder::buildPdf(company, intervention, logo, profile, technicianName, theme);
    co_return pdf;
}

QCoro::Task<> InterventionReportService::printReport(Company company, Intervention intervention,
                                                     QString technicianName)
{
    // All three arguments are moved because nothing here reads them again; the PDF then stays in
    // this coroutine's frame until the print dialog's task completes.
    auto building = buildPdf(std::move(company), std::move(intervention), std::move(technicianName));
    const QByteArray pdf = co_await std::move(building);
    const QString name = SectionPrintService::jobName(QStringLiteral("Rapporto intervento"), QDate::currentDate());
    auto printing = Platform::printing().layoutPdf(pdf, name);
    co_await std::move(printing);
}
