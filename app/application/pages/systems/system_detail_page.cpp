/*
 * Shows one system as a set of tabs and runs the actions started from them. Devices and rights are
 * read side by side; buildReady draws the tabs the rights allow, and landed starts or drops the
 * reading of codes. The lists live in the page, not in the tabs, so a rebuilt tab is filled from
 * m_devices, m_entries and m_readiness. The actions are coroutines: those that change data ask for
 * the right first, and a self guard taken before the wait tells afterwards whether the page is
 * still there.
 */
#include "pages/systems/system_detail_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_control_panel_page.h"
#include "pages/systems/edit_device_dialog.h"
#include "pages/systems/edit_system_dialog.h"
#include "pages/systems/edit_vault_entry_dialog.h"
#include "pages/systems/network_switch_page.h"
#include "pages/systems/new_device_dialog.h"
#include "pages/systems/new_vault_entry_dialog.h"
#include "pages/systems/system_detail_parts.h"
#include "pages/systems/system_technical_tab.h"
#include "pages/vault/vault_import_page.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/label_column.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// What the details dialog answers besides closing.
enum DetailsAnswer
{
    // 0 is also QDialog::Rejected, so Escape ends like the close button. The other answers start
    // at 10, clear of QDialog::Accepted (1), which the switch in showDeviceDetails does not
    // handle.
    kDetailsClose = 0,
    kDetailsEdit = 10,
    kDetailsDelete = 11,
    kDetailsAreas = 12,
    kDetailsPorts = 13
};

// Device roles, compared exactly, case included. They decide which configuration button the
// details dialog offers.
const QString kAlarmControlPanel = QStringLiteral("alarm_control_panel");
const QString kNetworkSwitch = QStringLiteral("network_switch");

} // namespace

namespace {

LoadingPage::Setup systemDetailSetup()
{
    LoadingPage::Setup setup;
    setup.readRights = [](Company company) {
        return SessionContext::currentPermission(company.id(), company.role());
    };
    // Nothing is said: the page works without codes and without its edit actions.
    setup.rightsMayFail = true;
    setup.spinnerSize = 36;
    return setup;
}

} // namespace

// Without a clock the platform's is used. The page does not own the one passed in, so it must
// outlive the page. The company is moved into the base class, hence company() from here on.
SystemDetailPage::SystemDetailPage(Company company, Customer customer, SecuritySystem system, QWidget *parent,
                                   Clock *clock)
    : LoadingPage(std::move(company), systemDetailSetup(), parent)
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_deviceService(std::make_shared<DeviceService>(BackendClient::instance()))
    , m_clock(clock ? clock : &Platform::clock())
{
    m_scope.keep(m_deviceService);
    m_scope.keep(m_vaultService);
    setObjectName(QStringLiteral("SystemDetailPage"));
    // Devices and rights start now; neither waits for the other. Each catches its own failures.
    loadDevices();
    start();
}

SystemDetailPage::~SystemDetailPage() = default;

// Makes only the empty container; buildReady fills it once the rights are known. The layout must
// stay a QVBoxLayout, since buildReady casts to that type without checking.
QWidget *SystemDetailPage::buildBody(QWidget *parent)
{
    m_ready = new QWidget;
    m_ready->setObjectName(QStringLiteral("systemDetailReady"));
    auto *outer = new QVBoxLayout(m_ready);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    return buildStates(m_ready, parent);
}

// Returns the drawing as a step to be run later instead of drawing here. The rights argument goes
// unused because buildReady asks mayEdit and maySeeCredentials itself.
QCoro::Task<LoadingPage::Apply> SystemDetailPage::read(std::optional<MemberPermission>)
{
    // The rights are all the page waits for.
    co_return [this] { buildReady(); };
}

// Neither vault read is awaited, so entries and readiness arrive in either order and each updates
// the tab by itself. A member who lost the right since the last read also loses the entries held
// from before.
void SystemDetailPage::landed()
{
    if (maySeeCredentials()) {
        loadVault();           // catches its own failures
        checkVaultReadiness(); // the same
    } else {
        // No code is read without the right to see them.
        m_vaultPart.clear();
        m_entries.clear();
    }
}

