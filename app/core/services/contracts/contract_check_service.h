#pragma once

#include "models/contracts/contract_check.h"
#include "models/customers/customer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AuditService;
class BackendClient;

// The only writer of `contract_checks`: lists a customer's checks, creates a check as a draft,
// updates it, archives its signed report among the customer's documents, deletes it with its
// report and asks the backend to mail the report. Archiving and deletion take the route of the
// backend mode: the cloud bucket and the `documents` table with the cloud backend, the company
// server and a backend procedure with a company server. Keeps no state besides its references.
class ContractCheckService final
{
public:
    static const QString kBucket;

    ContractCheckService(BackendClient &client, AuditService &audit);

    // Newest check first (then by id), every page of them.
    QCoro::Task<QList<ContractCheck>> getChecks(QString companyId, QString customerId);
    // Answers the new check's id.
    QCoro::Task<QString> createDraft(QString companyId, Customer customer, std::optional<QString> systemId,
                                     QDateTime performedAt, std::optional<QDateTime> nextCheckDue,
                                     QList<ContractCheckItem> items, QString workPerformed, QString anomalies,
                                     QString recommendations, QString notes, QString technicianName);
    // An empty signature keeps the stored one. Fails when no row was changed.
    QCoro::Task<> updateCheck(QString checkId, QString companyId, std::optional<QString> systemId, QDateTime performedAt,
                              std::optional<QDateTime> nextCheckDue, QList<ContractCheckItem> items,
                              QString workPerformed, QString anomalies, QString recommendations, QString notes,
                              QString technicianName, QString signedByName, QString signatureBase64);
    QCoro::Task<> completeAndArchive(QString checkId, QString companyId, QString customerId, QString fileName,
                                     QByteArray pdfBytes, QString signatureBase64, QString signedByName);
    // `delete` in the product's words.
    QCoro::Task<> deleteCheck(QString checkId, QString companyId, QString customerId);
    QCoro::Task<> sendReport(QString checkId, QString fileName, QByteArray pdfBytes);

    // The local calendar date of `time`, "yyyy-MM-dd".
    static QString date(const QDateTime &time);
    // Where the cloud route stores a check's report.
    static QString storagePath(const QString &companyId, const QString &customerId, const QString &checkId,
                               const QString &fileName);

private:
    QCoro::Task<QString> archiveCloud(QString checkId, QString companyId, QString customerId, QString fileName,
                                      QByteArray pdfBytes, QString signatureBase64, QString signedByName, QString userId,
                                      QDateTime now);
    QCoro::Task<QString> archiveNative(QString checkId, QString companyId, QString customerId, QString fileName,
                                       QByteArray pdfBytes, QString signatureBase64, QString signedByName);
    QCoro::Task<int> deleteCloud(QString checkId, QString companyId, QString customerId);
    QCoro::Task<int> deleteNative(QString checkId, QString companyId, QString customerId);
    QCoro::Task<> setReportsActive(QString companyId, QStringList documentIds, bool active);

    BackendClient &m_client;
    AuditService &m_audit;
};
