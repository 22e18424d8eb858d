#include "functions/company_mail.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

std::optional<CompanyMailSettings> readCompanyMailSettings(PGconn *db, const std::string &companyId)
{
    const PgResult r = pgExec(db,
                              "select sender_display_name, reply_to_email, to_jsonb(admin_emails)::text,"
                              " material_requests_email, notify_technician_assignment::text,"
                              " notify_administration_report::text"
                              " from public.company_notification_settings where company_id = $1::uuid",
                              {companyId});
    if (PQntuples(r.get()) == 0)
        return std::nullopt;
    CompanyMailSettings settings;
    if (const auto sender = pgValue(r, 0, 0); sender && !sender->empty())
        settings.senderName = *sender;
    settings.replyTo = pgValue(r, 0, 1);
    const nlohmann::json admins = nlohmann::json::parse(pgValue(r, 0, 2).value_or("[]"), nullptr, false);
    if (admins.is_array()) {
        for (const auto &address : admins) {
            if (address.is_string() && !address.get<std::string>().empty())
                settings.adminEmails.push_back(address.get<std::string>());
        }
    }
    settings.materialRequestsEmail = pgValue(r, 0, 3);
    settings.notifyTechnicianAssignment = pgValue(r, 0, 4).value_or("true") == "true";
    settings.notifyAdministrationReport = pgValue(r, 0, 5).value_or("true") == "true";
    return settings;
}

void queueCompanyMail(PGconn *db, const CompanyMailSettings &settings, const CompanyMail &mail)
{
    pgExec(db,
           "insert into local.outbox (to_email, subject, body, kind, from_name, reply_to)"
           " values ($1, $2, $3, $4, $5, $6)",
           {mail.to, mail.subject, mail.body, mail.notificationType, settings.senderName, settings.replyTo});
    pgExec(db,
           "insert into public.notification_deliveries (company_id, notification_type, status, recipient_email,"
           " subject, created_by) values ($1::uuid, $2, 'sent', $3, $4, $5::uuid)",
           {mail.companyId, mail.notificationType, mail.to, mail.subject, mail.createdBy});
}

} // namespace morvane::backend