// Runs at construction, on the tab's retry and after a device was added, changed or deleted. The
// vault tab gets the new list too, because it holds its own copy of the devices.
QCoro::Task<> SystemDetailPage::loadDevices()
{
    const std::shared_ptr<DeviceService> service = m_deviceService;
    const QString systemId = m_system.id();
    // Service and id are captured by value, so nothing is read from the page while the request
    // runs. The read returns the step that stores the list instead of touching m_devices itself,
    // and the last argument redraws the devices tab from the part's state.
    auto loading = loadPart(
        m_devicesPart,
        [this, service, systemId]() -> QCoro::Task<Apply> {
            auto reading = service->getDevices(systemId);
            QList<Device> devices = co_await std::move(reading);
            co_return [this, devices = std::move(devices)]() mutable {
                m_devices = std::move(devices);
                if (m_vaultTab)
                    m_vaultTab->setDevices(m_devices);
            };
        },
        [this] { showDevices(); }); // a failure keeps the previous list, not shown while it is set
    co_await std::move(loading);
}

// Empties the container and draws title, toolbar and tabs anew for the rights as they stand. It
// runs without suspending, so no other code of the page sees it half built.
void SystemDetailPage::buildReady()
{
    // A reload of the rights draws the page again.
    auto *outer = static_cast<QVBoxLayout *>(m_ready->layout());
    // takeAt hands over the layout item, which is deleted here. Its widget is a child of the
    // container and needs its own deletion, put off so that one whose signal is still being
    // handled survives until control returns to the event loop.
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The tab pointers are cleared as well as the texts: without the credential right no new vault
    // tab is made, and m_vaultTab would go on pointing at the old one, due for deletion.
    m_tabTexts.clear();
    m_vaultTab = nullptr;
    m_devicesTab = nullptr;
    QWidget *ready = m_ready;

    auto *title = Text::plain(m_system.name(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("systemTitle"));
    QList<SectionAction> actions;
    if (mayEdit()) {
        // The action is held by the toolbar and may be started when the page is going, so it
        // carries a guard and not a bare this.
        const auto self = m_scope.self(this);
        actions.append(SectionAction::iconButton(SectionIcon::Edit, QStringLiteral("Modifica impianto"),
                                                 [self]() -> QCoro::Task<> {
                                                     if (self)
                                                         co_await self->editSystem();
                                                 }));
    }
    actions.append(SectionAction::homeButton());
    m_toolbar = new UnifiedSectionActions(actions);
    outer->addWidget(sectionTopBar(title, m_toolbar, ready));

    m_tabs = new QTabWidget(ready);
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->tabBar()->setExpanding(false);
    m_tabs->tabBar()->setElideMode(Qt::ElideNone);
    const QColor ink = palette().color(QPalette::ButtonText);
    // Adds the tab and its pair of texts together, because updateTabLabels matches them by index.
    // A tab added in another way would shift the labels of those after it.
    const auto addTab = [this, &ink](QWidget *page, const QString &icon, const QString &full, const QString &compact) {
        m_tabs->addTab(page, QIcon(iconPixmap(icon, ink, 18)), full);
        m_tabTexts.append({full, compact});
    };
    addTab(new SystemTechnicalTab(m_customer, m_system, m_tabs), QStringLiteral("info"), QStringLiteral("Dati tecnici"),
           QStringLiteral("Dati"));
    // With the right to see credentials there are five tabs, without it four, and the codes tab
    // does not exist at all.
    if (maySeeCredentials())
        addTab(buildVault(), QStringLiteral("lock"), QStringLiteral("Codici"), QStringLiteral("Codici"));
    addTab(buildDevices(), QStringLiteral("memory_chip"), QStringLiteral("Dispositivi"), QStringLiteral("Device"));
    SectionRequest documents;
    documents.openUploadAtStart = false;
    documents.unassignedOnly = false;
    addTab(embeddedSection(QStringLiteral("documents"), std::move(documents)), QStringLiteral("folder"),
           QStringLiteral("Documenti"), QStringLiteral("Doc."));
    SectionRequest interventions;
    interventions.titleSuffix = m_system.name();
    interventions.openNewAtStart = false;
    addTab(embeddedSection(QStringLiteral("interventions"), std::move(interventions)), QStringLiteral("wrench"),
           QStringLiteral("Interventi"), QStringLiteral("Interv."));
    // Keyed by system and number of tabs: another set of tabs starts again at the first.
    m_tabs->setObjectName(QStringLiteral("system-tabs-") + m_system.id() + u'-' + QString::number(m_tabs->count()));
    m_tabs->setCurrentIndex(0);
    outer->addWidget(m_tabs, 1);
    // The tabs were added with their full texts, and a window that is already narrow need not send
    // another resize.
    updateTabLabels();
    // The devices may have arrived before this tab existed, when showDevices had nothing to fill;
    // here the tab gets the list or the loading or failed state.
    showDevices();
}

void SystemDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTabLabels();
}

