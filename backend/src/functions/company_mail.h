#pragma once

#include "core/pg.h"
#include "functions/function_registry.h"

#include <optional>
#include <string>
#include <vector>

namespace morvane::backend {

// The longest From name a company's mails carry; a longer one gives way to the company's name.
inline constexpr long kMaxSenderNameCharacters = 64;

// How a company presents itself in the mails the backend sends for it, from its row of
// company_notification_settings. The sender name is the company's stored one only when it is
// plain text (no address or link, at most kMaxSenderNameCharacters), else the company's name.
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
    CompanyMail(std::string companyId_, std::string notificationType_, std::string to_, std::string subject_, std::string body_,
                std::optional<std::string> createdBy_, std::optional<std::string> link_ = std::nullopt)
        : companyId(std::move(companyId_)), notificationType(std::move(notificationType_)), to(std::move(to_)),
          subject(std::move(subject_)), body(std::move(body_)), createdBy(std::move(createdBy_)), link(std::move(link_))
    {
    }

    std::string companyId;
    std::string notificationType; // what notification_deliveries records, e.g. "test_email"
    std::string to;
    std::string subject;
    std::string body;
    std::optional<std::string> createdBy;
    std::optional<std::string> link; // a link the mail carries, kept apart for whoever reads the outbox
    // A file the mail carries: its name and its bytes in standard Base64.
    std::optional<std::string> attachmentName;
    std::optional<std::string> attachmentBase64;
};

// Every mail the backend sends for a company goes through here: it leaves with the company's
// sender name and reply-to address and is logged as a delivery. In the caller's transaction.
void queueCompanyMail(PGconn *db, const CompanyMailSettings &settings, const CompanyMail &mail);

// Every function checks its batch of mails against the company's and the recipients' budget
// before queueing any: nullopt when all may go, else the answer (429 with Retry-After).
std::optional<FunctionResponse> mailLimitReached(const FunctionContext &context, const std::string &companyId,
                                                 const std::vector<std::string> &recipients);

// The administration addresses that confirmed they take the company's mail; when none has, the
// company's active owners and administrators.
std::vector<std::string> administrationRecipients(PGconn *db, const std::string &companyId, const CompanyMailSettings &settings);

// Administration addresses still unconfirmed whose confirmation link did not leave in the last day.
std::vector<std::string> addressesToConfirm(PGconn *db, const std::string &companyId, const CompanyMailSettings &settings);

// Mails the address a link that confirms it for the company's mail (logged as a delivery).
void queueAddressConfirmation(PGconn *db, const FunctionContext &context, const CompanyMailSettings &settings,
                              const std::string &companyId, const std::string &companyName, const std::string &address);

} // namespace morvane::backend
