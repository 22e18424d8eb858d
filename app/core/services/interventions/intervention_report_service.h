#pragma once

#include "models/company/company.h"
#include "models/interventions/intervention.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

class BackendClient;

// Builds an intervention's report with the company's letterhead, logo and print fonts, and
// prints it through the system print dialog. Keeps nothing between calls.
class InterventionReportService final
{
public:
    // On the process-wide backend client.
    InterventionReportService();
    explicit InterventionReportService(BackendClient &client) : m_client(&client) {}

    // A profile that cannot be read or fonts that cannot be loaded fail the call; a logo that
    // cannot be downloaded is left out.
    QCoro::Task<QByteArray> buildPdf(Company company, Intervention intervention, QString technicianName);
    // Builds the report, then opens the print dialog with it; completes when the dialog closes.
    QCoro::Task<> printReport(Company company, Intervention intervention, QString technicianName);

private:
    BackendClient *m_client;
};