void SystemDetailPage::updateTabLabels()
{
    // A resize can come before the first buildReady, when there are no tabs yet.
    if (!m_tabs)
        return;
    // The window's width decides, not the page's. At exactly kCompactWidth the full texts are
    // used; one pixel less turns "Dispositivi" into "Device".
    const bool compact = window()->width() < kCompactWidth;
    // Both bounds are needed: addTab adds the tab before its texts, and buildReady clears the
    // texts while the old tabs still stand.
    for (int i = 0; i < m_tabs->count() && i < m_tabTexts.size(); ++i)
        m_tabs->setTabText(i, compact ? m_tabTexts.at(i).second : m_tabTexts.at(i).first);
}

// The texts as currently shown, so compact ones in a narrow window; empty before the tabs are
// built.
QStringList SystemDetailPage::tabLabels() const
{
    QStringList labels;
    if (m_tabs)
        for (int i = 0; i < m_tabs->count(); ++i)
            labels.append(m_tabs->tabText(i));
    return labels;
}

SystemVaultTab *SystemDetailPage::buildVault()
{
    // The rights are fixed into the tab when it is made. A change of rights reaches its buttons
    // only through buildReady making a new tab, which is why the handlers below ask for the right
    // again.
    auto *tab = new SystemVaultTab(mayEditCredentials(), mayDeleteCredentials(), *m_clock, m_tabs);
    // What an earlier set of tabs showed, until the read that follows lands.
    tab->setDevices(m_devices);
    tab->setEntries(m_entries);
    tab->showState(m_vaultPart.isLoading(), m_vaultPart.error());
    tab->setReadiness(m_readiness);
    // The handlers that receive an entry are coroutines taking it by value: the signal's reference
    // may end as soon as the handler first suspends.
    connect(tab, &SystemVaultTab::retryRequested, this, [this] { loadVault(); });
    connect(tab, &SystemVaultTab::vaultKeysRequested, this, [this] { openVaultKeys(); });
    connect(tab, &SystemVaultTab::addRequested, this, [this] { openNewVaultEntryDialog(); });
    connect(tab, &SystemVaultTab::importRequested, this, [this] { openVaultImport(); });
    connect(tab, &SystemVaultTab::revealRequested, this, [this](const VaultEntry &entry) { revealVaultEntry(entry); });
    connect(tab, &SystemVaultTab::editRequested, this,
            [this](const VaultEntry &entry) { openEditVaultEntryDialog(entry); });
    connect(tab, &SystemVaultTab::deleteRequested, this,
            [this](const VaultEntry &entry) { confirmDeleteVaultEntry(entry); });
    m_vaultTab = tab;
    return tab;
}

// Puts no devices in the tab, unlike buildVault; buildReady calls showDevices once the tabs stand.
// Here too the device passes by value into coroutines that outlast the signal.
SystemDevicesTab *SystemDetailPage::buildDevices()
{
    auto *tab = new SystemDevicesTab(mayEdit(), m_tabs);
    connect(tab, &SystemDevicesTab::retryRequested, this, [this] { loadDevices(); });
    connect(tab, &SystemDevicesTab::identifyRequested, this, [this] { openHardwareIdentify(); });
    connect(tab, &SystemDevicesTab::addRequested, this, [this] { openNewDeviceDialog(); });
    connect(tab, &SystemDevicesTab::detailsRequested, this, [this](const Device &device) { showDeviceDetails(device); });
    connect(tab, &SystemDevicesTab::editRequested, this, [this](const Device &device) { openEditDeviceDialog(device); });
    connect(tab, &SystemDevicesTab::deleteRequested, this,
            [this](const Device &device) { confirmDeleteDevice(device); });
    m_devicesTab = tab;
    return tab;
}

