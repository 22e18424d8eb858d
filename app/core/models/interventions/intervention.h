#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `interventions` with its embedded customer, system and site: a service call from
// the request to the office's validation. An immutable value; every write goes through
// InterventionService, and the list is read again after each.
class Intervention final
{
public:
    struct Fields
    {
        QString id;
        QString companyId;
        QString customerId;
        std::optional<QString> technicianUserId;
        QString status;
        QDateTime requestReceivedAt;
        std::optional<QDateTime> scheduledAt;
        int scheduledDurationMinutes = 60;
        std::optional<QDateTime> startedAt;
        std::optional<QDateTime> completedAt;
        std::optional<QDateTime> technicianCompletedAt;
        std::optional<QDateTime> validatedAt;
        QString description;
        std::optional<QString> workPerformed;
        std::optional<QString> materialsUsed;
        std::optional<QString> outcome;
        std::optional<QString> notes;
        double callCost = 0;
        double materialCost = 0;
        double hourlyRate = 0;
        std::optional<double> workedHours;
        double vatRate = 22;
        bool underWarranty = false;
        bool showCosts = true;
        std::optional<QString> signedByName;
        std::optional<QString> signatureBase64;
        std::optional<QDateTime> customerReportSentAt;
        std::optional<QString> customerName;
        std::optional<QString> customerEmail;
        std::optional<QString> customerAddress;
        std::optional<QString> systemName;
        std::optional<QString> systemLocation;
        std::optional<QString> technicianName;
        // The row's `updated_at` exactly as read: a save changes the row only while it still
        // holds this version, so a stale copy never overwrites a newer one.
        std::optional<QString> updatedAt;

        bool operator==(const Fields &other) const = default;
    };

    explicit Intervention(Fields fields);

    // From one row of the list read, the embedded records as nested objects. Throws
    // FormatException for a row that breaks the column types (ids not texts, no request or
    // creation time, a time that is no ISO 8601 text, a duration that is no number, flags that
    // are no booleans, text columns holding something else).
    static Intervention fromMap(const QJsonObject &row);

    // The billable hours: the hours entered by hand (0 included), else the whole minutes from
    // start to end over 60, else 0.
    double effectiveWorkedHours() const;
    // Hours times rate, whatever the warranty and show-costs flags say.
    double laborCost() const;
    // 0 under warranty or with the costs hidden; else call, material and labour.
    double taxableTotal() const;
    double vatAmount() const;
    double totalWithVat() const;
    // The planned start plus the planned duration; none without a planned start.
    std::optional<QDateTime> scheduledEndAt() const;
    bool isTechnicallyCompleted() const;
    // The Italian label of the status.
    QString statusLabel() const;

    const Fields &fields() const { return m_fields; }
    const QString &id() const { return m_fields.id; }
    const QString &companyId() const { return m_fields.companyId; }
    const QString &customerId() const { return m_fields.customerId; }
    const std::optional<QString> &technicianUserId() const { return m_fields.technicianUserId; }
    const QString &status() const { return m_fields.status; }
    const QDateTime &requestReceivedAt() const { return m_fields.requestReceivedAt; }
    const std::optional<QDateTime> &scheduledAt() const { return m_fields.scheduledAt; }
    int scheduledDurationMinutes() const { return m_fields.scheduledDurationMinutes; }
    const std::optional<QDateTime> &startedAt() const { return m_fields.startedAt; }
    const std::optional<QDateTime> &completedAt() const { return m_fields.completedAt; }
    const std::optional<QDateTime> &technicianCompletedAt() const { return m_fields.technicianCompletedAt; }
    const std::optional<QDateTime> &validatedAt() const { return m_fields.validatedAt; }
    const QString &description() const { return m_fields.description; }
    const std::optional<QString> &workPerformed() const { return m_fields.workPerformed; }
    const std::optional<QString> &materialsUsed() const { return m_fields.materialsUsed; }
    const std::optional<QString> &outcome() const { return m_fields.outcome; }
    const std::optional<QString> &notes() const { return m_fields.notes; }
    double callCost() const { return m_fields.callCost; }
    double materialCost() const { return m_fields.materialCost; }
    double hourlyRate() const { return m_fields.hourlyRate; }
    const std::optional<double> &workedHours() const { return m_fields.workedHours; }
    double vatRate() const { return m_fields.vatRate; }
    bool underWarranty() const { return m_fields.underWarranty; }
    bool showCosts() const { return m_fields.showCosts; }
    const std::optional<QString> &signedByName() const { return m_fields.signedByName; }
    const std::optional<QString> &signatureBase64() const { return m_fields.signatureBase64; }
    const std::optional<QDateTime> &customerReportSentAt() const { return m_fields.customerReportSentAt; }
    const std::optional<QString> &customerName() const { return m_fields.customerName; }
    const std::optional<QString> &customerEmail() const { return m_fields.customerEmail; }
    const std::optional<QString> &customerAddress() const { return m_fields.customerAddress; }
    const std::optional<QString> &systemName() const { return m_fields.systemName; }
    const std::optional<QString> &systemLocation() const { return m_fields.systemLocation; }
    const std::optional<QString> &technicianName() const { return m_fields.technicianName; }
    const std::optional<QString> &updatedAt() const { return m_fields.updatedAt; }

    bool operator==(const Intervention &other) const = default;

private:
    Fields m_fields;
};
