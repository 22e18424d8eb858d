#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A pending invitation to join the company.
class CompanyInvitation final
{
public:
    CompanyInvitation(QString id, QString email, std::optional<QString> firstName, std::optional<QString> lastName,
                      QString role);

    // From a `company_invitations` row; a column of the wrong type or an unreadable
    // date throws FormatException.
    static CompanyInvitation fromMap(const QJsonObject &row);

    const QString &id() const { return m_id; }
    const QString &email() const { return m_email; }
    const std::optional<QString> &firstName() const { return m_firstName; }
    const std::optional<QString> &lastName() const { return m_lastName; }
    const QString &role() const { return m_role; }

    // The names that are not blank, joined by a blank; else the e-mail.
    QString displayName() const;

private:
    QString m_id;
    QString m_email;
    std::optional<QString> m_firstName;
    std::optional<QString> m_lastName;
    QString m_role;
};
