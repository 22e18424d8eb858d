#pragma once

#include "models/company/company.h"
#include "models/interventions/intervention.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class InterventionReportService;
class InterventionService;

// An intervention's report ("rapportino"): printed, or built and sent to the customer once the
// intervention is validated. Failures show as a notice on the page that asked while it is there;
// the services are copied into each call, so a call may outlive the page.
class InterventionReportPrinter
{
public:
    InterventionReportPrinter(std::shared_ptr<InterventionReportService> reports,
                              std::shared_ptr<InterventionService> service);

    QCoro::Task<> print(Company company, Intervention intervention, QString technician, QPointer<QWidget> page) const;
    // Asks on `page`, then builds and sends the report to the customer's address; true when it was
    // sent and the page is still there.
    QCoro::Task<bool> send(Company company, Intervention intervention, QString technician,
                           QPointer<QWidget> page) const;

private:
    std::shared_ptr<InterventionReportService> m_reports;
    std::shared_ptr<InterventionService> m_service;
};
