/*
 * Shows a company's vault devices as a list of cards and lets a member register this device, start
 * the vault, or approve and revoke other devices. A reading gathers its results in a Snapshot that
 * replaces m_state in one step; rebuild() then turns m_state into row descriptions, and the list
 * asks rowWidget() for the widget at each position. Changes run as coroutines that call a vault
 * service and then read the page again instead of editing m_state, so the cards follow the
 * registry. Which buttons appear is decided by predicates over m_state: admin permission, this
 * device's approval and the company key being at hand. Sorting, density and the revoked toggle
 * rebuild from what was already read.
 */
#include "pages/vault/vault_setup_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/vault/vault_approve_device_dialog.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/reload_while_alive.h"
#include "screen/section_page.h"
#include "services/session/session_context.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Revocation is tested before approval because a record can carry both flags: a device approved
// and later revoked must read "Revocato". The literal is returned untranslated, and the caller
// translates it.
QString statusLiteral(const VaultDeviceRecord &device)
{
    if (device.revoked())
        return QStringLiteral("Revocato");
    return device.approved() ? QStringLiteral("Autorizzato") : QStringLiteral("In attesa");
}

// Hands back the pointer it was given, so a Text can be created, wrapped and added to a layout in
// one expression. Ownership does not change.
Text *wordWrapped(Text *text)
{
    text->setWordWrap(true);
    return text;
}

// The fingerprint in a fixed-width face, selectable, so two screens can be compared pair by pair.
Text *fingerprintLine(const QString &fingerprint, const QColor &color)
{
    // An empty fingerprint becomes a dash, so the card keeps its line and visibly has no value to
    // compare.
    Text *line =
        Text::plain(fingerprint.isEmpty() ? QStringLiteral("—") : fingerprint, textStyleOf(11, QFont::Normal, color));
    line->setObjectName(QStringLiteral("vaultDeviceFingerprint"));
    // The system's fixed-width face is looked up on the first call and reused for later cards.
    // Being local to the function, the lookup waits until a widget is built, when the
    // QGuiApplication that QFontDatabase needs exists.
    static const QFont mono = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        return font;
    }();
    line->setFont(mono);
    // One line: 95 fixed-width characters fit a card, and a wrapped line in each of hundreds of
    // cards makes every layout pass ask each card its height for the width.
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

// A menu entry that runs `run` at once.
MobileSectionMenuAction menuEntry(const QString &label, SectionIcon icon, std::function<void()> run)
{
    // onSelected has to return a task, so the plain callback is wrapped in a coroutine. Its body
    // has no co_await: `run` has finished by the time the task completes, and the capture is not
    // needed after a suspension.
    return MobileSectionMenuAction{.label = label,
                                   .icon = icon,
                                   .customIcon = {},
                                   .onSelected = [run = std::move(run)]() -> QCoro::Task<> {
                                       run();
                                       co_return;
                                   },
                                   .enabled = true};
}

// A device's card: its icon, then a column holding the device's name; the caller adds the rest.
struct DeviceCard
{
    QFrame *card;
    // The card's own layout, already holding the icon; buttons are added to it after the text
    // column.
    QHBoxLayout *row;
    // Not yet part of `row` when deviceCard() returns. The caller fills it and must then add it to
    // `row`, which gives the texts the card as their parent and sets their place before the
    // buttons.
    QVBoxLayout *texts;
};

// Builds what active and revoked cards share. The icon label is adopted by the card through the
// layout, so the caller must not use one label for two cards. The record's id is kept as a
// property on the card, tying the widget to its device when names repeat.
DeviceCard deviceCard(const QString &objectName, const VaultDeviceRecord &device, QLabel *icon)
{
    QFrame *card = cardFrame(objectName);
    card->setProperty("deviceId", device.id());
    auto *outer = new QHBoxLayout(card);
    outer->setContentsMargins(16, 10, 12, 10);
    outer->setSpacing(12);
    outer->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    Text *title = Text::plain(device.deviceName(), textStyleOf(15, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("vaultDeviceName"));
    texts->addWidget(title);
    return {card, outer, texts};
}

// The status under a device's name, in the lines the density leaves it.
Text *statusLine(const QString &text, const QColor &color, int viewRows)
{
    // One line of the density is taken by the name, so the status gets viewRows - 1: density 3
    // gives two wrapped lines, density 2 a single line cut with an ellipsis. Callers leave the
    // status out at density 1, where the result would be zero lines.
    Text *status = Text::plain(text, textStyleOf(13, QFont::Normal, color), Qt::AlignLeft | Qt::AlignVCenter,
                               Text::Overflow::Ellipsis, viewRows - 1);
    status->setObjectName(QStringLiteral("vaultDeviceStatus"));
    status->setWordWrap(viewRows == 3);
    return status;
}

} // namespace

