#pragma once

#include <QJsonObject>
#include <QString>

// An invitation waiting for the signed-in account's answer: which company asks, for which role.
class ReceivedInvitation final
{
public:
    ReceivedInvitation(QString id, QString companyId, QString companyName, QString role);

    // From one entry of `list_my_company_invitations`; a missing text throws FormatException.
    static ReceivedInvitation fromMap(const QJsonObject &row);

    const QString &id() const { return m_id; }
    const QString &companyId() const { return m_companyId; }
    const QString &companyName() const { return m_companyName; }
    const QString &role() const { return m_role; }

private:
    QString m_id;
    QString m_companyId;
    QString m_companyName;
    QString m_role;
};
