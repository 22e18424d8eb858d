#include "functions/company_mail.h"

#include "core/crypto.h"
#include "core/mail_budget.h"
#include "core/server_context.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <regex>

namespace morvane::backend {

namespace {

// The name as a mail client may show or follow it, in ASCII: the dots a domain may be written with
// (ideographic, full-width, half-width) become '.', full-width digits and letters their ASCII
// selves, and any other letter outside ASCII 'a', so that an internationalised domain ("банка.рф")
// reads as a domain. Blanks, punctuation and symbols outside ASCII become a blank.
std::string asciiSkeleton(const std::string &name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length && i + std::size_t(k) < name.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(name[i + std::size_t(k)]) & 0x3f);
        i += std::size_t(length);
        if (code < 0x80)
            out.push_back(static_cast<char>(code));
        else if (code == 0x3002 || code == 0xff0e || code == 0xff61)
            out.push_back('.');
        else if (code >= 0xff10 && code <= 0xff19)
            out.push_back(static_cast<char>('0' + (code - 0xff10)));
        else if ((code >= 0xff21 && code <= 0xff3a) || (code >= 0xff41 && code <= 0xff5a))
            out.push_back('a');
        else if (code >= 0xc0 && code != 0xd7 && code != 0xf7 && !(code >= 0x2000 && code <= 0x2bff)
                 && !(code >= 0x3000 && code <= 0x303f) && !(code >= 0xfe30 && code <= 0xfe4f)
                 && !(code >= 0xff00 && code <= 0xff20))
            out.push_back('a');
        else
            out.push_back(' ');
    }
    return out;
}

// Whether a From name reads as plain text: short, and naming no address, link, domain (an
// internationalised one or one written with another dot included), IP address or telephone number
// that a recipient would take for the sender's ("Your Bank - verify your account at http://…",
// "evil。com", "… chiama 800 123 456").
bool plainSenderName(const std::string &name)
{
    static const std::regex link(R"(@|://|www\.|[<>"\\]|[A-Za-z0-9-]+\.[A-Za-z]{2,})", std::regex::icase);
    // Dotted numbers of three parts or more (what a browser takes for an IPv4 address), and IPv6.
    static const std::regex address(R"([0-9]+\.[0-9]+\.[0-9]+|[0-9a-f]+::|::[0-9a-f]+|([0-9a-f]{1,4}:){3,}[0-9a-f]{1,4})",
                                    std::regex::icase);
    // Six digits or more in one run, apart only by blanks, brackets, dashes, slashes or a plus
    // (any blank outside ASCII is a blank in the skeleton): a number to call. Hours ("9.30-18.00")
    // and years stay, their runs being shorter or parted by dots.
    static const std::regex telephone(R"([0-9](?:[ ()/+-]*[0-9]){5,})");
    const auto characters = std::count_if(name.begin(), name.end(), [](unsigned char c) { return (c & 0xc0) != 0x80; });
    if (characters <= 0 || characters > kMaxSenderNameCharacters)
        return false;
    const std::string skeleton = asciiSkeleton(name);
    return !std::regex_search(skeleton, link) && !std::regex_search(skeleton, address)
           && !std::regex_search(skeleton, telephone);
}

} // namespace

std::optional<CompanyMailSettings> readCompanyMailSettings(PGconn *db, const std::string &companyId)
{
    const PgResult r = pgExec(db,
                              "select s.sender_display_name, s.reply_to_email, to_jsonb(s.admin_emails)::text,"
                              " s.material_requests_email, s.notify_technician_assignment::text,"
                              " s.notify_administration_report::text, c.name"
                              " from public.company_notification_settings s join public.companies c on c.id = s.company_id"
                              " where s.company_id = $1::uuid",
                              {companyId});
    if (PQntuples(r.get()) == 0)
        return std::nullopt;
    CompanyMailSettings settings;
    // A name that is not plain text gives way to the company's own, else the default.
    if (const auto sender = pgValue(r, 0, 0); sender && !sender->empty()) {
        const std::string company = pgValue(r, 0, 6).value_or("");
        settings.senderName = plainSenderName(*sender) ? *sender : plainSenderName(company) ? company : settings.senderName;
    }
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
           "insert into local.outbox (to_email, subject, body, kind, from_name, reply_to, link, attachment_name, attachment)"
           " values ($1, $2, $3, $4, $5, $6, $7, $8, decode($9, 'base64'))",
           {mail.to, mail.subject, mail.body, mail.notificationType, settings.senderName, settings.replyTo, mail.link,
            mail.attachmentName, mail.attachmentBase64});
    pgExec(db,
           "insert into public.notification_deliveries (company_id, notification_type, status, recipient_email,"
           " subject, created_by) values ($1::uuid, $2, 'sent', $3, $4, $5::uuid)",
           {mail.companyId, mail.notificationType, mail.to, mail.subject, mail.createdBy});
}