// Hands over list, loading flag and error together, so the tab never shows a new list with an old
// state. Without a tab it does nothing, and buildReady calls it again.
void SystemDetailPage::showDevices()
{
    if (m_devicesTab)
        m_devicesTab->showDevices(m_devices, m_devicesPart.isLoading(), m_devicesPart.error());
}

const QHash<QString, QString> &SystemDetailPage::revealedValues() const
{
    // The function returns a reference, so the empty answer must outlive the call; a local hash
    // would leave the caller with a dangling one.
    static const QHash<QString, QString> none;
    return m_vaultTab ? m_vaultTab->revealedValues() : none;
}

const QSet<QString> &SystemDetailPage::revealing() const
{
    // Static for the same reason as in revealedValues.
    static const QSet<QString> none;
    return m_vaultTab ? m_vaultTab->revealing() : none;
}

// Throws without a secure storage, so callers make it inside their try.
std::shared_ptr<VaultService> SystemDetailPage::vaultService()
{
    // Made on first use and then kept. If the constructor throws, the pointer stays null and the
    // next call tries again.
    if (!m_vaultService)
        m_vaultService = std::make_shared<VaultService>(BackendClient::instance());
    return m_vaultService;
}

// Reads the system's credentials again, at landing, on retry and after an add, edit, delete or
// import. The values are masked before the request starts, so none stays readable beside a list
// that is being replaced.
QCoro::Task<> SystemDetailPage::loadVault()
{
    // Every value in clear goes with a reload, with its timer.
    if (m_vaultTab)
        m_vaultTab->forgetValues();
    const std::shared_ptr<VaultService> service = vaultService();
    const QString companyId = company().id();
    const QString systemId = m_system.id();
    // As with the devices, the read only fetches and returns the storing step. The entries are
    // kept in the page first and then given to the tab, so a tab built later starts from the same
    // list.
    auto loading = loadPart(
        m_vaultPart,
        [this, service, companyId, systemId]() -> QCoro::Task<Apply> {
            auto reading = service->getEntries(companyId, systemId);
            QList<VaultEntry> entries = co_await std::move(reading);
            co_return [this, entries = std::move(entries)]() mutable {
                m_entries = std::move(entries);
                if (m_vaultTab)
                    m_vaultTab->setEntries(m_entries);
            };
        },
        [this] {
            // A failure keeps the previous list, not shown while it is set.
            if (m_vaultTab)
                m_vaultTab->showState(m_vaultPart.isLoading(), m_vaultPart.error());
        });
    co_await std::move(loading);
}

// Asks how the vault stands for this company and member's session, apart from the list of entries,
// so either can fail without the other. Until an answer is stored, m_readiness keeps its previous
// value.
QCoro::Task<> SystemDetailPage::checkVaultReadiness()
{
    const std::shared_ptr<VaultService> service = vaultService();
    const QString companyId = company().id();
    auto checking = loadPart(
        m_readinessPart,
        [this, service, companyId]() -> QCoro::Task<Apply> {
            auto asking = service->readiness(companyId);
            const VaultReadiness readiness = co_await std::move(asking);
            // Stored even without a tab: buildVault and openNewVaultEntryDialog read it from the
            // page.
            co_return [this, readiness] {
                m_readiness = readiness;
                if (m_vaultTab)
                    m_vaultTab->setReadiness(m_readiness);
            };
        },
        // A readiness that could not be read says nothing: saving and revealing say their own failure.
        [] {});
    co_await std::move(checking);
}

// Pushes the keys page and asks for the readiness again once the push has ended, since the member
// may have changed it there. Without a navigator or a registered "vault_setup" section it ends
// with no new check.
QCoro::Task<> SystemDetailPage::openVaultKeys()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QWidget *keys = SectionRegistry::instance().create(QStringLiteral("vault_setup"), company());
    if (!keys)
        co_return;
    const auto self = m_scope.self(this);
    auto opening = navigator->push(keys);
    co_await std::move(opening);
    if (self)
        co_await checkVaultReadiness();
}

