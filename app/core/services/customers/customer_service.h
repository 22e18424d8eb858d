#pragma once

#include "models/customers/customer.h"
#include "services/company/audit_service.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// Lists, creates, updates and permanently deletes the company's customers; it
// normalises and validates what it writes and audits every write. Keeps no cache.
class CustomerService final
{
public:
    // What the user edits on a customer: master data and assistance contract. In an update an
    // absent contract type, start date or fee keeps the existing one.
    struct CustomerFields
    {
        QString customerType{}; // "company" or "private"
        QString firstName{};
        QString lastName{};
        QString companyName{};
        QString taxCode{};
        QString vatNumber{};
        QString email{};
        QString phone{};
        QString mobile{};
        QString address{};
        QString city{};
        QString province{};
        QString postalCode{};
        QString country{};
        QString notes{};
        bool hasAssistanceContract = false;
        std::optional<QString> assistanceContractType{};
        std::optional<QDateTime> assistanceContractStartDate{};
        std::optional<double> assistanceContractAnnualFee{};
    };

    struct CreateArgs : CustomerFields
    {
        QString companyId{};
        bool hasDataSim = false;
        QString dataSimPhone{};
        QString dataSimPin{};
        QString dataSimPuk{};
        QString dataSimSerial{};
        bool hasRentalContract = false;
    };

    // A customer's data SIM with its PIN and PUK, which only members who may edit customers read.
    struct DataSim
    {
        bool hasDataSim = false;
        QString phone{};
        QString pin{};
        QString puk{};
        QString serial{};
    };

    struct UpdateArgs : CustomerFields
    {
        Customer existing; // gives id, company, fallbacks and the old values
        bool clearAnnualFee = false; // the user left the fee empty
        // Absent: left as stored (the dialog could not read it, so it may not write it). Present:
        // an active rental contract is started or every active one ended; the SIM is written
        // whole, its texts only while it is on.
        std::optional<bool> rentalContract{};
        std::optional<DataSim> dataSim{};
    };

    // The outcome of a permanent deletion: what the backend removed and what it
    // could only deactivate (rows other records still refer to).
    struct DeletionResult
    {
        QStringList deletedIds;
        QStringList deactivatedIds;
    };

    static constexpr int kPageSize = 1000;
    static constexpr int kDeleteBatchSize = 100;

    // The columns every customer read asks for: exactly those a Customer carries, in the order
    // fromMap reads them. Never `*`: the row also holds the data-SIM PIN and PUK, which no
    // list or page may receive, and bookkeeping columns nobody shows.
    static const QString &recordColumns();

    explicit CustomerService(BackendClient &client);

    // The company's active customers, newest first, read in pages of 1000.
    QCoro::Task<QList<Customer>> getCustomers(QString companyId);

    // The ids of the company's customers that have a rental contract, whatever its status,
    // read in pages of 1000.
    QCoro::Task<QSet<QString>> getRentalCustomerIds(QString companyId);

    // Whether the customer has an active rental contract.
    QCoro::Task<bool> hasActiveRentalContract(QString companyId, QString customerId);

    // The customer's data SIM through `customer_data_sim`, which answers members who may edit
    // customers only. Throws FormatException when the answer is not an object.
    QCoro::Task<DataSim> getDataSim(QString companyId, QString customerId);

    // Self-ticketing status ("active", "invited", ...) by customer id, through
    // `customer_ticketing_status`; the backend answers owners and admins only. A customer
    // without an account is absent. Throws FormatException when the answer is not an object.
    QCoro::Task<QHash<QString, QString>> getTicketingStatuses(QString companyId);

    // Stores the customer (and a rental contract when asked) through
    // `create_customer_with_rental`; returns the stored row.
    QCoro::Task<Customer> createCustomer(CreateArgs args);

    // Writes master data and assistance contract, and the rental contract and data SIM when
    // given, through `update_customer_with_rental`: all of it or, on any failure, nothing.
    // Audits the changed master-data columns.
    QCoro::Task<Customer> updateCustomer(UpdateArgs args);

    // Deletes the customers in batches of 100 through the backend's procedure,
    // which deactivates those it may not delete. The audit entry is written once
    // the outcome is known (also after a failure, with what was done so far).
    // Throws "Impossibile eliminare uno o più clienti selezionati." when rows
    // stay active, "Cliente non appartenente all’azienda corrente" before any
    // request for a customer of another company.
    QCoro::Task<DeletionResult> deleteCustomersPermanently(QString companyId, QList<Customer> customers);

    // The column names `updateCustomer` reports as changed, in their fixed order.
    static QStringList changedFields(const Customer &existing, const UpdateArgs &args,
                                     std::optional<double> newFee, const std::optional<QString> &newType,
                                     const std::optional<QDateTime> &newStartDate);

    // Null passes; otherwise finite, 0..9999999999.99 and whole cents, else
    // FormatException "Il canone deve essere positivo o zero, con massimo due decimali.".
    static std::optional<double> validateAnnualFee(std::optional<double> fee);
    static QString normalizeFiscalCode(const QString &text);
    static QString normalizeVatNumber(const QString &text);
    // The calendar-date part ("yyyy-MM-dd") of a date-time, or null.
    static std::optional<QString> dateText(const std::optional<QDateTime> &date);

private:
    BackendClient &m_client;
    AuditService m_audit;
};