// A list of hundreds of cards draws each icon once per rebuild, as a plain see-through label.
QIcon VaultSetupPage::revokeIcon(const QColor &color)
{
    // The "revoke/" prefix keeps this 18 px pixmap apart from the 24 px "close" that cardIcon()
    // stores in the same m_icons map. Without it, whichever was drawn first would be used at both
    // sizes.
    const QString key = QStringLiteral("revoke/") + color.name(QColor::HexArgb);
    auto found = m_icons.constFind(key);
    if (found == m_icons.cend())
        found = m_icons.insert(key, iconPixmap(QStringLiteral("close"), color, 18));
    return QIcon(*found);
}

QLabel *VaultSetupPage::cardIcon(const QString &name, const QColor &color)
{
    // The colour is part of the key, alpha included, so a theme change simply leads to other
    // entries and the cache needs no clearing. The same icon in the same colour is drawn once,
    // however many cards show it.
    const QString key = name + QLatin1Char('/') + color.name(QColor::HexArgb);
    auto found = m_icons.constFind(key);
    if (found == m_icons.cend())
        found = m_icons.insert(key, iconPixmap(name, color, 24));
    auto *label = new QLabel;
    label->setPixmap(*found);
    label->setFixedSize(24, 24);
    // Mouse events over the icon go to the card beneath, as if the label were not there.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

namespace {

// A free function because its result is needed to construct the LoadingPage base, before the
// page's own members exist.
LoadingPage::Setup vaultSetupPageSetup()
{
    LoadingPage::Setup setup;
    setup.names.progress = QStringLiteral("vaultSetupProgress");
    setup.names.errorText = QStringLiteral("vaultSetupError");
    setup.names.retry = QStringLiteral("vaultSetupRetry");
    return setup;
}

} // namespace

// A null client means the shared instance and is replaced here. A null storage is kept as null and
// resolved at each use, because fetching the platform's storage can fail and a constructor has no
// place to show that. start() comes last: buildBody() needs m_model, and virtual calls reach this
// class only once its base is constructed.
VaultSetupPage::VaultSetupPage(Company company, QString userId, QWidget *parent, BackendClient *client,
                               SecureStorage *storage)
    : LoadingPage(std::move(company), vaultSetupPageSetup(), parent)
    , m_userId(std::move(userId))
    , m_client(client ? client : &BackendClient::instance())
    , m_storage(storage)
    , m_model(std::make_unique<CardListModel>())
{
    setObjectName(QStringLiteral("VaultSetupPage"));
    start();
}

QWidget *VaultSetupPage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new Text(QStringLiteral("Autorizzazioni"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("vaultSetupTitle"));
    QWidget *topBar = sectionTopBar(title, body);
    // Looked up by type among the bar's descendants, so it can be null; updateToolbar() tests it
    // before use.
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    outer->addWidget(topBar);

    // The list receives the bare model pointer, while the page keeps ownership through m_model.
    // Widgets are requested by row position, which rowWidget() resolves against m_rows.
    m_list = buildRowList(m_model.get(), QStringLiteral("vaultSetupContent"),
                          [this](int row, QWidget *parent) { return rowWidget(row, parent); }, body);
    // Not a Tab stop of its own: Tab goes from the page's buttons straight on.
    m_list->area()->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(buildStates(m_list, body), 1);
    return body;
}

// Members are destroyed before the QWidget base deletes its children. Left to that order, m_model
// would go first and the list would still point at it.
VaultSetupPage::~VaultSetupPage()
{
    // The list goes before the model it reads.
    delete m_list;
}

// Finds this device's record and returns a copy, or nothing when it is not registered. Snapshots
// from read() carry a deviceName, so a missing one means that no reading has landed yet. If
// several records matched, the first in registry order would win.
std::optional<VaultDeviceRecord> VaultSetupPage::currentDevice() const
{
    if (!m_state.deviceName)
        return std::nullopt;
    for (const VaultDeviceRecord &device : m_state.devices) {
        if (isThisDevice(device))
            return device;
    }
    return std::nullopt;
}

// Approval alone is not enough: a revoked record can still be marked approved, so both flags are
// checked, here and in hasAnyAuthorizedDevice().
bool VaultSetupPage::currentDeviceIsAuthorized() const
{
    const std::optional<VaultDeviceRecord> device = currentDevice();
    return device && device->approved() && !device->revoked();
}

bool VaultSetupPage::hasAnyAuthorizedDevice() const
{
    return std::any_of(m_state.devices.cbegin(), m_state.devices.cend(),
                       [](const VaultDeviceRecord &device) { return device.approved() && !device.revoked(); });
}

// Without a permission, as before the first reading, the answer is no, so admin controls stay
// hidden until the permission is known.
bool VaultSetupPage::isVaultAdmin() const
{
    return m_state.permission && m_state.permission->canAdminVault();
}

// Pending and revoked devices do not count as authorized. With two pending devices and one
// revoked, an admin on an unregistered device is offered the vault's start rather than a
// registration, since no device could approve it. An empty registry gives the same answer.
bool VaultSetupPage::canInitializeVaultHere() const
{
    return isVaultAdmin() && !hasAnyAuthorizedDevice();
}

// Approving takes the admin right, an authorized device and the company key opened here during the
// last reading. Revoking asks for less; see the button conditions in buildDeviceCard().
bool VaultSetupPage::canApproveFromCurrentDevice() const
{
    return isVaultAdmin() && currentDeviceIsAuthorized() && m_state.keyAvailable;
}

bool VaultSetupPage::isThisDevice(const VaultDeviceRecord &device) const
{
    // Once the registry has resolved this device, its id alone decides. The key comparison serves
    // only when no id is known, and an empty local key is refused there because it would match a
    // record whose public key is empty too.
    if (m_state.currentDeviceId)
        return device.id() == *m_state.currentDeviceId;
    // Never by name: members sharing this computer share its name, each with a key of his own.
    return m_state.localPublicKey && !m_state.localPublicKey->isEmpty()
           && device.publicKey() == *m_state.localPublicKey;
}

// Lists the devices for printing in registry order, not in the page's sort order, and includes
// revoked ones even while the page hides them. A device approved and later revoked reads "name •
// Approvato • Revocato".
QStringList VaultSetupPage::printLines() const
{
    QStringList lines;
    for (const VaultDeviceRecord &device : m_state.devices) {
        QString line =
            device.deviceName() + QStringLiteral(" • ")
            + translateUiLiteral(device.approved() ? QStringLiteral("Approvato") : QStringLiteral("In attesa"));
        if (device.revoked())
            line += translateUiLiteral(QStringLiteral(" • Revocato"));
        lines.append(line);
    }
    return lines;
}

QString VaultSetupPage::fingerprintOf(const VaultDeviceRecord &device) const
{
    // This device shows the key it holds itself: that is what the approver compares against.
    if (isThisDevice(device) && m_state.localPublicKey)
        return VaultDeviceKeyService::keyFingerprint(*m_state.localPublicKey);
    // For another device only the registry's key is available. The approver compares this
    // fingerprint with the one that device shows from its own local key, so a differing key in the
    // registry shows up as a mismatch.
    return VaultDeviceKeyService::keyFingerprint(device.publicKey());
}

// Returns either the revoked or the other devices, sorted by name without regard to case. Names
// that differ only in case, such as "PC" and "pc", tie and keep their registry order in both
// directions, because the sort is stable.
QList<VaultDeviceRecord> VaultSetupPage::sorted(bool revoked) const
{
    QList<VaultDeviceRecord> devices;
    for (const VaultDeviceRecord &device : m_state.devices)
        if (device.revoked() == revoked)
            devices.append(device);
    const bool ascending = m_sortAscending;
    std::stable_sort(devices.begin(), devices.end(),
                     [ascending](const VaultDeviceRecord &a, const VaultDeviceRecord &b) {
                         const QString left = a.deviceName().toLower();
                         const QString right = b.deviceName().toLower();
                         // Descending order swaps the operands instead of negating the result. A
                         // negated "less" would be true for equal names, and std::stable_sort
                         // requires a strict ordering.
                         return ascending ? left < right : right < left;
                     });
    return devices;
}

// Accepts densities from 1 to 3 and ignores other values as well as the current one, which spares
// a needless rebuild.
void VaultSetupPage::setViewRows(int rows)
{
    if (rows < 1 || rows > 3 || rows == m_viewRows)
        return;
    m_viewRows = rows;
    updateToolbar();
    // During a load or an error the new density is only stored; the rebuild that comes with the
    // next landed reading applies it.
    if (!isLoading() && !error())
        rebuild();
}

void VaultSetupPage::toggleSort()
{
    m_sortAscending = !m_sortAscending;
    updateToolbar();
    if (!isLoading() && !error())
        rebuild();
}

// Cards take their translated strings and theme colours when they are built, so a change of
// language or palette needs them made anew. The event can arrive before buildBody() has run, hence
// the test of m_list.
void VaultSetupPage::changeEvent(QEvent *event)
{
    LoadingPage::changeEvent(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) && m_list) {
        updateToolbar();
        if (!isLoading() && !error())
            rebuild();
    }
}

