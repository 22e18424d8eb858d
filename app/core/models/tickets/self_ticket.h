#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One ticket as the self-ticketing procedure answers it, for the desk and the customer's portal.
// Never fails: a text that is not a string reads as empty.
class SelfTicket final
{
public:
    static SelfTicket fromMap(const QJsonObject &row);

    QString id() const { return m_id; }
    // The ticket's number as shown: whole numbers without a decimal part; empty when missing.
    QString number() const { return m_number; }
    QString subject() const { return m_subject; }
    QString description() const { return m_description; }
    QString status() const { return m_status; }
    // The assigned technician's user id; empty when none.
    QString assignedTo() const { return m_assignedTo; }
    // Converted into an intervention (its id present and not null): no longer changed here.
    bool isLinked() const { return m_linked; }
    // The stored times' text, empty when not a text.
    QString openedAt() const { return m_openedAt; }
    // None when absent or null.
    std::optional<QString> closedAt() const { return m_closedAt; }

    // A number as the tickets show it: a whole number without a decimal part, a text as it is.
    static QString numberText(const QJsonValue &value);

private:
    SelfTicket() = default;

    QString m_id;
    QString m_number;
    QString m_subject;
    QString m_description;
    QString m_status;
    QString m_assignedTo;
    bool m_linked = false;
    QString m_openedAt;
    std::optional<QString> m_closedAt;
};
