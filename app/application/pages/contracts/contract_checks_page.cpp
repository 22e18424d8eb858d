#include "pages/contracts/contract_checks_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/contracts/contract_check_dialog.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/page_values.h"
#include "screen/confirm_dialog.h"
#include "screen/reload_while_alive.h"
#include "services/company/audit_service.h"
#include "services/contracts/contract_check_service.h"
#include "services/permissions/member_permission_service.h"
#include "services/session/session_context.h"
#include "services/systems/system_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"

#include <QBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QToolButton>

#include <chrono>
#include <memory>

namespace {

// The check's date and its system, as its card is titled.
QString titleOf(const ContractCheck &check)
{
    const QString system = check.systemName().value_or(QString());
    return page_values::localDayText(check.performedAt()) + QStringLiteral(" - ")
           + (system.isEmpty() ? translateUiLiteral(QStringLiteral("Controllo tecnico")) : system);
}

} // namespace

ListPage::Setup ContractChecksPage::setupFor(BackendClient *client, bool embedded)
{
    Setup setup;
    setup.title = QStringLiteral("Controlli");
    setup.embedded = embedded;
    setup.capability = QStringLiteral("contracts.view");
    setup.emptyText = QStringLiteral("Nessun controllo tecnico archiviato\nIl primo controllo firmato comparirà qui.");
    setup.failurePrefix = QStringLiteral("Errore caricamento controlli: ");
    setup.actionIcon = QStringLiteral("checklist");
    setup.actionLabel = QStringLiteral("Nuovo controllo");
    setup.actionShortLabel = QStringLiteral("Nuovo");
    setup.rowsPerItem = 3;
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("contractChecksBody");
    names.progress = QStringLiteral("contractChecksProgress");
    names.error = QStringLiteral("contractChecksError");
    names.errorText = QStringLiteral("contractChecksErrorText");
    names.retry = QStringLiteral("contractChecksRetry");
    names.actionButton = QStringLiteral("newContractCheckButton");
    names.list.list = QStringLiteral("contractCheckList");
    names.list.empty = QStringLiteral("contractChecksEmpty");
    names.list.card.card = QStringLiteral("contractCheckCard");
    names.list.card.title = QStringLiteral("contractCheckTitle");
    names.list.card.trailing = QStringLiteral("contractCheckActions");
    names.list.card.details = {QStringLiteral("contractCheckTechnicianLine"), QStringLiteral("contractCheckStatusLine")};
    names.list.card.fixed = {QStringLiteral("contractCheckNextLine")};
    return setup;
}

ContractChecksPage::ContractChecksPage(const SessionContext &context, Customer customer, bool embedded, QWidget *parent,
                                       BackendClient *client)
    : ListPage(context, setupFor(client, embedded), parent)
    , m_customer(std::move(customer))
    , m_client(client ? client : &BackendClient::instance())
{
    setObjectName(QStringLiteral("ContractChecksPage"));
    if (const std::optional<User> user = context.user()) {
        m_userId = user->id;
        m_userEmail = user->email;
    }
    m_openDialog = [](Company company, Customer customer, QList<SecuritySystem> systems, QString technicianName,
                      std::optional<ContractCheck> check, QWidget *parent) {
        return ContractCheckDialog::open(std::move(company), std::move(customer), std::move(systems),
                                         std::move(technicianName), std::move(check), parent);
    };
    start();
}

QString ContractChecksPage::statusLabel(const QString &status)
{
    if (status == QLatin1String("sent"))
        return QStringLiteral("Firmato, archiviato e inviato");
    if (status == QLatin1String("completed"))
        return QStringLiteral("Firmato e archiviato");
    return QStringLiteral("Bozza");
}

void ContractChecksPage::refreshBody()
{
    // The next check's date shows at every density.
    if (list())
        list()->setFixedLines(1);
}

