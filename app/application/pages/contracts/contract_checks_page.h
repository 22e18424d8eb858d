#pragma once

#include "models/company/company_member.h"
#include "models/contracts/contract_check.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "widgets/lists/list_page.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class BackendClient;

// "Controlli": one customer's contract checks, newest check first, where checks are created,
// edited and deleted. Shown as a tab of the customer's detail; read-only without the right to
// edit interventions.
class ContractChecksPage final : public ListPage
{
    Q_OBJECT

public:
    // The check dialog for a new check (no check) or one; true when it saved.
    using DialogOpener = std::function<QCoro::Task<bool>(Company company, Customer customer, QList<SecuritySystem> systems,
                                                         QString technicianName, std::optional<ContractCheck> check,
                                                         QWidget *parent)>;

    // `client` defaults to the process-wide backend client.
    ContractChecksPage(const SessionContext &context, Customer customer, bool embedded = true, QWidget *parent = nullptr,
                       BackendClient *client = nullptr);

    QCoro::Task<> openNew();
    QCoro::Task<> openEdit(ContractCheck check);
    // `delete` in the product's words: asks, then deletes the check with its report.
    QCoro::Task<> deleteCheck(ContractCheck check);
    // The loaded member's name for the signed-in user, else its e-mail, else "Tecnico".
    QString currentTechnicianName() const;
    void setDialogOpener(DialogOpener opener) { m_openDialog = std::move(opener); }

    const Customer &customer() const { return m_customer; }
    const QList<ContractCheck> &checks() const { return m_checks; }
    const QList<SecuritySystem> &systems() const { return m_systems; }
    const QSet<QString> &deletingIds() const { return m_deletingIds; }
    bool canEdit() const { return permission() && permission()->canEditInterventions(); }

    // The status as the card says it.
    static QString statusLabel(const QString &status);

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }
    void refreshBody() override;

private:
    static Setup setupFor(BackendClient *client, bool embedded);

    Customer m_customer;
    BackendClient *m_client;
    // The signed-in user as the session named it when the page opened: who runs a new check.
    QString m_userId;
    QString m_userEmail;
    DialogOpener m_openDialog;
    QList<ContractCheck> m_checks;
    QList<SecuritySystem> m_systems;
    QList<CompanyMember> m_members;
    QSet<QString> m_deletingIds;
};
