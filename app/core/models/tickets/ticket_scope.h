#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A company and customer a customer's contact may open tickets for (the portal's scopes), and
// the scope every request of the desk and the portal names.
class TicketScope final
{
public:
    TicketScope() = default; // no company, no customer
    TicketScope(std::optional<QString> companyId, std::optional<QString> customerId);

    // From the procedure's portal answer: ids that are not texts read as none.
    static TicketScope fromMap(const QJsonObject &row);

    std::optional<QString> companyId() const { return m_companyId; }
    std::optional<QString> customerId() const { return m_customerId; }
    QString companyName() const { return m_companyName; }
    // None when not a text.
    std::optional<QString> customerName() const { return m_customerName; }
    bool canOpen() const { return m_canOpen; }
    // "<company id>:<customer id>", what tells two scopes apart.
    QString key() const;
    // The request's scope: {"companyId", "customerId"}, each a text or null.
    QJsonObject toRequest() const;

private:
    std::optional<QString> m_companyId;
    std::optional<QString> m_customerId;
    QString m_companyName;
    std::optional<QString> m_customerName;
    bool m_canOpen = false;
};
