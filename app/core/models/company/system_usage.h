#pragma once

#include <QJsonObject>
#include <QJsonValue>

// How much a company holds in the system, as the backend counts it.
class SystemUsage final
{
public:
    SystemUsage() = default;
    SystemUsage(qint64 customers, qint64 systems, qint64 interventions, qint64 documents, qint64 users,
                qint64 auditEvents, qint64 storageBytes, qint64 databaseBytesEstimate);

    // Never fails: a counter that is missing or cannot be read as a whole number counts as 0.
    static SystemUsage fromMap(const QJsonObject &map);
    // One counter: integers as they are, other numbers truncated toward zero, anything else
    // parsed from its text form; 0 when that fails.
    static qint64 wholeNumber(const QJsonValue &value);

    qint64 customers() const { return m_customers; }
    qint64 systems() const { return m_systems; }
    qint64 interventions() const { return m_interventions; }
    qint64 documents() const { return m_documents; }
    qint64 users() const { return m_users; }
    qint64 auditEvents() const { return m_auditEvents; }
    qint64 storageBytes() const { return m_storageBytes; }
    qint64 databaseBytesEstimate() const { return m_databaseBytesEstimate; }

    bool operator==(const SystemUsage &other) const = default;

private:
    qint64 m_customers = 0;
    qint64 m_systems = 0;
    qint64 m_interventions = 0;
    qint64 m_documents = 0;
    qint64 m_users = 0;
    qint64 m_auditEvents = 0;
    qint64 m_storageBytes = 0;
    qint64 m_databaseBytesEstimate = 0;
};
