#pragma once

#include "models/contracts/rental_contract.h"
#include "models/documents/app_document.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// What the rental contract dialog writes, already checked: texts trimmed, blanks turned to none.
struct RentalContractDraft
{
    QString companyId;
    QString customerId;
    int contractYear = 0;
    QString title;
    std::optional<QDate> subscriptionDate;
    std::optional<QDate> firstBillingDate;
    std::optional<double> fee;
    std::optional<QString> billingPeriod;
    QString status;
    std::optional<QString> notes;
};

// What an insert answers.
struct InsertedRentalContract
{
    QString id;
    QString contractNumber; // empty when none came back
};

// Reads and writes the table `rental_contracts`, each contract read with its customer's name.
// The contract number is the backend's: never written here. Keeps no state between calls.
class RentalContractService final
{
public:
    static const QString kColumns; // every column and the embedded customer's name columns

    explicit RentalContractService(BackendClient &client);

    // The company's contracts newest first (then by id), every page of them.
    QCoro::Task<QList<RentalContract>> getContracts(QString companyId);
    // One request; answers the new row's id and number.
    QCoro::Task<InsertedRentalContract> insertContract(RentalContractDraft draft);
    // The company's contract `id`; answers its number. Fails when no row was changed.
    QCoro::Task<QString> updateContract(QString id, RentalContractDraft draft);
    // Points the contract at a stored document, or (none) at no document; the document stays.
    QCoro::Task<> linkDocument(QString companyId, QString id, std::optional<QString> documentId);
    // The company's document `documentId`, as the viewer opens it.
    QCoro::Task<AppDocument> getDocument(QString companyId, QString documentId);

    // The columns a save writes, with `updated_at` now.
    static QJsonObject rowOf(const RentalContractDraft &draft);

private:
    BackendClient &m_client;
};
