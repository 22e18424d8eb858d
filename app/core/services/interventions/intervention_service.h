#pragma once

#include "models/interventions/intervention.h"
#include "models/interventions/intervention_draft.h"

#include "services/company/audit_service.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// The one writer of `interventions`: reads a company's list, creates, saves edits with the status
// rules and their stamps, starts a planned intervention, and sends the notices and the customer's
// report through the backend's functions. Every change leaves an audit entry. Keeps no state.
class InterventionService final
{
public:
    // What a creation writes.
    struct CreateValues
    {
        QString companyId{};
        QString customerId{};
        QString description{};
        std::optional<QString> notes{};
        QDateTime requestReceivedAt{};
        std::optional<QDateTime> scheduledAt{};
        int scheduledDurationMinutes = 60;
        QString status{};
        std::optional<QString> systemId{};
        std::optional<QString> technicianUserId{};
    };

    // Every editable value of an intervention, as the dialog hands them over.
    using UpdateValues = InterventionDraft;

    static constexpr int kPageSize = 1000;

    // On the process-wide backend client.
    InterventionService();
    explicit InterventionService(BackendClient &client);

    // The company's interventions (of one customer and one system when given), by planned time,
    // newest first, unplanned last, then id; read in pages of 1000 so every row comes.
    QCoro::Task<QList<Intervention>> getInterventions(QString companyId, std::optional<QString> customerId,
                                                      std::optional<QString> systemId);
    QCoro::Task<QList<Intervention>> getInterventions(QString companyId);

    // Inserts one intervention and answers its id; a technician given hears of it.
    QCoro::Task<QString> createIntervention(CreateValues values);

    // Saves `values` over `intervention` (the record as last read): the status rules are checked
    // before anything is written, the stamps of the new status added, then the audit entry and
    // the notices follow. Fails without writing when another save changed the row since it was read.
    QCoro::Task<> updateIntervention(Intervention intervention, UpdateValues values);

    // Moves a "scheduled" intervention to "in_progress" from now; does nothing in another status.
    QCoro::Task<> startIntervention(Intervention intervention);

    // Asks the backend to mail the validated report to the intervention's customer.
    QCoro::Task<> sendCustomerReport(QString fileName, QString interventionId, QString pdfBase64);

    // One backend function each; the service itself calls them only through the wrappers below.
    QCoro::Task<> notifyTechnicianAssignment(QString interventionId);
    QCoro::Task<> notifyAdministrationReport(QString interventionId);
    QCoro::Task<> notifyCustomerCompletion(QString interventionId);

    // Never fail: a failure only leaves a line in the developer log.
    QCoro::Task<> notifyAssignmentSafely(QString interventionId);
    QCoro::Task<> notifyReportSafely(QString interventionId);
    QCoro::Task<> notifyCustomerCompletionSafely(QString interventionId);

    // "Rapportino_" and the customer's name, every run of characters other than ASCII letters,
    // digits, "_" and "-" made one "_" ("cliente" without a name), and ".pdf".
    static QString reportFileName(const std::optional<QString> &customerName);

    static const QString kStaleMessage;

private:
    BackendClient &m_client;
    AuditService m_audit;
};
