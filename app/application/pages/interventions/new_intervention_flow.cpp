#include "pages/interventions/new_intervention_flow.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "pages/interventions/intervention_dialog.h"
#include "pages/interventions/intervention_target_dialog.h"
#include "screen/in_window_dialog.h"
#include "services/interventions/intervention_service.h"
#include "services/log.h"
#include "services/permissions/member_permission_service.h"

#include <QPointer>
#include <QWidget>

QCoro::Task<bool> createInterventionInteractively(Company company, InterventionRights rights, QWidget *parent)
{
    // The dialogs belong to `parent`: they close when it goes (its page was left).
    const QPointer<QWidget> owner(parent);
    auto *targetDialog = new InterventionTargetDialog(company, parent);
    std::optional<InterventionTarget> target;
    QObject::connect(targetDialog, &QDialog::accepted, targetDialog,
                     [targetDialog, &target] { target = targetDialog->answer(); });
    auto choosing = showInWindowDialog(targetDialog);
    co_await std::move(choosing);
    if (!target || !owner)
        co_return false;

    // The active members flagged as technicians; without them the intervention stays unassigned.
    QList<CompanyMember> technicians;
    try {
        MemberPermissionService members(BackendClient::instance());
        auto reading = members.getCompanyMembers(company.id());
        const QList<CompanyMember> all = co_await std::move(reading);
        for (const CompanyMember &member : all)
            if (member.active() && member.isTechnician())
                technicians.append(member);
    } catch (const std::exception &error) {
        qCWarning(lcInterventions).noquote() << "technicians for a new intervention not read:" << logText(error);
    }
    if (!owner)
        co_return false;

    InterventionDialog::Inputs inputs;
    inputs.technicians = technicians;
    inputs.isAdministrator = rights.isAdministrator;
    inputs.canValidateInterventions = rights.canValidateInterventions;
    inputs.canEditInterventionCosts = rights.canEditInterventionCosts;
    inputs.targetLabel = target->system ? target->customer.displayName() + QStringLiteral(" • ") + target->system->name()
                                        : target->customer.displayName();
    const QString companyId = company.id();
    const QString customerId = target->customer.id();
    const std::optional<QString> systemId =
        target->system ? std::optional(target->system->id()) : std::nullopt;
    inputs.onSave = [companyId, customerId, systemId](InterventionDraft draft) -> QCoro::Task<> {
        InterventionService::CreateValues values;
        values.companyId = companyId;
        values.customerId = customerId;
        values.systemId = systemId;
        values.description = draft.description;
        values.notes = draft.notes;
        values.requestReceivedAt = draft.requestReceivedAt;
        values.scheduledAt = draft.scheduledAt;
        values.scheduledDurationMinutes = draft.scheduledDurationMinutes;
        values.status = draft.status;
        values.technicianUserId = draft.technicianUserId;
        InterventionService service;
        auto creating = service.createIntervention(std::move(values));
        co_await std::move(creating);
    };
    auto editing = showInWindowDialog(new InterventionDialog(std::move(inputs), owner));
    const int answer = co_await std::move(editing);
    co_return answer == QDialog::Accepted;
}
