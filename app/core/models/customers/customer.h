#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// One row of `customers`: a private person or a company the firm serves. An
// immutable value; every write goes through CustomerService. Copies share one set of
// fields, so a list of tens of thousands grows, sorts and is copied without moving them.
class Customer final
{
public:
    struct Fields
    {
        QString id;
        QString companyId;
        QString customerType; // "company"; anything else is a private person
        std::optional<QString> firstName;
        std::optional<QString> lastName;
        std::optional<QString> companyName;
        std::optional<QString> taxCode;
        std::optional<QString> vatNumber;
        std::optional<QString> email;
        std::optional<QString> phone;
        std::optional<QString> mobile;
        std::optional<QString> address;
        std::optional<QString> city;
        std::optional<QString> province;
        std::optional<QString> postalCode;
        std::optional<QString> country;
        bool hasAssistanceContract = false;
        std::optional<QString> assistanceContractType;
        std::optional<QDateTime> assistanceContractStartDate;
        std::optional<double> assistanceContractAnnualFee;
        std::optional<QString> notes;

        bool operator==(const Fields &other) const = default;
    };

    explicit Customer(Fields fields);
    // Copies only: a moved-from customer would hold no fields, and a copy costs one count.
    Customer(const Customer &) = default;
    Customer &operator=(const Customer &) = default;

    // From a row of column name to value. `id`, `company_id` and `customer_type`
    // must be texts and the other text columns texts or null (FormatException
    // otherwise); a fee that is no number fails, a start date that is no date
    // reads as null. Absent keys read as null (the flag as false).
    static Customer fromMap(const QJsonObject &row);
    // The columns fromMap reads, so that fromMap(toMap()) gives the same customer.
    QJsonObject toMap() const;

    // The one name shown everywhere: the trimmed company name for a company,
    // the non-blank person names joined by a blank otherwise, with fallbacks.
    QString displayName() const;

    const Fields &fields() const { return *m_fields; }
    const QString &id() const { return m_fields->id; }
    const QString &companyId() const { return m_fields->companyId; }
    const QString &customerType() const { return m_fields->customerType; }
    const std::optional<QString> &firstName() const { return m_fields->firstName; }
    const std::optional<QString> &lastName() const { return m_fields->lastName; }
    const std::optional<QString> &companyName() const { return m_fields->companyName; }
    const std::optional<QString> &taxCode() const { return m_fields->taxCode; }
    const std::optional<QString> &vatNumber() const { return m_fields->vatNumber; }
    const std::optional<QString> &email() const { return m_fields->email; }
    const std::optional<QString> &phone() const { return m_fields->phone; }
    const std::optional<QString> &mobile() const { return m_fields->mobile; }
    const std::optional<QString> &address() const { return m_fields->address; }
    const std::optional<QString> &city() const { return m_fields->city; }
    const std::optional<QString> &province() const { return m_fields->province; }
    const std::optional<QString> &postalCode() const { return m_fields->postalCode; }
    const std::optional<QString> &country() const { return m_fields->country; }
    bool hasAssistanceContract() const { return m_fields->hasAssistanceContract; }
    const std::optional<QString> &assistanceContractType() const { return m_fields->assistanceContractType; }
    const std::optional<QDateTime> &assistanceContractStartDate() const { return m_fields->assistanceContractStartDate; }
    std::optional<double> assistanceContractAnnualFee() const { return m_fields->assistanceContractAnnualFee; }
    const std::optional<QString> &notes() const { return m_fields->notes; }

    bool operator==(const Customer &other) const { return *m_fields == *other.m_fields; }

private:
    std::shared_ptr<const Fields> m_fields; // never null
};
