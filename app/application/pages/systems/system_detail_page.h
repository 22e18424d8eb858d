#pragma once

#include "models/customers/customer.h"
#include "models/systems/device.h"
#include "models/systems/security_system.h"
#include "models/vault/vault_entry.h"
#include "screen/loading_page.h"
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
#include <map>
#include <memory>
#include <optional>

class CardListModel;
class CardListView;
class Clock;
class FloatingActionButton;
class LoadStateStack;
class QToolButton;
class Timer;
class VaultService;

// One system of one customer on tabs: technical data, codes (by vault access), devices,
// documents and interventions. Only a spinner shows until the member's permission is read (the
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
    static constexpr std::chrono::seconds kRevealTime{30};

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
    // The device of the page's list with that id; none when absent.
    std::optional<Device> findDevice(const std::optional<QString> &deviceId) const;

    QCoro::Task<> editSystem();
    QCoro::Task<> showDeviceDetails(Device device);
    QCoro::Task<> confirmDeleteDevice(Device device);
    QCoro::Task<> openEditDeviceDialog(Device device);
    QCoro::Task<> openNewDeviceDialog();
    QCoro::Task<> openHardwareIdentify();

    // The card's line under a device's name: type, brand, model, location and zone, the blank
    // ones left out, joined by " • ".
    static QString deviceSubtitle(const Device &device);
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
    const QHash<QString, QString> &revealedValues() const { return m_revealed; }
    const QSet<QString> &revealing() const { return m_revealing; }
    // None while the member may not see the codes.
    QWidget *vaultTab() const { return m_vaultTab; }
    QTabWidget *tabs() const { return m_tabs; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    QWidget *devicesTab() const { return m_devicesTab; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void landed() override;
    void buildReady();
    QWidget *buildTechnicalData();
    QWidget *buildVault();
    QWidget *buildDocuments();
    QWidget *buildInterventions();
    void buildDevices();
    QWidget *deviceCard(const Device &device, QWidget *parent);
    // "Identifica hardware" and "Inserimento manuale", one above the other or side by side.
    QWidget *addButtons(QWidget *parent, bool stacked);
    void updateTabLabels();
    QCoro::Task<> openSwitch(Device device);
    QCoro::Task<> openAlarmPanel(Device device);
    // The codes' tab as the state stands: loading, failure, empty state or the cards.
    void showVault();
    QWidget *vaultCard(int row, QWidget *parent);
    // The value line and the reveal button of `card` as the state stands.
    void showRevealState(QWidget *card, const QString &entryId);
    // The card of that code, when on screen, shown again in place.
    void refreshVaultCard(const QString &entryId);
    QToolButton *vaultActionsMenu(QWidget *parent);
    void placeVaultControls();
    void hideValue(const QString &entryId);
    std::shared_ptr<VaultService> vaultService();
    // Pushes a section's page for this customer and system; its result, or none when it did not open.
    QCoro::Task<std::optional<QVariant>> openSection(QString key, std::optional<QString> systemType);

    Customer m_customer;
    SecuritySystem m_system;
    DeviceService m_deviceService;

    QList<Device> m_devices;
    Part m_devicesPart;

    Clock *m_clock;
    // Shared, so a request may end after the page is gone; made on first use.
    std::shared_ptr<VaultService> m_vaultService;
    QList<VaultEntry> m_entries;
    Part m_vaultPart;
    QHash<QString, QString> m_revealed; // entry id to the value in clear
    QSet<QString> m_revealing;
    std::map<QString, std::unique_ptr<Timer>> m_revealTimers; // by entry id
    std::unique_ptr<CardListModel> m_vaultModel;

    QPointer<QWidget> m_ready;
    QPointer<QTabWidget> m_tabs;
    QPointer<UnifiedSectionActions> m_toolbar;
    QPointer<QWidget> m_devicesTab;
    QPointer<QWidget> m_devicesContent;
    QPointer<QWidget> m_vaultTab;
    QPointer<LoadStateStack> m_vaultStack;
    QPointer<QStackedLayout> m_vaultContent;
    QPointer<QWidget> m_vaultEmpty;
    QPointer<CardListView> m_vaultList;
    QPointer<FloatingActionButton> m_vaultFab;
    QPointer<QToolButton> m_vaultFabMenu;
    QList<std::pair<QString, QString>> m_tabTexts; // full and compact label per shown tab
};