// Works as a switch: a value already shown is hidden, one being decrypted is left alone, and
// otherwise the value is fetched and shown.
QCoro::Task<> SystemDetailPage::revealVaultEntry(VaultEntry entry)
{
    // Taken first because the entry is moved into the service call, while the id is still needed
    // to update the tab afterwards.
    const QString id = entry.id();
    if (!m_vaultTab)
        co_return;
    if (m_vaultTab->revealedValues().contains(id)) {
        m_vaultTab->hideValue(id);
        co_return;
    }
    // A second press while the first request runs sends nothing more.
    if (m_vaultTab->revealing().contains(id) || !maySeeCredentials())
        co_return;
    const auto self = m_scope.self(this);
    // Remembers which load of the entries the request belongs to. If it reads 3 here and 4 after
    // the wait, the value that comes back is not shown and only the progress mark is cleared.
    const quint64 generation = m_vaultPart.generation();
    // Set before the wait and taken back on the failure path and when the value is discarded;
    // otherwise the entry would stay marked and refuse further presses.
    m_vaultTab->setRevealing(id, true);
    QString value;
    try {
        const std::shared_ptr<VaultService> service = vaultService();
        auto revealing = service->revealValue(company().id(), std::move(entry));
        value = co_await std::move(revealing);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The tab is tested apart from the page: a reload of the rights during the wait may have
        // removed it while the page lives on.
        if (m_vaultTab)
            m_vaultTab->setRevealing(id, false);
        showSnackBar(QStringLiteral("Impossibile decifrare la credenziale: "), failureMessage(error));
        // A refusal may mean that the vault no longer stands as the tab says, so the readiness is
        // read again. Other failures leave it alone.
        if (dynamic_cast<const VaultNotAuthorised *>(&error))
            checkVaultReadiness(); // catches its own failures
        co_return;
    }
    if (!self || !m_vaultTab)
        co_return;
    // A reload meanwhile masked everything: a value asked for before it stays hidden.
    if (generation == m_vaultPart.generation())
        m_vaultTab->showValue(id, value);
    else
        m_vaultTab->setRevealing(id, false);
}

// Passes the readiness last read, so the dialog can warn before anything is typed. The right to
// delete credentials is what the dialog receives as `administrator`.
QCoro::Task<> SystemDetailPage::openNewVaultEntryDialog()
{
    if (!mayEditCredentials())
        co_return;
    const auto self = m_scope.self(this);
    // The dialog opens the keys page only while it is open, so while this page is there.
    auto adding = NewVaultEntryDialog::open(company(), m_customer, m_system, m_devices, m_readiness,
                                            mayDeleteCredentials(), [this] { return vaultKeysThenReadiness(); }, this);
    const bool saved = co_await std::move(adding);
    if (!self)
        co_return;
    if (saved)
        co_await loadVault();
    else
        co_await checkVaultReadiness(); // a save the vault refused: the tab says why
}

// The dialog's way to the keys page: waits until it is left, then answers with the fresh
// readiness. None is returned when the page is gone or the last check failed, and the dialog then
// keeps its notice. If the keys page could not be opened and no check failed, the answer is the
// readiness already held.
QCoro::Task<std::optional<VaultReadiness>> SystemDetailPage::vaultKeysThenReadiness()
{
    const auto self = m_scope.self(this);
    auto opening = openVaultKeys();
    co_await std::move(opening);
    if (!self || m_readinessPart.error())
        co_return std::nullopt;
    co_return m_readiness;
}

// Decrypts before opening, because the dialog starts from the present value. If that fails no
// dialog appears, only the message.
QCoro::Task<> SystemDetailPage::openEditVaultEntryDialog(VaultEntry entry)
{
    if (!mayEditCredentials())
        co_return;
    const auto self = m_scope.self(this);
    QString value;
    try {
        const std::shared_ptr<VaultService> service = vaultService();
        // The entry is passed without a move, unlike in revealVaultEntry: the dialog below still
        // needs it.
        auto revealing = service->revealValue(company().id(), entry);
        value = co_await std::move(revealing);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore apertura credenziale: "), failureMessage(error));
        co_return;
    }
    if (!self)
        co_return;
    auto editing = EditVaultEntryDialog::open(company(), m_devices, std::move(entry), std::move(value), this);
    // This coroutine lives on as long as the dialog is open, so its own string is emptied now
    // instead of keeping whatever the move left in it.
    value = QString();
    const bool saved = co_await std::move(editing);
    if (saved && self)
        co_await loadVault();
}