// Rebuilds the whole menu from the current state. It has to run after each change of something the
// menu shows, such as the density or the sort direction.
void VaultSetupPage::updateToolbar()
{
    // The menu's callbacks can be called after the page is gone, so they hold this guarded pointer
    // and test it instead of capturing `this`.
    const auto self = m_scope.self(this);
    MobileSectionMenu menu;
    menu.companyName = company().name();
    menu.documentTitle = QStringLiteral("Dispositivi autorizzati");
    // A copy of the lines as they are now. A later change of m_state reaches the print only when
    // the menu is built again.
    menu.lines = printLines();
    menu.companyId = company().id();
    menu.showPrint = true;
    menu.showLanguage = false;
    menu.showHome = false;
    menu.viewRows = m_viewRows;
    menu.onViewChanged = [self](int rows) {
        if (self)
            self->setViewRows(rows);
    };
    // The sort entry names the order a tap will lead to, not the present one: while the list is
    // ascending it offers "Ordina Z-A".
    menu.actions = {
        menuEntry(m_sortAscending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"), SectionIcon::Sort,
                  [self] {
                      if (self)
                          self->toggleSort();
                  }),
        menuEntry(QStringLiteral("Aggiorna"), SectionIcon::Refresh,
                  [self] {
                      if (self)
                          self->load();
                  }),
    };
    if (m_toolbar)
        m_toolbar->setActions({SectionAction::homeButton(), menu});
}

