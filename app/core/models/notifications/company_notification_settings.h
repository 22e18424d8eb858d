#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// How the company presents itself in the e-mails the backend sends for it and where they go:
// one row of company_notification_settings.
class CompanyNotificationSettings final
{
public:
    CompanyNotificationSettings(QString companyId, QString senderDisplayName, std::optional<QString> replyToEmail,
                                QStringList adminEmails, std::optional<QString> materialRequestsEmail,
                                bool notifyTechnicianAssignment, bool notifyAdministrationReport);

    // Never fails: a null sender reads "Morvane", a missing list or flag its default.
    static CompanyNotificationSettings fromMap(const QJsonObject &row);
    // A company that never saved: the reply-to address is also the only administration address.
    static CompanyNotificationSettings defaults(const QString &companyId, const QString &senderName,
                                                const std::optional<QString> &replyToEmail);

    // Trimmed, "local@domain.tld" with no blanks or second "@".
    static bool isValidAddress(const QString &address);
    // Pieces between runs of ",", ";" and line breaks, trimmed, lower case, blanks and repeats
    // dropped in first-seen order.
    static QStringList parseAddressList(const QString &text);

    // The row to write; the backend sets who saved and when.
    QJsonObject toUpsertMap() const;

    const QString &companyId() const { return m_companyId; }
    const QString &senderDisplayName() const { return m_senderDisplayName; }
    const std::optional<QString> &replyToEmail() const { return m_replyToEmail; }
    const QStringList &adminEmails() const { return m_adminEmails; }
    const std::optional<QString> &materialRequestsEmail() const { return m_materialRequestsEmail; }
    bool notifyTechnicianAssignment() const { return m_notifyTechnicianAssignment; }
    bool notifyAdministrationReport() const { return m_notifyAdministrationReport; }

    bool operator==(const CompanyNotificationSettings &other) const = default;

private:
    QString m_companyId;
    QString m_senderDisplayName;
    std::optional<QString> m_replyToEmail;
    QStringList m_adminEmails;
    std::optional<QString> m_materialRequestsEmail;
    bool m_notifyTechnicianAssignment = true;
    bool m_notifyAdministrationReport = true;
};