QCoro::Task<> SystemDetailPage::confirmDeleteVaultEntry(VaultEntry entry)
{
    if (!mayDeleteCredentials())
        co_return;
    // The title is joined in after translation, so it is shown as the member wrote it: for
    // "Router" the question reads Vuoi davvero eliminare "Router"?
    ConfirmQuestion question{QStringLiteral("deleteVaultEntryDialog"),
                             QStringLiteral("Elimina credenziale"),
                             translateUiLiteral(QStringLiteral("Vuoi davvero eliminare ")) + u'"' + entry.title()
                                 + QStringLiteral("\"?"),
                             QStringLiteral("Annulla"),
                             QStringLiteral("Elimina"),
                             QIcon(iconPixmap(QStringLiteral("delete"), palette().color(QPalette::ButtonText), 18)),
                             true};
    const QString companyId = company().id();
    auto removing = confirmThenRemove(
        std::move(question),
        [this, companyId, entry]() -> QCoro::Task<> {
            // Throws without a secure storage: inside the flow's try.
            const std::shared_ptr<VaultService> service = vaultService();
            // The company id was copied before the question was asked; the entry is captured by
            // value because this runs only after the member has answered.
            auto deleting = service->deleteEntry(companyId, entry);
            co_await std::move(deleting);
        },
        QStringLiteral("Errore eliminazione credenziale: "), QStringLiteral("Credenziale eliminata"),
        &SystemDetailPage::loadVault);
    co_await std::move(removing);
}

// Opens the import as a page of its own and waits for its result; the list is read again only when
// that result says so.
QCoro::Task<> SystemDetailPage::openVaultImport()
{
    if (!mayEditCredentials())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const auto self = m_scope.self(this);
    auto importing = navigator->push(new VaultImportPage(company(), m_customer, m_system));
    // The type is checked as well as the value: toBool alone would also accept a number such as 1.
    // An empty result, or false, leaves the list as it is.
    const QVariant imported = co_await std::move(importing);
    // Only an import that wrote something reloads.
    if (self && imported.typeId() == QMetaType::Bool && imported.toBool())
        co_await loadVault();
}

// Opens a registered section as a full page for this system and customer. None means that it could
// not be opened; a page that closed without a result still gives a QVariant, so callers can tell
// the two apart.
QCoro::Task<std::optional<QVariant>> SystemDetailPage::openSection(QString key, std::optional<QString> systemType)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return std::nullopt;
    SectionRequest request;
    request.systemId = m_system.id();
    request.customerId = m_customer.id();
    request.systemType = std::move(systemType);
    QWidget *page = SectionRegistry::instance().create(key, company(), request);
    if (!page)
        co_return std::nullopt;
    auto pushing = navigator->push(page);
    const QVariant result = co_await std::move(pushing);
    co_return result;
}

// Makes a section to live inside a tab. Customer, system and the embedded flag are set here over
// whatever the caller's request holds; the caller sets only what differs between sections.
QWidget *SystemDetailPage::embeddedSection(const QString &key, SectionRequest request)
{
    request.customerId = m_customer.id();
    request.systemId = m_system.id();
    request.embedded = true;
    QWidget *page = SectionRegistry::instance().create(key, company(), request);
    // An empty widget stands in for a section that cannot be made, so the tab, its label and the
    // number of tabs stay the same.
    return page ? page : new QWidget;
}