// Does nothing when no MessageHost is found for the page, so a caller must not count on the
// message being seen.
void VaultSetupPage::showMessage(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text, std::chrono::seconds(4));
}

void VaultSetupPage::showFailure(const QString &text)
{
    if (errorView())
        errorView()->messageText()->setPlainText(translateErrorMessage(text));
}

// The toolbar is updated even when the rest is skipped. The skip lasts while the change itself
// runs: runSetup()'s action clears m_busy as soon as the service call succeeds, so the reading
// that follows shows its progress as usual.
void VaultSetupPage::refresh()
{
    updateToolbar();
    // A registration or the vault's start runs as a load, but its button says so over the content.
    if (m_busy && isLoading())
        return;
    LoadingPage::refresh();
}

// Gathers everything the page shows into a local Snapshot. An exception that leaves this coroutine
// yields no Apply, so m_state keeps its former content and no half-read state is shown.
QCoro::Task<LoadingPage::Apply> VaultSetupPage::read(std::optional<MemberPermission>)
{
    // The members are copied before the first co_await, because the page may be gone when the
    // coroutine resumes. `this` is used again only inside the returned Apply.
    BackendClient *client = m_client;
    const QString userId = m_userId;
    const QString companyId = company().id();
    const QString role = company().role();
    // Asked here so that a device without secure storage shows the failure, not a crash.
    SecureStorage *storage = m_storage ? m_storage : &Platform::secureStorage();
    Snapshot snapshot;
    VaultDeviceIdentityService identity(storage);
    auto naming = identity.getDeviceName();
    const QString localName = co_await std::move(naming);
    VaultDeviceRegistryService registry(*client, storage);
    auto listing = registry.getCompanyDevices(companyId);
    snapshot.devices = co_await std::move(listing);
    auto resolving = registry.resolveCurrentDevice(companyId, localName);
    const std::optional<VaultDeviceRecord> row = co_await std::move(resolving);
    auto asking = SessionContext::currentPermission(companyId, role, client);
    snapshot.permission = co_await std::move(asking);
    // Key pairs are kept per company and user, so without a user id there is none to look up. The
    // throw discards the device list and permission already read.
    if (userId.isEmpty())
        throw AppException(QStringLiteral("Utente non autenticato"));
    VaultDeviceKeyService keys(storage);
    auto checking = keys.hasLocalKeyPair(companyId, userId);
    snapshot.localKeyPair = co_await std::move(checking);
    if (snapshot.localKeyPair) {
        auto reading = keys.getExistingPublicKeyBase64(companyId, userId);
        snapshot.localPublicKey = co_await std::move(reading);
    }
    // The company key is asked for only when this device is authorized and holds its key pair. A
    // pending device, for example, skips the request, and its card explains the state from the
    // record alone.
    if (row && row->approved() && !row->revoked() && snapshot.localKeyPair) {
        // A key that cannot be had only changes this device's card.
        try {
            VaultCompanyKeyService companyKeys(*client, storage);
            auto requiring = companyKeys.requireCompanyKey(companyId, localName);
            co_await std::move(requiring);
            snapshot.keyAvailable = true;
        } catch (const std::exception &) {
            snapshot.keyAvailable = false;
        }
    }
    // A registered device goes by its name in the registry, an unregistered one by its local name.
    // runSetup() later passes this same name on when it registers the device or starts the vault.
    snapshot.deviceName = row ? row->deviceName() : localName;
    if (row)
        snapshot.currentDeviceId = row->id();
    // The lambda is mutable so that the finished snapshot can be moved into m_state; rebuild()
    // must follow, since the rows are derived from it.
    co_return [this, snapshot = std::move(snapshot)]() mutable {
        m_state = std::move(snapshot);
        rebuild();
    };
}

// Lands a snapshot that is already at hand, with the same two steps as a reading but without
// asking the services.
void VaultSetupPage::apply(Snapshot snapshot)
{
    landNow([this, snapshot = std::move(snapshot)]() mutable {
        m_state = std::move(snapshot);
        rebuild();
    });
}