QCoro::Task<ListPage::Apply> ContractChecksPage::read(std::optional<MemberPermission>)
{
    BackendClient *client = m_client;
    const QString companyId = company().id();
    const QString customerId = m_customer.id();
    auto audit = std::make_shared<AuditService>(*client);
    auto service = std::make_shared<ContractCheckService>(*client, *audit);
    auto reading = service->getChecks(companyId, customerId);
    QList<ContractCheck> checks = co_await std::move(reading);
    auto systemService = std::make_shared<SystemService>(*client);
    auto readingSystems = systemService->getSystems(customerId);
    QList<SecuritySystem> systems = co_await std::move(readingSystems);
    QList<CompanyMember> members;
    try {
        auto memberService = std::make_shared<MemberPermissionService>(*client);
        auto readingMembers = memberService->getCompanyMembers(companyId);
        members = co_await std::move(readingMembers);
    } catch (const std::exception &) {
        // The technician's name then falls back to the e-mail.
    }
    co_return [this, checks = std::move(checks), systems = std::move(systems), members = std::move(members)]() mutable {
        m_checks = std::move(checks);
        m_systems = std::move(systems);
        m_members = std::move(members);
        QStringList ids, keys;
        for (const ContractCheck &check : std::as_const(m_checks)) {
            ids.append(check.id());
            keys.append(check.systemName().value_or(QString()));
        }
        // Equal sort keys: the read order stays, newest check first.
        listModel().setRows(ids, keys, QStringList(ids.size()));
    };
}

QString ContractChecksPage::currentTechnicianName() const
{
    if (!m_userId.isEmpty()) {
        for (const CompanyMember &member : m_members)
            if (member.userId() == m_userId)
                return member.displayName();
        if (!m_userEmail.isEmpty())
            return m_userEmail;
    }
    return QStringLiteral("Tecnico");
}

ListCard::Content ContractChecksPage::describe(int row)
{
    const ContractCheck &check = m_checks.at(row);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    ListCard::Content content;
    content.title = titleOf(check);
    const bool sent = check.status() == QLatin1String("sent");
    content.picture = roundIconPixmap(sent ? QStringLiteral("mark_email_read") : QStringLiteral("checklist"),
                                      isNarrow() ? 17 : 20, isNarrow() ? 18 : 22, palette());
    const QString technician = check.technicianNameSnapshot().value_or(QString());
    content.details.append(
        {technician.isEmpty() ? QString() : translateUiPrefix(QStringLiteral("Tecnico: "), technician), QString()});
    content.details.append({translateUiLiteral(statusLabel(check.status())), QString()});
    content.fixed.append(check.nextCheckDue() ? translateUiPrefix(QStringLiteral("Prossimo: "),
                                                                  page_values::localDayText(*check.nextCheckDue()))
                                              : QString());
    const bool mailed = check.customerEmailSentAt().has_value();
    const bool editable = canEdit();
    if (!mailed && !editable)
        return content;
    const auto self = m_scope.self(this);
    const bool deleting = m_deletingIds.contains(check.id());
    content.trailing = [self, check, mailed, editable, deleting, theme](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        if (mailed) {
            auto *mail = new QToolButton(box);
            mail->setObjectName(QStringLiteral("contractCheckMailed"));
            mail->setIcon(QIcon(iconPixmap(QStringLiteral("mail"), theme.primary, 20)));
            mail->setIconSize(QSize(20, 20));
            mail->setAutoRaise(true);
            mail->setToolTip(translateUiLiteral(QStringLiteral("Inviato al cliente")));
            row->addWidget(mail);
        }
        if (editable) {
            auto *edit = new QToolButton(box);
            edit->setObjectName(QStringLiteral("contractCheckEdit"));
            edit->setIcon(QIcon(iconPixmap(QStringLiteral("edit"), theme.primary, 20)));
            edit->setIconSize(QSize(20, 20));
            edit->setAutoRaise(true);
            edit->setToolTip(translateUiLiteral(QStringLiteral("Modifica controllo")));
            QObject::connect(edit, &QToolButton::clicked, edit, [self, check] {
                if (self && !self->m_deletingIds.contains(check.id()))
                    self->openEdit(check);
            });
            row->addWidget(edit);
            if (deleting) {
                auto *ring = new BusySpinner(20, theme.primary, box);
                ring->setObjectName(QStringLiteral("contractCheckDeleting"));
                ring->setFixedSize(32, 32);
                row->addWidget(ring);
            } else {
                auto *remove = new QToolButton(box);
                remove->setObjectName(QStringLiteral("contractCheckDelete"));
                remove->setIcon(QIcon(iconPixmap(QStringLiteral("delete"), theme.primary, 20)));
                remove->setIconSize(QSize(20, 20));
                remove->setAutoRaise(true);
                remove->setToolTip(translateUiLiteral(QStringLiteral("Elimina controllo")));
                QObject::connect(remove, &QToolButton::clicked, remove, [self, check] {
                    if (self)
                        self->deleteCheck(check);
                });
                row->addWidget(remove);
            }
        }
        return box;
    };
    return content;
}

