#pragma once

#include "core/pg.h"

#include <optional>
#include <string>
#include <vector>

namespace morvane::backend {

// How a company presents itself in the mails the backend sends for it, from its row of
// company_notification_settings.
struct CompanyMailSettings
{
    std::string senderName = "Morvane";
    std::optional<std::string> replyTo;
    std::vector<std::string> adminEmails;
    std::optional<std::string> materialRequestsEmail;
    bool notifyTechnicianAssignment = true;
    bool notifyAdministrationReport = true;
};

// The company's stored settings; nullopt when it never saved any. Runs on the service connection.
std::optional<CompanyMailSettings> readCompanyMailSettings(PGconn *db, const std::string &companyId);

struct CompanyMail
{
    std::string companyId;
    std::string notificationType; // what notification_deliveries records, e.g. "test_email"
    std::string to;
    std::string subject;
    std::string body;
    std::optional<std::string> createdBy;
};

// Every mail the backend sends for a company goes through here: it leaves with the company's
// sender name and reply-to address and is logged as a delivery. In the caller's transaction.
void queueCompanyMail(PGconn *db, const CompanyMailSettings &settings, const CompanyMail &mail);

} // namespace morvane::backend