QCoro::Task<> SystemDetailPage::editSystem()
{
    if (!mayEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto editing = EditSystemDialog::open(company(), m_customer, m_system, this);
    const bool saved = co_await std::move(editing);
    if (!saved || !self)
        co_return;
    // The opener reloads its list; this page shows the old data, so it goes.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(true);
}

// Builds a modal dialog with the device's data, waits for the button pressed and then carries out
// that action. The action starts only after the dialog has ended, so a second dialog or page never
// opens on top of it.
QCoro::Task<> SystemDetailPage::showDeviceDetails(Device device)
{
    const auto self = m_scope.self(this);
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("deviceDetailsDialog"));
    dialog->setWindowTitle(device.name());
    dialog->setModal(true);
    auto *outer = new QVBoxLayout(dialog);
    auto *heading = Text::plain(device.name(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                Text::Overflow::Clip, 0, dialog);
    heading->setWordWrap(true);
    outer->addWidget(heading);
    auto *scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("deviceDetailsRows"));
    rows->setStyleSheet(QStringLiteral("QWidget#deviceDetailsRows { background: transparent; }"));
    rows->setMaximumWidth(550);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    auto *labels = new LabelColumn(130, rows);
    // A missing value gets no row; an empty string still does. Device data is shown as it is, and
    // literalValue is true only for the fixed wording that has a translation. The lambda captures
    // by reference, so it must be used before the first co_await, as here.
    const auto buildDialogInfo = [&](const QString &label, const std::optional<QString> &value, bool literalValue) {
        if (!value)
            return;
        auto *row = new QHBoxLayout;
        auto *labelText =
            new Text(label, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, rows);
        labels->add(labelText);
        labelText->setObjectName(QStringLiteral("detailLabel"));
        row->addWidget(labelText, 0, Qt::AlignTop);
        Text *valueText = system_detail_parts::selectableValue(literalValue ? translateUiLiteral(*value) : *value, rows);
        valueText->setObjectName(QStringLiteral("detailValue"));
        row->addWidget(valueText, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    const std::optional<QString> &role = device.deviceRole();
    buildDialogInfo(QStringLiteral("Categoria"), device.deviceType(), false);
    // The alarm panel's role is shown in words, not as "alarm_control_panel"; other roles appear
    // as the device carries them.
    if (role && *role == kAlarmControlPanel)
        buildDialogInfo(QStringLiteral("Ruolo"), QStringLiteral("Centrale allarme"), true);
    else
        buildDialogInfo(QStringLiteral("Ruolo"), role, false);
    buildDialogInfo(QStringLiteral("Marca"), device.brand(), false);
    buildDialogInfo(QStringLiteral("Modello"), device.model(), false);
    buildDialogInfo(QStringLiteral("Seriale"), device.serialNumber(), false);
    buildDialogInfo(QStringLiteral("Posizione"), device.location(), false);
    buildDialogInfo(QStringLiteral("Zona / indirizzo"), device.zoneNumber(), false);
    buildDialogInfo(QStringLiteral("Note"), device.notes(), false);
    column->addStretch();
    scroll->setWidget(rows);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Adds a button that ends the dialog with its own code. An empty icon name gives a plain
    // button, as for "Chiudi". The code is captured by value because the click comes long after
    // this lambda has returned.
    const auto answer = [&](const QString &icon, const QString &literal, const char *name, int code) {
        QPushButton *button = icon.isEmpty() ? new QPushButton(translateUiLiteral(literal), dialog)
                                             : system_detail_parts::actionButton(icon, literal, QString(), dialog);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
        buttons->addWidget(button);
    };
    // The rights are read when the dialog is built. The edit and delete actions ask again when
    // chosen, in case they changed while it was open.
    if (mayEdit()) {
        answer(QStringLiteral("edit"), QStringLiteral("Modifica"), "detailsEdit", kDetailsEdit);
        answer(QStringLiteral("delete"), QStringLiteral("Elimina"), "detailsDelete", kDetailsDelete);
    }
    // Offered to every member: the pages restrict themselves by the edit right they get.
    if (role && *role == kAlarmControlPanel)
        answer(QStringLiteral("shield"), QStringLiteral("Aree e zone"), "detailsAreas", kDetailsAreas);
    if (role && *role == kNetworkSwitch)
        answer(QStringLiteral("lan"), QStringLiteral("Porte"), "detailsPorts", kDetailsPorts);
    answer(QString(), QStringLiteral("Chiudi"), "detailsClose", kDetailsClose);
    outer->addLayout(buttons);
    dialog->resize(560, 420);

    auto showing = showInWindowDialog(dialog);
    const int code = co_await std::move(showing);
    if (!self)
        co_return;
    // The close code, and any code without a case here, falls to the default and does nothing.
    switch (code) {
    case kDetailsEdit:
        co_await openEditDeviceDialog(device);
        break;
    case kDetailsDelete:
        co_await confirmDeleteDevice(device);
        break;
    case kDetailsAreas:
        openAlarmPanel(device); // not awaited: the tab neither waits for it nor reloads
        break;
    case kDetailsPorts:
        // Not awaited either. The device is copied into the call, which goes on after this
        // coroutine has ended.
        openSwitch(device);
        break;
    default:
        break;
    }
}

// The switch page gets the devices as they stand now, as possible link targets for its ports; a
// later reload here does not reach that list.
QCoro::Task<> SystemDetailPage::openSwitch(Device device)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new NetworkSwitchPage(std::move(device), m_devices, mayEdit()));
    co_await std::move(pushing);
}