namespace {

std::string normalised(std::string address)
{
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto first = address.find_first_not_of(" \t\r\n");
    const auto last = address.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : address.substr(first, last - first + 1);
}

// The stored administration addresses as one JSON array, normalised as the table keeps them.
std::string addressArray(const CompanyMailSettings &settings)
{
    nlohmann::json list = nlohmann::json::array();
    for (const std::string &address : settings.adminEmails)
        if (const std::string key = normalised(address); !key.empty())
            list.push_back(key);
    return list.dump();
}

} // namespace

std::optional<FunctionResponse> mailLimitReached(const FunctionContext &context, const std::string &companyId,
                                                 const std::vector<std::string> &recipients)
{
    const long long wait = context.server.mailBudget.take(companyId, recipients);
    if (wait <= 0)
        return std::nullopt;
    FunctionResponse refusal{429, nlohmann::json{{"error", kMailLimitMessage}}.dump()};
    refusal.headers.emplace_back("Retry-After", std::to_string(wait));
    return refusal;
}

std::vector<std::string> administrationRecipients(PGconn *db, const std::string &companyId, const CompanyMailSettings &settings)
{
    std::vector<std::string> recipients;
    const PgResult verified = pgExec(db,
                                     "select a.email from jsonb_array_elements_text($2::jsonb) with ordinality as a(email, n)"
                                     " where exists (select 1 from public.company_mail_addresses v where v.company_id = $1::uuid"
                                     " and v.email = a.email and v.verified_at is not null) order by a.n",
                                     {companyId, addressArray(settings)});
    for (int row = 0; row < PQntuples(verified.get()); ++row)
        recipients.push_back(pgValue(verified, row, 0).value_or(""));
    if (!recipients.empty())
        return recipients;
    const PgResult r = pgExec(db,
                              "select distinct btrim(u.email) from public.company_members m"
                              " join auth.users u on u.id = m.user_id"
                              " where m.company_id = $1::uuid and m.active and m.role in ('owner', 'admin')"
                              " and btrim(coalesce(u.email, '')) <> '' order by 1",
                              {companyId});
    for (int row = 0; row < PQntuples(r.get()); ++row)
        recipients.push_back(pgValue(r, row, 0).value_or(""));
    return recipients;
}

std::vector<std::string> addressesToConfirm(PGconn *db, const std::string &companyId, const CompanyMailSettings &settings)
{
    const PgResult r = pgExec(db,
                              "select a.email from jsonb_array_elements_text($2::jsonb) with ordinality as a(email, n)"
                              " where not exists (select 1 from public.company_mail_addresses v where v.company_id = $1::uuid"
                              " and v.email = a.email and (v.verified_at is not null or v.requested_at > now() - interval '1 day'))"
                              " order by a.n",
                              {companyId, addressArray(settings)});
    std::vector<std::string> addresses;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        addresses.push_back(pgValue(r, row, 0).value_or(""));
    return addresses;
}

void queueAddressConfirmation(PGconn *db, const FunctionContext &context, const CompanyMailSettings &settings,
                              const std::string &companyId, const std::string &companyName, const std::string &address)
{
    const std::string token = randomToken(32);
    pgExec(db,
           "insert into public.company_mail_addresses (company_id, email, token_hash, requested_at)"
           " values ($1::uuid, $2, $3, now()) on conflict (company_id, email) do update"
           " set token_hash = excluded.token_hash, requested_at = excluded.requested_at",
           {companyId, address, sha256Hex(token)});
    const std::string link = context.server.baseUrl + "/functions/v1/confirm-mail-address?token=" + token;
    queueCompanyMail(db, settings,
                     CompanyMail{companyId, "address_confirmation", address, "Conferma indirizzo email per " + companyName,
                                 "Questo indirizzo è stato indicato come email amministrativa di " + companyName
                                     + " su Morvane.\nPer ricevere le email dell’azienda apri il link:\n" + link
                                     + "\nSe non lo riconosci, ignora questo messaggio: non riceverai altre email.",
                                 context.caller.userId, link});
}

} // namespace morvane::backend