// Runs the vault's start or this device's registration. m_busy turns away a second call while one
// is under way, and the rebuild right after setting it disables the button and changes its label.
QCoro::Task<> VaultSetupPage::runSetup(bool initialize)
{
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    m_busy = true;
    rebuild();
    BackendClient *client = m_client;
    const QString companyId = company().id();
    const QString name = m_state.deviceName.value_or(QString());
    SecureStorage *storage = m_storage;
    // Shared with the action below, which sets it after the service call returns. It stays false
    // if the call threw, and that is how the code after changeThenLoad() knows whether to announce
    // success.
    const auto done = std::make_shared<bool>(false);
    // A failure shows in place of the content; once done, the page reads again.
    auto changing = changeThenLoad(
        [self, initialize, client, companyId, name, storage, done]() -> QCoro::Task<> {
            // Resolved inside the action, so a failure to get the storage counts as a failed
            // change. Thrown outside it, the exception would leave m_busy set and the button
            // disabled.
            SecureStorage *secure = storage ? storage : &Platform::secureStorage();
            if (initialize) {
                VaultCompanyKeyService keys(*client, secure);
                auto starting = keys.initializeOwnerVault(companyId, name);
                co_await std::move(starting);
            } else {
                VaultDeviceRegistryService registry(*client, secure);
                auto registering = registry.registerCurrentDevice(companyId, name);
                co_await std::move(registering);
            }
            *done = true;
            if (self)
                self->m_busy = false; // the reading shows as it does
        },
        std::nullopt);
    co_await std::move(changing);
    if (!self)
        co_return;
    // Needed for the failed case, in which the action stopped before clearing the flag itself.
    m_busy = false;
    if (*done)
        showMessage(translateUiLiteral(initialize
                                           ? QStringLiteral("Vault inizializzato correttamente.")
                                           : QStringLiteral("Dispositivo registrato. Ora deve essere approvato da un "
                                                            "proprietario.")));
}

QCoro::Task<> VaultSetupPage::registerCurrentDevice()
{
    return runSetup(false);
}

QCoro::Task<> VaultSetupPage::initializeCurrentDevice()
{
    return runSetup(true);
}

// The record is taken by value so that it lives in the coroutine's frame. The card whose button
// started this may be rebuilt while the dialog is open, and a reference into it would dangle.
QCoro::Task<> VaultSetupPage::approveDevice(VaultDeviceRecord device)
{
    const auto self = m_scope.self(this);
    auto *dialog = new VaultApproveDeviceDialog(device.deviceName(), fingerprintOf(device), this);
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    // The page may have gone while the dialog was open, so `self` is tested before anything else;
    // any answer other than Accepted leaves the device unchanged.
    if (!self || answer != QDialog::Accepted)
        co_return;
    auto changing = changeDevice(std::move(device), true);
    co_await std::move(changing);
}

QCoro::Task<> VaultSetupPage::revokeDevice(VaultDeviceRecord device)
{
    const auto self = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("vaultRevokeConfirm");
    question.title = QStringLiteral("Revoca dispositivo");
    question.text = translateUiLiteral(QStringLiteral("Vuoi revocare l’accesso al Vault per ")) + QLatin1Char('"')
                    + device.deviceName() + QStringLiteral("\"?");
    // The question contains a device name, which is data: as plain text, characters such as "<" in
    // it are shown and not read as markup.
    question.plainText = true;
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Revoca");
    auto asking = askToConfirm(this, question);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    auto changing = changeDevice(std::move(device), false);
    co_await std::move(changing);
}

// The common end of approving and revoking: call the service, read the page again, then report.
// Failures are reported in a snack bar, unlike those of runSetup(), which take the place of the
// content.
QCoro::Task<> VaultSetupPage::changeDevice(VaultDeviceRecord device, bool approve)
{
    const auto self = m_scope.self(this);
    try {
        // Both the service and the storage are obtained inside the try, so a missing secure
        // storage is reported like a failed change. `keys` stays in this frame while its task
        // runs.
        VaultCompanyKeyService keys(*m_client, m_storage ? m_storage : &Platform::secureStorage());
        auto changing = approve ? keys.authorizeDevice(company().id(), device)
                                : keys.revokeAuthorizedDevice(company().id(), device);
        co_await std::move(changing);
        auto reloading = reloadWhileAlive(self);
        const bool alive = co_await std::move(reloading);
        if (!alive)
            co_return;
        showMessage(device.deviceName()
                    + translateUiLiteral(approve ? QStringLiteral(" autorizzato.") : QStringLiteral(" revocato.")));
    } catch (const std::exception &error) {
        // The failure may arrive after the page was closed; then there is nowhere to show it.
        if (!self)
            co_return;
        showMessage(translateUiPrefix(approve ? QStringLiteral("Errore autorizzazione dispositivo: ")
                                              : QStringLiteral("Errore revoca dispositivo: "),
                                      failureMessage(error)));
    }
}