void ContractChecksPage::activate(int row)
{
    if (!canEdit() || row < 0 || row >= m_checks.size() || m_deletingIds.contains(m_checks.at(row).id()))
        return;
    openEdit(m_checks.at(row));
}

QCoro::Task<> ContractChecksPage::openNew()
{
    if (!canEdit())
        co_return;
    auto editing = editThenReload([this, opener = m_openDialog, technician = currentTechnicianName()] {
        return opener(company(), m_customer, m_systems, technician, std::nullopt, this);
    });
    co_await std::move(editing);
}

QCoro::Task<> ContractChecksPage::openEdit(ContractCheck check)
{
    if (!canEdit() || m_deletingIds.contains(check.id()))
        co_return;
    const QString technician = check.technicianNameSnapshot() ? *check.technicianNameSnapshot() : currentTechnicianName();
    auto editing = editThenReload([this, opener = m_openDialog, technician, check] {
        return opener(company(), m_customer, m_systems, technician, std::optional<ContractCheck>(check), this);
    });
    co_await std::move(editing);
}

QCoro::Task<> ContractChecksPage::deleteCheck(ContractCheck check)
{
    const QString id = check.id();
    if (!canEdit() || m_deletingIds.contains(id))
        co_return;
    const auto self = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("deleteContractCheckDialog");
    question.title = translateUiLiteral(QStringLiteral("Elimina controllo"));
    question.text = translateUiPrefix(QStringLiteral("Confermi la cancellazione definitiva del controllo del "),
                                      page_values::localDayText(check.performedAt()))
                    + translateUiLiteral(QStringLiteral("?\n\nVerranno eliminati anche il PDF generato e il relativo "
                                                        "documento archiviato. Il cliente e l’impianto non verranno "
                                                        "modificati."));
    question.cancelLabel = translateUiLiteral(QStringLiteral("Annulla"));
    question.actionLabel = translateUiLiteral(QStringLiteral("Elimina definitivamente"));
    question.actionIcon = sectionIcon(SectionIcon::DeleteOutlined, palette().color(QPalette::ButtonText));
    question.labelsAsWritten = true;
    auto asking = askToConfirm(window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || m_deletingIds.contains(id))
        co_return;

    m_deletingIds.insert(id);
    if (list())
        list()->rebind();
    BackendClient *client = m_client;
    const QString companyId = company().id();
    const QString customerId = m_customer.id();
    try {
        AuditService audit(*client);
        ContractCheckService service(*client, audit);
        auto deleting = service.deleteCheck(id, companyId, customerId);
        co_await std::move(deleting);
        auto reloading = reloadWhileAlive(self);
        const bool alive = co_await std::move(reloading);
        if (!alive)
            co_return;
        showSnackBar(QStringLiteral("Controllo eliminato."));
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Impossibile eliminare il controllo: "), failureMessage(error));
    }
    if (self) {
        m_deletingIds.remove(id);
        if (list())
            list()->rebind();
    }
}
