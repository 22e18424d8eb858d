#include "pages/systems/new_vault_entry_dialog.h"

#include "pages/systems/vault_entry_form.h"
#include "pages/systems/vault_readiness_notice.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_service.h"

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <exception>

NewVaultEntryDialog::NewVaultEntryDialog(Company company, Customer customer, SecuritySystem system,
                                         QList<Device> devices, VaultReadiness readiness, bool administrator,
                                         OpenKeys openKeys, QWidget *parent)
    : VaultEntryDialog({.title = QStringLiteral("Nuova credenziale"),
                        .saveLabel = QStringLiteral("Cifra e salva"),
                        .saveIcon = QStringLiteral("lock"),
                        .savingLabel = QStringLiteral("Cifratura..."),
                        .emptyValue = QStringLiteral("Inserisci il valore da proteggere."),
                        .failurePrefix = QStringLiteral("Errore salvataggio credenziale: "),
                        .spinner = false},
                       new VaultEntryForm(std::move(devices), std::nullopt, true), parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_administrator(administrator)
    , m_openKeys(std::move(openKeys))
{
    setObjectName(QStringLiteral("newVaultEntryDialog"));
    showReadiness(readiness);
    form()->titleField()->setFocus();
}

void NewVaultEntryDialog::showReadiness(VaultReadiness readiness)
{
    // Later: its button's own click may have led here.
    if (m_notice) {
        m_notice->hide();
        m_notice->deleteLater();
    }
    m_notice = vaultReadinessNotice(readiness, m_administrator, [this] { openVaultKeys(); }, this);
    // Under the heading (the column's first row).
    if (m_notice)
        column()->insertWidget(1, m_notice);
}

QCoro::Task<bool> NewVaultEntryDialog::open(Company company, Customer customer, SecuritySystem system,
                                            QList<Device> devices, VaultReadiness readiness, bool administrator,
                                            OpenKeys openKeys, QWidget *parent)
{
    auto showing = run(new NewVaultEntryDialog(std::move(company), std::move(customer), std::move(system),
                                               std::move(devices), readiness, administrator, std::move(openKeys),
                                               windowOf(parent)),
                       parent);
    const bool saved = co_await std::move(showing);
    co_return saved;
}

QCoro::Task<> NewVaultEntryDialog::openVaultKeys()
{
    // Not in the middle of a save: its outcome must reach the dialog.
    if (isSaving() || m_waitingForKeys || !m_openKeys)
        co_return;
    const auto self = m_scope.self(this);
    m_waitingForKeys = true;
    // Hidden, not closed: the title, type and value typed wait for the member's return.
    hide();
    std::optional<VaultReadiness> readiness;
    try {
        auto opening = m_openKeys();
        readiness = co_await std::move(opening);
    } catch (const std::exception &) {
        // The keys page could not open: the dialog comes back as it was.
    }
    // Closed meanwhile (the page that asked has gone): it stays closed.
    if (!self || m_closed)
        co_return;
    m_waitingForKeys = false;
    if (readiness)
        showReadiness(*readiness);
    QDialog::open();
}

void NewVaultEntryDialog::done(int result)
{
    m_closed = true;
    VaultEntryDialog::done(result);
}

QCoro::Task<> NewVaultEntryDialog::write()
{
    VaultService::CreateArgs args;
    args.companyId = m_company.id();
    args.customerId = m_customer.id();
    args.systemId = m_system.id();
    args = typed(std::move(args));
    const bool administrator = m_administrator;
    const QString companyId = args.companyId;
    const std::shared_ptr<VaultService> vault = service();
    auto creating = vault->createEntry(std::move(args));
    bool notAuthorised = false;
    try {
        co_await std::move(creating);
    } catch (const VaultNotAuthorised &) {
        notAuthorised = true;
    }
    if (!notAuthorised)
        co_return;
    // Before the vault's first start nothing is unauthorised: refused as the notice says it to
    // this member.
    auto reading = vault->readiness(companyId);
    if (co_await std::move(reading) == VaultReadiness::NotSetUp)
        throw AppException(vaultNotStartedText(administrator));
    throw VaultNotAuthorised();
}
