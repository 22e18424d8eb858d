#pragma once

#include "models/customers/customer.h"
#include "models/systems/device.h"
#include "models/systems/security_system.h"
#include "models/vault/vault_entry.h"
#include "pages/systems/system_devices_tab.h"
#include "pages/systems/system_vault_tab.h"
#include "screen/confirm_dialog.h"
#include "screen/loading_page.h"
#include "screen/section_request.h"
#include "services/systems/device_service.h"
#include "widgets/section/unified_section_actions.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class VaultService;

// One system of one customer on tabs: technical data, codes (by vault access), devices,
// documents and interventions, each tab a widget of its own; the page keeps the header, the tab
// bar, the reads and what the tabs open. Only a spinner shows until the member's permission is read (the
// page's load; a failed read leaves the page without codes and edit actions); a
// member who may edit systems edits the system from the toolbar, and the page then closes with
// true so its opener reloads.
class SystemDetailPage final : public LoadingPage
{
    Q_OBJECT

public:
    // `clock` runs the timers that mask revealed codes again; none: Platform::clock().
    SystemDetailPage(Company company, Customer customer, SecuritySystem system, QWidget *parent = nullptr,
                     Clock *clock = nullptr);
    ~SystemDetailPage() override;

    // Below this window width the tabs take their short labels.
    static constexpr int kCompactWidth = 700;
    // How long a revealed code stays in clear after its latest reveal.
    static constexpr std::chrono::seconds kRevealTime = SystemVaultTab::kRevealTime;

    QCoro::Task<> loadPermission() { return load(); }
    // Reads the devices again; only the latest started read lands.
    QCoro::Task<> loadDevices();
    // Reads the codes again and masks every revealed one; only the latest started read lands.
    QCoro::Task<> loadVault();

    // Masks a shown code at once, or decrypts it and shows it for kRevealTime.
    QCoro::Task<> revealVaultEntry(VaultEntry entry);
    QCoro::Task<> openNewVaultEntryDialog();
    // Decrypts first (an audited reveal, even when the dialog is then cancelled).
    QCoro::Task<> openEditVaultEntryDialog(VaultEntry entry);
    QCoro::Task<> confirmDeleteVaultEntry(VaultEntry entry);
    QCoro::Task<> openVaultImport();
    // Reads whether codes can be saved and read on this device; the codes' tab says why not.
    QCoro::Task<> checkVaultReadiness();
    // "Chiavi del Vault", where the vault is started and this device registered; reads the
    // readiness again on the way back.
    QCoro::Task<> openVaultKeys();
    // The same for the new code's dialog: the readiness read on the way back, none unread.
    QCoro::Task<std::optional<VaultReadiness>> vaultKeysThenReadiness();
    VaultReadiness vaultReadiness() const { return m_readiness; }
    bool isReadinessLoading() const { return m_readinessPart.isLoading(); }

    QCoro::Task<> editSystem();
    QCoro::Task<> showDeviceDetails(Device device);
    QCoro::Task<> confirmDeleteDevice(Device device);
    QCoro::Task<> openEditDeviceDialog(Device device);
    QCoro::Task<> openNewDeviceDialog();
    QCoro::Task<> openHardwareIdentify();

    // The card's line under a device's name: type, brand, model, location and zone, the blank
    // ones left out, joined by " • ".
    static QString deviceSubtitle(const Device &device) { return SystemDevicesTab::deviceSubtitle(device); }
    // The tab labels shown now, left to right.
    QStringList tabLabels() const;

    const Customer &customer() const { return m_customer; }
    const SecuritySystem &system() const { return m_system; }

    bool isPermissionLoading() const { return isLoading(); }
    bool isDevicesLoading() const { return m_devicesPart.isLoading(); }
    const std::optional<QString> &devicesError() const { return m_devicesPart.error(); }
    const QList<Device> &devices() const { return m_devices; }
    bool mayEdit() const { return permission() && permission()->canEditSystems(); }
    bool maySeeCredentials() const { return permission() && permission()->canViewVault(); }
    bool mayEditCredentials() const { return permission() && permission()->canEditVault(); }
    bool mayDeleteCredentials() const { return permission() && permission()->canAdminVault(); }
    const QList<VaultEntry> &entries() const { return m_entries; }
    bool isEntriesLoading() const { return m_vaultPart.isLoading(); }
    const std::optional<QString> &entriesError() const { return m_vaultPart.error(); }
    // The codes in clear and those being decrypted; empty without the codes' tab.
    const QHash<QString, QString> &revealedValues() const;
    const QSet<QString> &revealing() const;
    // None while the member may not see the codes.
    SystemVaultTab *vaultTab() const { return m_vaultTab; }
    QTabWidget *tabs() const { return m_tabs; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    SystemDevicesTab *devicesTab() const { return m_devicesTab; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void landed() override;
    void buildReady();
    // A section's page shown inside a tab, for this customer and system.
    QWidget *embeddedSection(const QString &key, SectionRequest request);
    SystemVaultTab *buildVault();
    SystemDevicesTab *buildDevices();
    void showDevices();
    void updateTabLabels();
    // Asks `question`; once confirmed runs `remove`, reads again with `reload` and says `done`
    // (literals); a failure is said after `failurePrefix`.
    QCoro::Task<> confirmThenRemove(ConfirmQuestion question, std::function<QCoro::Task<>()> remove,
                                    QString failurePrefix, QString done, QCoro::Task<> (SystemDetailPage::*reload)());
    QCoro::Task<> openSwitch(Device device);
    QCoro::Task<> openAlarmPanel(Device device);
    std::shared_ptr<VaultService> vaultService();
    // Pushes a section's page for this customer and system; its result, or none when it did not open.
    QCoro::Task<std::optional<QVariant>> openSection(QString key, std::optional<QString> systemType);

    Customer m_customer;
    SecuritySystem m_system;
    std::shared_ptr<DeviceService> m_deviceService; // shared with the calls in flight

    QList<Device> m_devices;
    Part m_devicesPart;

    Clock *m_clock;
    // Shared, so a request may end after the page is gone; made on first use.
    std::shared_ptr<VaultService> m_vaultService;
    QList<VaultEntry> m_entries;
    Part m_vaultPart;
    VaultReadiness m_readiness = VaultReadiness::Ready; // until read: nothing is said
    Part m_readinessPart;

    QPointer<QWidget> m_ready;
    QPointer<QTabWidget> m_tabs;
    QPointer<UnifiedSectionActions> m_toolbar;
    QPointer<SystemDevicesTab> m_devicesTab;
    QPointer<SystemVaultTab> m_vaultTab;
    QList<std::pair<QString, QString>> m_tabTexts; // full and compact label per shown tab
};