// Works like openSwitch but passes no devices. Without a navigator nothing is made, so no page is
// left without an owner.
QCoro::Task<> SystemDetailPage::openAlarmPanel(Device device)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new AlarmControlPanelPage(std::move(device), mayEdit()));
    co_await std::move(pushing);
}

// Supplies the question, the deletion and the reload; the order of steps and the failure handling
// are in confirmThenRemove.
QCoro::Task<> SystemDetailPage::confirmDeleteDevice(Device device)
{
    if (!mayEdit())
        co_return;
    ConfirmQuestion question{
        QStringLiteral("deleteDeviceDialog"),
        QStringLiteral("Elimina dispositivo"),
        translateUiLiteral(QStringLiteral("Vuoi eliminare definitivamente")) + QStringLiteral(" \"") + device.name()
            + u'"'
            + translateUiLiteral(QStringLiteral("? Le configurazioni collegate al dispositivo, come aree e zone, "
                                                "potrebbero essere eliminate insieme al dispositivo.")),
        QStringLiteral("Annulla"),
        QStringLiteral("Elimina"),
        QIcon(iconPixmap(QStringLiteral("delete"), palette().color(QPalette::ButtonText), 18)),
        true};
    // The lambda holds the service and the id themselves and no this, so the deletion does not
    // depend on the page once it has started.
    auto removing = confirmThenRemove(
        std::move(question),
        [service = m_deviceService, id = device.id()]() -> QCoro::Task<> {
            auto deleting = service->deleteDevice(id);
            co_await std::move(deleting);
        },
        QStringLiteral("Impossibile eliminare il dispositivo: "), QStringLiteral("Dispositivo eliminato"),
        &SystemDetailPage::loadDevices);
    co_await std::move(removing);
}

// The shared course of both deletions: ask, remove, read the list again, report. The parameters
// are taken by value because they are used after waits. This matters most for `remove`: a lambda
// coroutine reads its captures through the lambda object, which must live until the removal has
// finished.
QCoro::Task<> SystemDetailPage::confirmThenRemove(ConfirmQuestion question, std::function<QCoro::Task<>()> remove,
                                                 QString failurePrefix, QString done,
                                                 QCoro::Task<> (SystemDetailPage::*reload)())
{
    const auto self = m_scope.self(this);
    auto asking = askToConfirm(this, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    try {
        // Called inside the try and right after the self test, so the lambda may still use the
        // page as it starts, and a failure to make the vault service is reported like a failed
        // deletion.
        auto removing = remove();
        co_await std::move(removing);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(failurePrefix, failureMessage(error));
        // After a failed removal the list is not read again and stays as it was.
        co_return;
    }
    if (!self)
        co_return;
    // The reload is waited for before the message, so "Dispositivo eliminato" does not appear over
    // a list that is still loading. The page may go during this wait as well, hence the test that
    // follows.
    auto reading = (this->*reload)();
    co_await std::move(reading);
    if (self)
        showSnackBar(done);
}

// Reached from the devices tab and from the details dialog. A dialog closed without saving leaves
// the list alone and costs no request.
QCoro::Task<> SystemDetailPage::openEditDeviceDialog(Device device)
{
    if (!mayEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto editing = EditDeviceDialog::open(std::move(device), this);
    const bool saved = co_await std::move(editing);
    if (saved && self)
        co_await loadDevices();
}

QCoro::Task<> SystemDetailPage::openNewDeviceDialog()
{
    if (!mayEdit())
        co_return;
    // Taken before the dialog opens: the page may be closed while the member is still typing, and
    // then there is no list left to refresh.
    const auto self = m_scope.self(this);
    auto adding = NewDeviceDialog::open(company(), m_customer, m_system, this);
    const bool saved = co_await std::move(adding);
    if (saved && self)
        co_await loadDevices();
}

// Opens the identification section for this system, with the system's type in the request.
QCoro::Task<> SystemDetailPage::openHardwareIdentify()
{
    if (!mayEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto identifying = openSection(QStringLiteral("hardware_identify"), m_system.systemType());
    const std::optional<QVariant> closed = co_await std::move(identifying);
    // The result itself is not looked at: whenever the section was opened, the devices are read
    // again, since it may have added some. Only a section that could not be opened skips the
    // reload.
    if (closed && self)
        co_await loadDevices();
}
