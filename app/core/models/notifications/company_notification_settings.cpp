#include "models/notifications/company_notification_settings.h"

#include "models/common/model_fields.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

namespace {

std::optional<QString> optionalText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return value.toVariant().toString();
}

bool flag(const QJsonValue &value)
{
    return value.isBool() ? value.toBool() : true;
}

QStringList cleanedAddresses(const QStringList &addresses)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &address : addresses) {
        const QString clean = address.trimmed().toLower();
        if (clean.isEmpty() || seen.contains(clean))
            continue;
        seen.insert(clean);
        result.append(clean);
    }
    return result;
}

} // namespace

CompanyNotificationSettings::CompanyNotificationSettings(QString companyId, QString senderDisplayName,
                                                         std::optional<QString> replyToEmail, QStringList adminEmails,
                                                         std::optional<QString> materialRequestsEmail,
                                                         bool notifyTechnicianAssignment,
                                                         bool notifyAdministrationReport)
    : m_companyId(std::move(companyId))
    , m_senderDisplayName(std::move(senderDisplayName))
    , m_replyToEmail(std::move(replyToEmail))
    , m_adminEmails(std::move(adminEmails))
    , m_materialRequestsEmail(std::move(materialRequestsEmail))
    , m_notifyTechnicianAssignment(notifyTechnicianAssignment)
    , m_notifyAdministrationReport(notifyAdministrationReport)
{}

CompanyNotificationSettings CompanyNotificationSettings::fromMap(const QJsonObject &row)
{
    QStringList admins;
    const QJsonValue list = row.value(QLatin1String("admin_emails"));
    if (list.isArray()) {
        for (const QJsonValue &element : list.toArray()) {
            const QString address = (element.isString() ? element.toString() : element.toVariant().toString()).trimmed();
            if (!address.isEmpty())
                admins.append(address);
        }
    }
    return CompanyNotificationSettings(optionalText(row.value(QLatin1String("company_id"))).value_or(QString()),
                                       optionalText(row.value(QLatin1String("sender_display_name")))
                                           .value_or(QStringLiteral("Morvane")),
                                       optionalText(row.value(QLatin1String("reply_to_email"))), admins,
                                       optionalText(row.value(QLatin1String("material_requests_email"))),
                                       flag(row.value(QLatin1String("notify_technician_assignment"))),
                                       flag(row.value(QLatin1String("notify_administration_report"))));
}

CompanyNotificationSettings CompanyNotificationSettings::defaults(const QString &companyId, const QString &senderName,
                                                                  const std::optional<QString> &replyToEmail)
{
    QStringList admins;
    const QString reply = replyToEmail.value_or(QString()).trimmed();
    if (!reply.isEmpty())
        admins.append(reply);
    return CompanyNotificationSettings(companyId, senderName, replyToEmail, admins, std::nullopt, true, true);
}

bool CompanyNotificationSettings::isValidAddress(const QString &address)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(address.trimmed()).hasMatch();
}

QStringList CompanyNotificationSettings::parseAddressList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\r\\n]+"));
    return cleanedAddresses(text.split(separators));
}

QJsonObject CompanyNotificationSettings::toUpsertMap() const
{
    QJsonObject row;
    row.insert(QStringLiteral("company_id"), m_companyId);
    row.insert(QStringLiteral("sender_display_name"), m_senderDisplayName.trimmed());
    row.insert(QStringLiteral("reply_to_email"), model_fields::trimmedTextOrNull(m_replyToEmail));
    row.insert(QStringLiteral("admin_emails"), QJsonArray::fromStringList(cleanedAddresses(m_adminEmails)));
    row.insert(QStringLiteral("material_requests_email"), model_fields::trimmedTextOrNull(m_materialRequestsEmail));
    row.insert(QStringLiteral("notify_technician_assignment"), m_notifyTechnicianAssignment);
    row.insert(QStringLiteral("notify_administration_report"), m_notifyAdministrationReport);
    return row;
}