// Derives the two device lists and the row descriptions from m_state. An admin on an authorized
// device with two active and three shown revoked devices gets nine rows: this device, the heading,
// two devices, the revoked heading, its note and three revoked devices.
void VaultSetupPage::rebuild()
{
    if (!m_list)
        return;
    m_active = sorted(false);
    m_revoked = sorted(true);
    // This device, the heading, a notice for who may not approve, the active devices, then the
    // revoked ones when asked for.
    m_rows.clear();
    m_rows.append({RowKind::CurrentDevice});
    m_rows.append({RowKind::Heading});
    // At most one notice appears. An admin without an authorized device is sent to another one
    // only if such a device exists; with none, there is nothing to point to.
    if (!isVaultAdmin())
        m_rows.append({RowKind::AdminNotice});
    else if (!currentDeviceIsAuthorized() && hasAnyAuthorizedDevice())
        m_rows.append({RowKind::KeyMissingNotice});
    // Counts only devices that are not revoked, so this row can appear with revoked devices listed
    // below it.
    if (m_active.isEmpty())
        m_rows.append({RowKind::NoDevices});
    for (qsizetype i = 0; i < m_active.size(); ++i)
        m_rows.append({RowKind::Device, i});
    if (m_showRevoked && !m_revoked.isEmpty()) {
        m_rows.append({RowKind::RevokedHeading});
        m_rows.append({RowKind::RevokedNote});
        for (qsizetype i = 0; i < m_revoked.size(); ++i)
            m_rows.append({RowKind::RevokedDevice, i});
    }
    // Makes the rows on screen anew, also when only what they show changed.
    m_model->setPositionRows(m_rows.size());
}

// Called by the list for a position. A position outside m_rows, or a row without content, gives
// null. Otherwise the content, built without a parent, moves into a holder that belongs to
// `parent` and carries the margins.
QWidget *VaultSetupPage::rowWidget(int row, QWidget *parent)
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    QWidget *content = rowContent(m_rows.at(row));
    if (!content)
        return nullptr;
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    // The page's margins around the list, 10 px between rows (the list's own gap and this margin).
    const bool first = row == 0;
    const bool last = row == m_rows.size() - 1;
    // The bottom margin and the list's own spacing add up to 10 px between rows. The last row has
    // no neighbour below and gets the page's 16 px instead; a single row is both first and last,
    // with 12 px above and 16 px below.
    layout->setContentsMargins(16, first ? 12 : 0, 16, last ? 16 : 10 - CardListArea::kCardSpacing);
    layout->setSpacing(0);
    content->setParent(holder);
    layout->addWidget(content);
    return holder;
}

QWidget *VaultSetupPage::rowContent(const Row &row)
{
    // The theme is read anew for each row, so rows rebuilt after a palette change pick up the new
    // colours.
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    switch (row.kind) {
    case RowKind::CurrentDevice:
        return buildCurrentDeviceCard();
    case RowKind::Heading:
        return buildHeadingRow();
    case RowKind::AdminNotice:
        return noticeCard(QStringLiteral("vaultAdminNotice"),
                          QStringLiteral("Puoi registrare questo dispositivo, ma approvazione e revoca sono "
                                         "riservate agli amministratori del Vault."));
    case RowKind::KeyMissingNotice:
        return noticeCard(QStringLiteral("vaultKeyMissingNotice"),
                          QStringLiteral("Questo dispositivo non possiede ancora la Company Vault Key. Usa "
                                         "un dispositivo già autorizzato per approvare le richieste."),
                          QStringLiteral("shield"));
    case RowKind::NoDevices:
        return noticeCard(QStringLiteral("vaultNoDevices"), QStringLiteral("Nessun dispositivo attivo o in attesa."));
    case RowKind::Device:
        // The index refers to the list rebuild() filled together with m_rows. One past the end
        // gives null, which rowWidget() passes on instead of reading outside the list.
        return row.index < m_active.size() ? buildDeviceCard(m_active.at(row.index)) : nullptr;
    case RowKind::RevokedHeading: {
        auto *heading = new Text(QStringLiteral("Dispositivi revocati"), textStyleOf(16, QFont::DemiBold));
        heading->setObjectName(QStringLiteral("vaultRevokedHeading"));
        return heading;
    }
    case RowKind::RevokedNote:
        return wordWrapped(
            new Text(QStringLiteral("Sono conservati nello storico di sicurezza ma non hanno più accesso al Vault."),
                     textStyleOf(13, QFont::Normal, theme.hintText)));
    case RowKind::RevokedDevice:
        return row.index < m_revoked.size() ? buildRevokedDeviceCard(m_revoked.at(row.index)) : nullptr;
    }
    return nullptr;
}

