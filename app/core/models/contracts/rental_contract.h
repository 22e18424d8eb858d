#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `rental_contracts` with its customer's name, as the list, the print, the revenue
// figures and the dialog read it. Texts keep what was stored: a number stored as a number reads
// as its digits, absent and null read as none.
class RentalContract final
{
public:
    // From a row with the customer embedded as `customers` (null or absent: no customer). Never
    // fails: a value of an unexpected type reads as text where it can and as none otherwise.
    static RentalContract fromMap(const QJsonObject &row);

    QString id() const { return m_id; }
    std::optional<QString> customerId() const { return m_customerId; }
    std::optional<QString> contractNumber() const { return m_contractNumber; }
    std::optional<QString> contractYear() const { return m_contractYear; }
    std::optional<QString> title() const { return m_title; }
    // The fee's text as shown on the card ("80.5"); none when missing.
    std::optional<QString> feeText() const { return m_feeText; }
    // The fee as a number, read leniently ("80,5" too); none when missing or unreadable.
    std::optional<double> fee() const { return m_fee; }
    // The fee as the form shows it for editing (15 digits); empty when missing.
    QString feeFormText() const { return m_feeFormText; }
    std::optional<QString> billingPeriod() const { return m_billingPeriod; }
    // None when absent or null: the contract then counts as active.
    std::optional<QString> status() const { return m_status; }
    bool isActive() const { return !m_status || *m_status == QLatin1String("active"); }
    // The stored dates' text: none when absent or null, empty when not a text.
    std::optional<QString> subscriptionDate() const { return m_subscriptionDate; }
    std::optional<QString> firstBillingDate() const { return m_firstBillingDate; }
    // The linked document's id; empty when none.
    QString documentId() const { return m_documentId; }
    std::optional<QString> notes() const { return m_notes; }
    QString customerName() const { return m_customerName; }

    // A stored date text as a date; none when it is none or unreadable.
    static std::optional<QDate> dateOf(const std::optional<QString> &text);

private:
    RentalContract() = default;

    QString m_id;
    std::optional<QString> m_customerId;
    std::optional<QString> m_contractNumber;
    std::optional<QString> m_contractYear;
    std::optional<QString> m_title;
    std::optional<QString> m_feeText;
    std::optional<double> m_fee;
    QString m_feeFormText;
    std::optional<QString> m_billingPeriod;
    std::optional<QString> m_status;
    std::optional<QString> m_subscriptionDate;
    std::optional<QString> m_firstBillingDate;
    QString m_documentId;
    std::optional<QString> m_notes;
    QString m_customerName;
};
