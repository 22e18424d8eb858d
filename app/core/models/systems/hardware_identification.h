#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the identification function proposes for one piece of equipment. An immutable value,
// built only from the answer's "result" object.
class HardwareIdentification final
{
public:
    // Texts are the values' text forms, trimmed, empty when missing or null; `confidence` is a
    // whole number 0..100. A present "source_urls" that is not an array fails (FormatException).
    static HardwareIdentification fromJson(const QJsonObject &result);

    // A number to the nearest whole (halves away from zero); any other value read as a whole
    // decimal number, else 0; then limited to 0..100.
    static int confidenceOf(const QJsonValue &value);

    const QString &brand() const { return m_brand; }
    const QString &model() const { return m_model; }
    const QString &partNumber() const { return m_partNumber; }
    const QString &serialNumber() const { return m_serialNumber; }
    const QString &macAddress() const { return m_macAddress; }
    const QString &ipAddress() const { return m_ipAddress; }
    const QString &deviceRole() const { return m_deviceRole; }
    const QString &description() const { return m_description; }
    int confidence() const { return m_confidence; }
    const QStringList &sourceUrls() const { return m_sourceUrls; }
    const QString &evidence() const { return m_evidence; }

private:
    HardwareIdentification() = default;

    QString m_brand;
    QString m_model;
    QString m_partNumber;
    QString m_serialNumber;
    QString m_macAddress;
    QString m_ipAddress;
    QString m_deviceRole;
    QString m_description;
    int m_confidence = 0;
    QStringList m_sourceUrls;
    QString m_evidence;
};