// The toggle appears only when there is something to reveal. Its count covers the revoked devices
// whether shown or hidden: with three of them it reads "Mostra revocati (3)".
QWidget *VaultSetupPage::buildHeadingRow()
{
    auto *headingRow = new QWidget;
    auto *heading = new QHBoxLayout(headingRow);
    heading->setContentsMargins(0, 8, 0, 0);
    auto *headingText = new Text(QStringLiteral("Dispositivi autorizzati"), textStyleOf(16, QFont::DemiBold));
    headingText->setObjectName(QStringLiteral("vaultDevicesHeading"));
    heading->addWidget(headingText, 1);
    if (!m_revoked.isEmpty()) {
        auto *toggle = new QPushButton(translateUiLiteral(m_showRevoked ? QStringLiteral("Nascondi revocati (")
                                                                        : QStringLiteral("Mostra revocati ("))
                                       + QString::number(m_revoked.size()) + QLatin1Char(')'));
        toggle->setObjectName(QStringLiteral("vaultRevokedToggle"));
        toggle->setProperty("morvaneRole", QStringLiteral("text"));
        toggle->setFlat(true);
        connect(toggle, &QPushButton::clicked, this, [this] {
            // The choice lives outside m_state, so a new reading does not reset it.
            m_showRevoked = !m_showRevoked;
            rebuild();
        });
        heading->addWidget(toggle);
    }
    return headingRow;
}

// `literal` is text from this code, not data from the registry. An empty `icon` leaves the text to
// fill the whole card.
QWidget *VaultSetupPage::noticeCard(const QString &name, const QString &literal, const QString &icon)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QFrame *card = cardFrame(name);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    if (!icon.isEmpty())
        row->addWidget(iconLabel(icon, theme.primary, 24), 0, Qt::AlignTop);
    row->addWidget(wordWrapped(new Text(literal, textStyleOf(13, QFont::Normal))), 1);
    return card;
}

// Describes this device by its registry record, if there is one, and by what the last reading
// found in local storage. Those two can disagree, and the messages at the end tell the cases
// apart.
QWidget *VaultSetupPage::buildCurrentDeviceCard()
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const std::optional<VaultDeviceRecord> row = currentDevice();
    QFrame *card = cardFrame(QStringLiteral("vaultCurrentDeviceCard"));
    auto *outer = new QHBoxLayout(card);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(12);
    outer->addWidget(iconLabel(QStringLiteral("devices"), theme.primary, 32), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(new Text(QStringLiteral("Questo dispositivo"), textStyleOf(16, QFont::DemiBold)));
    Text *name = m_state.deviceName
                     ? Text::plain(*m_state.deviceName, textStyleOf(14, QFont::Medium))
                     : new Text(QStringLiteral("Dispositivo sconosciuto"), textStyleOf(14, QFont::Medium));
    name->setObjectName(QStringLiteral("vaultCurrentDeviceName"));
    column->addWidget(name);
    const QString status = !row              ? QStringLiteral("Non registrato")
                           : row->revoked()  ? QStringLiteral("Revocato")
                           : row->approved() ? QStringLiteral("Autorizzato")
                                             : QStringLiteral("In attesa di approvazione");
    auto *statusText = new Text(status, textStyleOf(13, QFont::DemiBold, theme.primary));
    statusText->setObjectName(QStringLiteral("vaultCurrentDeviceStatus"));
    column->addWidget(statusText);
    // Its own key's fingerprint: what an approver elsewhere compares before approving this device.
    const QString ownKey = m_state.localPublicKey.value_or(row ? row->publicKey() : QString());
    if (!ownKey.isEmpty())
        column->addWidget(fingerprintLine(VaultDeviceKeyService::keyFingerprint(ownKey), theme.hintText));

    const auto message = [&](const QString &name, const QString &literal, bool bold = false) {
        auto *text = wordWrapped(new Text(literal, textStyleOf(13, bold ? QFont::Bold : QFont::Normal)));
        text->setObjectName(name);
        column->addWidget(text);
    };
    // Without a record the card offers a button, and a pending or an authorized device gets a
    // message. A revoked device matches none of the three branches and shows only its status.
    if (!row) {
        const bool initialize = canInitializeVaultHere();
        const QString label =
            initialize ? (m_busy ? QStringLiteral("Inizializzazione...")
                                 : QStringLiteral("Inizializza Vault su questo dispositivo"))
                       : (m_busy ? QStringLiteral("Registrazione...") : QStringLiteral("Registra questo dispositivo"));
        auto *button = new QPushButton(translateUiLiteral(label));
        button->setObjectName(initialize ? QStringLiteral("vaultInitializeButton")
                                         : QStringLiteral("vaultRegisterButton"));
        button->setProperty("morvaneRole", QStringLiteral("primary"));
        button->setEnabled(!m_busy);
        // `initialize` is captured by value, so the button does what its label said when it was
        // built, even if m_state changes meanwhile. The returned task is dropped: QCoro lets the
        // coroutine run on, and runSetup() checks for itself that the page is alive.
        connect(button, &QPushButton::clicked, this, [this, initialize] {
            if (initialize)
                initializeCurrentDevice();
            else
                registerCurrentDevice();
        });
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(button);
        buttons->addStretch(1);
        column->addLayout(buttons);
    } else if (!row->approved() && !row->revoked()) {
        message(QStringLiteral("vaultCurrentDeviceMessage"),
                QStringLiteral("Questo dispositivo è registrato ma deve essere autorizzato da un dispositivo già "
                               "autorizzato."));
    } else if (row->approved() && !row->revoked()) {
        // read() asks for the company key only when a local key pair exists. So a missing key has
        // two explanations here: with the pair present the key could not be obtained, and without
        // it the private key is not on this machine.
        if (m_state.keyAvailable) {
            message(QStringLiteral("vaultCurrentDeviceMessage"),
                    QStringLiteral("Questo dispositivo è autorizzato e possiede la Company Vault Key."));
        } else {
            message(QStringLiteral("vaultCurrentDeviceMessage"),
                    m_state.localKeyPair
                        ? QStringLiteral("Il database indica questo dispositivo come autorizzato, ma non è stato "
                                         "possibile aprire il suo envelope della Company Vault Key.")
                        : QStringLiteral("Il database indica questo dispositivo come autorizzato, ma la chiave privata "
                                         "X25519 locale non è presente su questa macchina."));
            message(QStringLiteral("vaultCurrentDeviceWarning"),
                    QStringLiteral("Non approvare altri dispositivi finché questo stato non viene risolto."), true);
        }
    }
    outer->addLayout(column, 1);
    return card;
}

