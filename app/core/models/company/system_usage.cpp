#include "models/company/system_usage.h"

#include <QJsonDocument>
#include <QString>

#include <cmath>
#include <limits>

SystemUsage::SystemUsage(qint64 customers, qint64 systems, qint64 interventions, qint64 documents, qint64 users,
                         qint64 auditEvents, qint64 storageBytes, qint64 databaseBytesEstimate)
    : m_customers(customers), m_systems(systems), m_interventions(interventions), m_documents(documents),
      m_users(users), m_auditEvents(auditEvents), m_storageBytes(storageBytes),
      m_databaseBytesEstimate(databaseBytesEstimate)
{
}

qint64 SystemUsage::wholeNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        // JSON keeps every number as a double; a 64-bit integer beyond 2^53 already lost its
        // last digits on the way, so truncation is the best there is.
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || number >= 9.2233720368547758e18 || number < -9.2233720368547758e18)
            return 0;
        return static_cast<qint64>(number);
    }
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else
        return 0; // null, missing, lists and objects have no whole-number text
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

SystemUsage SystemUsage::fromMap(const QJsonObject &map)
{
    const auto read = [&map](const char *key) { return wholeNumber(map.value(QLatin1String(key))); };
    return SystemUsage(read("customers"), read("systems"), read("interventions"), read("documents"), read("users"),
                       read("audit_events"), read("storage_bytes"), read("database_bytes_estimate"));
}