// Builds the card of a device that is pending or authorized. At density 1 the status line is
// dropped, while the fingerprint stays at each density because approval relies on comparing it.
QWidget *VaultSetupPage::buildDeviceCard(const VaultDeviceRecord &device)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const bool thisDevice = isThisDevice(device);
    const QString icon = device.revoked()    ? QStringLiteral("close")
                         : device.approved() ? QStringLiteral("check_circle")
                                             : QStringLiteral("schedule");
    const auto [card, outer, texts] = deviceCard(QStringLiteral("vaultDeviceCard"), device,
                                                 cardIcon(icon, device.approved() ? theme.primary : theme.hintText));
    if (m_viewRows >= 2) {
        QString subtitle = translateUiLiteral(statusLiteral(device));
        if (thisDevice)
            subtitle += translateUiLiteral(QStringLiteral(" • Questo dispositivo"));
        texts->addWidget(statusLine(subtitle, theme.hintText, m_viewRows));
    }
    texts->addWidget(fingerprintLine(fingerprintOf(device), theme.hintText));
    outer->addLayout(texts, 1);

    const bool pending = !device.approved() && !device.revoked();
    // This device is excluded, as approval has to come from another one. An admin whose company
    // key could not be opened sees no "Approva" here but still gets "Revoca" on the authorized
    // devices below.
    if (pending && !thisDevice && canApproveFromCurrentDevice()) {
        auto *approve = new QPushButton(translateUiLiteral(QStringLiteral("Approva")));
        approve->setObjectName(QStringLiteral("vaultApproveButton"));
        approve->setProperty("morvaneRole", QStringLiteral("primary"));
        // The record is copied into the closure, because rebuild() replaces m_active and a
        // reference to an element of it would not survive that.
        connect(approve, &QPushButton::clicked, this, [this, device] { approveDevice(device); });
        outer->addWidget(approve, 0, Qt::AlignVCenter);
    }
    if (device.approved() && !device.revoked() && !thisDevice && isVaultAdmin()) {
        auto *revoke = new QPushButton(revokeIcon(theme.onSurface), translateUiLiteral(QStringLiteral("Revoca")));
        revoke->setObjectName(QStringLiteral("vaultRevokeButton"));
        connect(revoke, &QPushButton::clicked, this, [this, device] { revokeDevice(device); });
        outer->addWidget(revoke, 0, Qt::AlignVCenter);
    }
    return card;
}

// Shows when access ended. A revoked device gets neither a fingerprint nor a button, as there is
// nothing left to compare or decide.
QWidget *VaultSetupPage::buildRevokedDeviceCard(const VaultDeviceRecord &device)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    const auto [card, outer, texts] =
        deviceCard(QStringLiteral("vaultRevokedDeviceCard"), device, cardIcon(QStringLiteral("close"), theme.hintText));
    if (m_viewRows >= 2) {
        QString when;
        // The time may be absent or unparsable; both cases fall to the fixed text, so an invalid
        // date is never formatted.
        if (device.revokedAt() && device.revokedAt()->isValid()) {
            // Converted to the viewer's time zone before formatting: 22:30 UTC reads "23:30" on a
            // computer one hour ahead, and near midnight the day can change as well.
            const QDateTime local = device.revokedAt()->toLocalTime();
            when = translateUiLiteral(QStringLiteral("Revocato il ")) + local.toString(QStringLiteral("dd/MM/yyyy"))
                   + translateUiLiteral(QStringLiteral(" alle ")) + local.toString(QStringLiteral("HH:mm"));
        } else {
            when = translateUiLiteral(QStringLiteral("Data revoca non disponibile"));
        }
        // The date comes first, so at density 2, where the status has a single line, the ellipsis
        // cuts the closing words before it reaches the date.
        texts->addWidget(
            statusLine(when + translateUiLiteral(QStringLiteral(" • Accesso revocato")), theme.hintText, m_viewRows));
    }
    outer->addLayout(texts, 1);
    return card;
}
