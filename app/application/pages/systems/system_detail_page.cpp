#include "pages/systems/system_detail_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/systems/system_types.h"
#include "pages/systems/alarm_control_panel_page.h"
#include "pages/systems/device_classification.h"
#include "pages/systems/edit_device_dialog.h"
#include "pages/systems/edit_system_dialog.h"
#include "pages/systems/edit_vault_entry_dialog.h"
#include "pages/systems/network_switch_page.h"
#include "pages/systems/new_device_dialog.h"
#include "pages/systems/new_vault_entry_dialog.h"
#include "pages/vault/vault_import_page.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "services/vault/vault_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/label_column.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/controls/password_eye_icon.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/tap_card.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// What the details dialog answers besides closing.
enum DetailsAnswer
{
    kDetailsClose = 0,
    kDetailsEdit = 10,
    kDetailsDelete = 11,
    kDetailsAreas = 12,
    kDetailsPorts = 13
};

const QString kAlarmControlPanel = QStringLiteral("alarm_control_panel");
const QString kNetworkSwitch = QStringLiteral("network_switch");
// A masked code: twelve bullets, whatever its length.
const QString kMaskedValue = QString(12, QChar(0x2022));

// A stored value the user may select and copy.
Text *selectableValue(const QString &value, QWidget *parent)
{
    Text *text = Text::plain(value, parent);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return text;
}

bool isFilled(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

QPushButton *systemActionButton(const QString &icon, const QString &literal, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(QIcon(iconPixmap(icon, parent->palette().color(QPalette::ButtonText), 18)),
                                   translateUiLiteral(literal), parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(38);
    return button;
}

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

SystemDetailPage::SystemDetailPage(Company company, Customer customer, SecuritySystem system, QWidget *parent,
                                   Clock *clock)
    : LoadingPage(std::move(company), systemDetailSetup(), parent)
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_deviceService(BackendClient::instance())
    , m_clock(clock ? clock : &Platform::clock())
    , m_vaultModel(std::make_unique<CardListModel>())
{
    setObjectName(QStringLiteral("SystemDetailPage"));
    // Devices and rights start now; neither waits for the other. Each catches its own failures.
    loadDevices();
    start();
}

SystemDetailPage::~SystemDetailPage()
{
    // The list reads the model, which goes before the page's children do.
    delete m_vaultList;
}

QWidget *SystemDetailPage::buildBody(QWidget *parent)
{
    m_ready = new QWidget;
    m_ready->setObjectName(QStringLiteral("systemDetailReady"));
    auto *outer = new QVBoxLayout(m_ready);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    return buildStates(m_ready, parent);
}

QCoro::Task<LoadingPage::Apply> SystemDetailPage::read(std::optional<MemberPermission>)
{
    // The rights are all the page waits for.
    co_return [this] { buildReady(); };
}

void SystemDetailPage::landed()
{
    if (maySeeCredentials()) {
        loadVault(); // catches its own failures
    } else {
        // No code is read without the right to see them.
        m_vaultPart.clear();
        m_entries.clear();
    }
}

QCoro::Task<> SystemDetailPage::loadDevices()
{
    DeviceService *service = &m_deviceService;
    const QString systemId = m_system.id();
    auto loading = loadPart(
        m_devicesPart,
        [this, service, systemId]() -> QCoro::Task<Apply> {
            auto reading = service->getDevices(systemId);
            QList<Device> devices = co_await std::move(reading);
            co_return [this, devices = std::move(devices)]() mutable {
                m_devices = std::move(devices);
                // The cards name their devices.
                if (m_vaultList)
                    m_vaultList->rebind();
            };
        },
        [this] { buildDevices(); }); // a failure keeps the previous list, not shown while it is set
    co_await std::move(loading);
}

void SystemDetailPage::buildReady()
{
    // A reload of the rights draws the page again.
    auto *outer = static_cast<QVBoxLayout *>(m_ready->layout());
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_tabTexts.clear();
    QWidget *ready = m_ready;

    auto *title = Text::plain(m_system.name(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("systemTitle"));
    QList<SectionAction> actions;
    if (mayEdit()) {
        const QPointer<SystemDetailPage> self(this);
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
    const auto addTab = [this, &ink](QWidget *page, const QString &icon, const QString &full, const QString &compact) {
        m_tabs->addTab(page, QIcon(iconPixmap(icon, ink, 18)), full);
        m_tabTexts.append({full, compact});
    };
    addTab(buildTechnicalData(), QStringLiteral("info"), QStringLiteral("Dati tecnici"), QStringLiteral("Dati"));
    if (maySeeCredentials())
        addTab(buildVault(), QStringLiteral("lock"), QStringLiteral("Codici"), QStringLiteral("Codici"));
    m_devicesTab = new QWidget;
    m_devicesTab->setObjectName(QStringLiteral("devicesTab"));
    auto *devicesLayout = new QVBoxLayout(m_devicesTab);
    devicesLayout->setContentsMargins(0, 0, 0, 0);
    addTab(m_devicesTab, QStringLiteral("memory_chip"), QStringLiteral("Dispositivi"), QStringLiteral("Device"));
    addTab(buildDocuments(), QStringLiteral("folder"), QStringLiteral("Documenti"), QStringLiteral("Doc."));
    addTab(buildInterventions(), QStringLiteral("wrench"), QStringLiteral("Interventi"), QStringLiteral("Interv."));
    // Keyed by system and number of tabs: another set of tabs starts again at the first.
    m_tabs->setObjectName(QStringLiteral("system-tabs-") + m_system.id() + u'-' + QString::number(m_tabs->count()));
    m_tabs->setCurrentIndex(0);
    outer->addWidget(m_tabs, 1);
    updateTabLabels();
    buildDevices();
}

void SystemDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTabLabels();
}

void SystemDetailPage::updateTabLabels()
{
    if (!m_tabs)
        return;
    const bool compact = window()->width() < kCompactWidth;
    for (int i = 0; i < m_tabs->count() && i < m_tabTexts.size(); ++i)
        m_tabs->setTabText(i, compact ? m_tabTexts.at(i).second : m_tabTexts.at(i).first);
}

QStringList SystemDetailPage::tabLabels() const
{
    QStringList labels;
    if (m_tabs)
        for (int i = 0; i < m_tabs->count(); ++i)
            labels.append(m_tabs->tabText(i));
    return labels;
}

QWidget *SystemDetailPage::buildTechnicalData()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("technicalData"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("technicalDataBody"));
    body->setStyleSheet(QStringLiteral("QWidget#technicalDataBody { background: transparent; }"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);

    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("technicalCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(roundIconLabel(system_types::systemTypeIcon(m_system.systemType()), 24, 26, palette(), card));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = Text::plain(m_system.name(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Clip, 0, card);
    name->setObjectName(QStringLiteral("technicalName"));
    name->setWordWrap(true);
    names->addWidget(name);
    auto *type = new Text(system_types::systemTypeLabel(m_system.systemType()), TextStyle{},
                          Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, card);
    type->setObjectName(QStringLiteral("technicalType"));
    names->addWidget(type);
    header->addLayout(names, 1);
    column->addLayout(header);
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    const QColor ink = palette().color(QPalette::ButtonText);
    auto *labels = new LabelColumn(110, card);
    const auto infoRow = [&](const QString &icon, const QString &label, const QString &value) {
        // buildInfoRow: icon, the bold label in a column at least 110 px wide, the selectable value.
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *glyph = iconLabel(icon, ink, 20, card);
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto *labelText =
            new Text(label, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, card);
        labels->add(labelText);
        labelText->setObjectName(QStringLiteral("infoLabel"));
        row->addWidget(labelText, 0, Qt::AlignTop);
        Text *valueText = selectableValue(value, card);
        valueText->setObjectName(QStringLiteral("infoValue"));
        row->addWidget(valueText, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    infoRow(QStringLiteral("person"), QStringLiteral("Cliente"), m_customer.displayName());
    const QString location = m_system.locationLabel();
    if (!location.isEmpty())
        infoRow(QStringLiteral("location_pin"), QStringLiteral("Ubicazione"), location);
    // Shown as stored when not blank.
    if (isFilled(m_system.brand()))
        infoRow(QStringLiteral("factory"), QStringLiteral("Marca"), *m_system.brand());
    if (isFilled(m_system.model()))
        infoRow(QStringLiteral("devices"), QStringLiteral("Modello"), *m_system.model());
    if (isFilled(m_system.serialNumber()))
        infoRow(QStringLiteral("qr_code"), QStringLiteral("Seriale"), *m_system.serialNumber());
    if (isFilled(m_system.notes()))
        infoRow(QStringLiteral("notes"), QStringLiteral("Note"), *m_system.notes());
    bodyLayout->addWidget(card);
    bodyLayout->addStretch();
    scroll->setWidget(body);
    return scroll;
}

QWidget *SystemDetailPage::buildVault()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("vaultTab"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    m_vaultTab = tab;
    auto *stack = new LoadStateStack(
        {QStringLiteral("vaultProgress"), QStringLiteral("vaultError"), QStringLiteral("vaultRetry")}, tab);
    connect(stack, &LoadStateStack::retryRequested, this, [this] { loadVault(); });
    m_vaultStack = stack;
    layout->addWidget(stack);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("vaultContent"));
    m_vaultContent = new QStackedLayout(content);

    const QColor ink = palette().color(QPalette::ButtonText);
    auto *empty = new QWidget(content);
    empty->setObjectName(QStringLiteral("vaultEmpty"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(iconLabel(QStringLiteral("lock"), ink, 64, empty), 0, Qt::AlignHCenter);
    auto *emptyTitle =
        new Text(QStringLiteral("Nessun codice presente"), textStyleOf(18, QFont::Bold), Qt::AlignCenter);
    emptyTitle->setObjectName(QStringLiteral("vaultEmptyTitle"));
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(
        new Text(QStringLiteral("Aggiungi la prima credenziale cifrata."), TextStyle{}, Qt::AlignCenter));
    if (mayEditCredentials()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        auto *add = systemActionButton(QStringLiteral("add"), QStringLiteral("Nuova credenziale"),
                                       QStringLiteral("vaultEmptyAdd"), empty);
        connect(add, &QPushButton::clicked, this, [this] { openNewVaultEntryDialog(); });
        row->addWidget(add);
        row->addWidget(vaultActionsMenu(empty));
        row->addStretch(1);
        emptyLayout->addSpacing(12);
        emptyLayout->addLayout(row);
    }
    emptyLayout->addStretch(1);
    m_vaultEmpty = empty;
    m_vaultContent->addWidget(empty);

    CardListView::Names names;
    names.list = QStringLiteral("vaultList");
    m_vaultList = new CardListView(m_vaultModel.get(), names, content);
    m_vaultList->setRowWidget([this](int row, QWidget *parent) { return vaultCard(row, parent); });
    m_vaultList->setContentsMargins(0, 16, 0, 0);
    m_vaultContent->addWidget(m_vaultList);
    stack->setContent(content);

    if (mayEditCredentials()) {
        // Floating over the tab: the actions menu in a small round button above "Nuova credenziale".
        m_vaultFabMenu = vaultActionsMenu(tab);
        m_vaultFabMenu->setObjectName(QStringLiteral("vaultFabMenu"));
        m_vaultFabMenu->setAutoRaise(false);
        m_vaultFabMenu->setFixedSize(40, 40);
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(tab));
        m_vaultFabMenu->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2;"
                                                     " border-radius: 20px; }"
                                                     " QToolButton::menu-indicator { image: none; width: 0; }")
                                          .arg(theme.secondaryContainer.name(), theme.divider.name()));
        m_vaultFabMenu->hide();
        m_vaultFab = new FloatingActionButton(QStringLiteral("add"), QStringLiteral("Nuova credenziale"), tab);
        m_vaultFab->setObjectName(QStringLiteral("new_vault_entry"));
        connect(m_vaultFab, &QPushButton::clicked, this, [this] { openNewVaultEntryDialog(); });
        tab->installEventFilter(this);
    }
    showVault();
    return tab;
}

bool SystemDetailPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_vaultTab && event->type() == QEvent::Resize)
        placeVaultControls();
    return QWidget::eventFilter(watched, event);
}

void SystemDetailPage::placeVaultControls()
{
    if (!m_vaultFab || !m_vaultFabMenu)
        return;
    const bool shown = mayEditCredentials() && !m_vaultPart.isLoading() && !m_vaultPart.error() && !m_entries.isEmpty();
    m_vaultFab->place(shown);
    m_vaultFabMenu->setVisible(shown);
    m_vaultFabMenu->move(m_vaultFab->x() + m_vaultFab->width() - m_vaultFabMenu->width() - 6,
                         m_vaultFab->y() - m_vaultFabMenu->height() - 12);
    m_vaultFabMenu->raise();
}

QToolButton *SystemDetailPage::vaultActionsMenu(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("vaultActions"));
    button->setIcon(sectionIcon(SectionIcon::MoreVert, palette().color(QPalette::ButtonText)));
    button->setToolTip(translateUiLiteral(QStringLiteral("Azioni codici")));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(button);
    QAction *importing =
        menu->addAction(QIcon(iconPixmap(QStringLiteral("upload_file"), palette().color(QPalette::ButtonText), 18)),
                        translateUiLiteral(QStringLiteral("Importa codici")));
    importing->setObjectName(QStringLiteral("vaultImport"));
    importing->setData(QStringLiteral("import"));
    connect(importing, &QAction::triggered, this, [this] { openVaultImport(); });
    button->setMenu(menu);
    return button;
}

void SystemDetailPage::showVault()
{
    if (!m_vaultStack)
        return;
    if (m_vaultPart.isLoading()) {
        m_vaultStack->showLoading();
    } else if (const std::optional<QString> &failure = m_vaultPart.error()) {
        m_vaultStack->showFailure(*failure);
        m_vaultStack->errorView()->setText(QStringLiteral("Errore caricamento Codici:"), u'\n' + *failure);
    } else {
        m_vaultContent->setCurrentWidget(m_entries.isEmpty() ? static_cast<QWidget *>(m_vaultEmpty)
                                                             : static_cast<QWidget *>(m_vaultList));
        m_vaultStack->showContent();
    }
    placeVaultControls();
}

QWidget *SystemDetailPage::vaultCard(int row, QWidget *parent)
{
    if (row < 0 || row >= m_entries.size())
        return nullptr;
    const VaultEntry &entry = m_entries.at(row);
    // The cards stand 12 px apart: the list's own gap and this margin.
    auto *holder = new QWidget(parent);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(16, 0, 16, 12 - 8);
    auto *card = new QFrame(holder);
    card->setObjectName(QStringLiteral("vaultCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setProperty("entryId", entry.id());
    holderLayout->addWidget(card);
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(14, 10, 8, 10);
    line->setSpacing(14);
    line->addWidget(roundIconLabel(QStringLiteral("key"), 20, 22, palette(), card), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const auto add = [&](Text *text, const char *name) {
        text->setObjectName(QString::fromLatin1(name));
        text->setWordWrap(true);
        texts->addWidget(text);
        return text;
    };
    const auto selectable = [](Text *text) {
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return text;
    };
    add(Text::plain(entry.title(), textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip,
                    0, card),
        "vaultEntryTitle");
    if (entry.credentialType() && !entry.credentialType()->isEmpty())
        add(Text::plain(*entry.credentialType(), card), "vaultEntryType");
    if (const std::optional<Device> device = findDevice(entry.deviceId())) {
        auto *text = new Text(QString(), card);
        text->setText(QStringLiteral("Dispositivo: "), device->name());
        add(text, "vaultEntryDevice");
    }
    if (entry.username() && !entry.username()->isEmpty()) {
        auto *text = new Text(QString(), card);
        text->setText(QStringLiteral("Utente: "), *entry.username());
        add(selectable(text), "vaultEntryUser");
    }
    Text *value = add(selectable(Text::plain(QString(), card)), "vaultEntryValue");
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    line->addLayout(texts, 1);

    const QColor ink = palette().color(QPalette::ButtonText);
    const QPointer<SystemDetailPage> self(this);
    const auto button = [&](const char *name) {
        auto *tool = new QToolButton(card);
        tool->setObjectName(QString::fromLatin1(name));
        tool->setAutoRaise(true);
        tool->setIconSize(QSize(20, 20));
        tool->setFixedSize(36, 36);
        line->addWidget(tool, 0, Qt::AlignVCenter);
        return tool;
    };
    QToolButton *reveal = button("vaultReveal");
    showRevealState(card, entry.id());
    connect(reveal, &QToolButton::clicked, this, [self, entry] {
        if (self)
            self->revealVaultEntry(entry);
    });
    if (mayEditCredentials()) {
        QToolButton *edit = button("vaultEdit");
        edit->setIcon(QIcon(iconPixmap(QStringLiteral("edit"), ink, 20)));
        edit->setToolTip(translateUiLiteral(QStringLiteral("Modifica")));
        connect(edit, &QToolButton::clicked, this, [self, entry] {
            if (self)
                self->openEditVaultEntryDialog(entry);
        });
    }
    if (mayDeleteCredentials()) {
        QToolButton *remove = button("vaultDelete");
        remove->setIcon(QIcon(iconPixmap(QStringLiteral("delete"), ink, 20)));
        remove->setToolTip(translateUiLiteral(QStringLiteral("Elimina")));
        connect(remove, &QToolButton::clicked, this, [self, entry] {
            if (self)
                self->confirmDeleteVaultEntry(entry);
        });
    }
    return holder;
}

void SystemDetailPage::showRevealState(QWidget *card, const QString &entryId)
{
    auto *value = card->findChild<Text *>(QStringLiteral("vaultEntryValue"));
    auto *reveal = card->findChild<QToolButton *>(QStringLiteral("vaultReveal"));
    if (!value || !reveal)
        return;
    const auto shown = m_revealed.constFind(entryId);
    const bool masked = shown == m_revealed.cend();
    const bool revealing = m_revealing.contains(entryId);
    value->setPlainText(masked ? kMaskedValue : *shown);
    reveal->setEnabled(!revealing);
    // While it decrypts, a small progress in place of the eye.
    auto *spinner = reveal->findChild<BusySpinner *>(QStringLiteral("vaultRevealProgress"));
    if (revealing && !spinner) {
        spinner = new BusySpinner(18, palette().color(QPalette::Highlight), reveal);
        spinner->setObjectName(QStringLiteral("vaultRevealProgress"));
        spinner->move(9, 9);
    }
    if (spinner)
        spinner->setVisible(revealing);
    reveal->setIcon(revealing ? QIcon() : passwordEyeIcon(masked, palette().color(QPalette::ButtonText)));
    reveal->setToolTip(revealing ? QString()
                                 : translateUiLiteral(masked ? QStringLiteral("Mostra") : QStringLiteral("Nascondi")));
}

void SystemDetailPage::refreshVaultCard(const QString &entryId)
{
    if (!m_vaultList)
        return;
    const auto height = [](const QWidget *row) {
        return row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
    };
    // Only the card on screen changes; one off screen is built from the state when it comes.
    for (const auto &[index, row] : m_vaultList->area()->visibleRowWidgets()) {
        QWidget *card = row ? row->findChild<QWidget *>(QStringLiteral("vaultCard")) : nullptr;
        if (!card || card->property("entryId").toString() != entryId)
            continue;
        const int before = height(row);
        showRevealState(card, entryId);
        // A value that wraps otherwise than the mask: the rows are measured again.
        if (height(row) != before)
            m_vaultList->rebind();
        return;
    }
}

std::optional<Device> SystemDetailPage::findDevice(const std::optional<QString> &deviceId) const
{
    if (!deviceId)
        return std::nullopt;
    for (const Device &device : m_devices)
        if (device.id() == *deviceId)
            return device;
    return std::nullopt;
}

// Throws without a secure storage, so callers make it inside their try.
std::shared_ptr<VaultService> SystemDetailPage::vaultService()
{
    if (!m_vaultService)
        m_vaultService = std::make_shared<VaultService>(BackendClient::instance());
    return m_vaultService;
}

QCoro::Task<> SystemDetailPage::loadVault()
{
    // Every value in clear goes with a reload, with its timer.
    m_revealed.clear();
    m_revealTimers.clear();
    const std::shared_ptr<VaultService> service = vaultService();
    const QString companyId = company().id();
    const QString systemId = m_system.id();
    auto loading = loadPart(
        m_vaultPart,
        [this, service, companyId, systemId]() -> QCoro::Task<Apply> {
            auto reading = service->getEntries(companyId, systemId);
            QList<VaultEntry> entries = co_await std::move(reading);
            co_return [this, entries = std::move(entries)]() mutable {
                m_entries = std::move(entries);
                QStringList ids;
                ids.reserve(m_entries.size());
                for (const VaultEntry &entry : std::as_const(m_entries))
                    ids.append(entry.id());
                // Blank keys: the backend's order (newest first) stays.
                const QStringList keys(ids.size());
                m_vaultModel->setRows(ids, keys, keys);
            };
        },
        [this] {
            // A failure keeps the previous list, not shown while it is set.
            showVault();
            if (!m_vaultPart.isLoading() && m_vaultList)
                m_vaultList->rebind();
        });
    co_await std::move(loading);
}

void SystemDetailPage::hideValue(const QString &entryId)
{
    m_revealed.remove(entryId);
    if (const auto timer = m_revealTimers.find(entryId); timer != m_revealTimers.end())
        timer->second->stop();
    refreshVaultCard(entryId);
}

QCoro::Task<> SystemDetailPage::revealVaultEntry(VaultEntry entry)
{
    const QString id = entry.id();
    if (m_revealed.contains(id)) {
        hideValue(id);
        co_return;
    }
    if (m_revealing.contains(id) || !maySeeCredentials())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    const quint64 generation = m_vaultPart.generation();
    m_revealing.insert(id);
    refreshVaultCard(id);
    QString value;
    try {
        const std::shared_ptr<VaultService> service = vaultService();
        auto revealing = service->revealValue(company().id(), std::move(entry));
        value = co_await std::move(revealing);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_revealing.remove(id);
        refreshVaultCard(id);
        showSnackBar(QStringLiteral("Impossibile decifrare la credenziale: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    m_revealing.remove(id);
    // A reload meanwhile masked everything: a value asked for before it stays hidden.
    if (generation == m_vaultPart.generation()) {
        m_revealed.insert(id, value);
        std::unique_ptr<Timer> &timer = m_revealTimers[id];
        if (!timer)
            timer = m_clock->createTimer([self, id] {
                if (self && self->m_revealed.contains(id))
                    self->hideValue(id);
            });
        // Every reveal starts its full time again.
        timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kRevealTime));
    }
    refreshVaultCard(id);
}

QCoro::Task<> SystemDetailPage::openNewVaultEntryDialog()
{
    if (!mayEditCredentials())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    auto adding = NewVaultEntryDialog::open(company(), m_customer, m_system, m_devices, this);
    const bool saved = co_await std::move(adding);
    if (saved && self)
        co_await loadVault();
}

QCoro::Task<> SystemDetailPage::openEditVaultEntryDialog(VaultEntry entry)
{
    if (!mayEditCredentials())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    QString value;
    try {
        const std::shared_ptr<VaultService> service = vaultService();
        auto revealing = service->revealValue(company().id(), entry);
        value = co_await std::move(revealing);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore apertura credenziale: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    auto editing = EditVaultEntryDialog::open(company(), m_devices, std::move(entry), std::move(value), this);
    value = QString();
    const bool saved = co_await std::move(editing);
    if (saved && self)
        co_await loadVault();
}

QCoro::Task<> SystemDetailPage::confirmDeleteVaultEntry(VaultEntry entry)
{
    if (!mayDeleteCredentials())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    ConfirmQuestion question{QStringLiteral("deleteVaultEntryDialog"),
                             QStringLiteral("Elimina credenziale"),
                             translateUiLiteral(QStringLiteral("Vuoi davvero eliminare ")) + u'"' + entry.title()
                                 + QStringLiteral("\"?"),
                             QStringLiteral("Annulla"),
                             QStringLiteral("Elimina"),
                             QIcon(iconPixmap(QStringLiteral("delete"), palette().color(QPalette::ButtonText), 18)),
                             true};
    auto asking = askToConfirm(this, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    try {
        const std::shared_ptr<VaultService> service = vaultService();
        auto deleting = service->deleteEntry(company().id(), std::move(entry));
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore eliminazione credenziale: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    co_await loadVault();
    if (self)
        showSnackBar(QStringLiteral("Credenziale eliminata"));
}

QCoro::Task<> SystemDetailPage::openVaultImport()
{
    if (!mayEditCredentials())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const QPointer<SystemDetailPage> self(this);
    auto importing = navigator->push(new VaultImportPage(company(), m_customer, m_system));
    const QVariant imported = co_await std::move(importing);
    // Only an import that wrote something reloads.
    if (self && imported.typeId() == QMetaType::Bool && imported.toBool())
        co_await loadVault();
}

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

QWidget *SystemDetailPage::buildDocuments()
{
    SectionRequest request;
    request.customerId = m_customer.id();
    request.systemId = m_system.id();
    request.embedded = true;
    request.openUploadAtStart = false;
    request.unassignedOnly = false;
    QWidget *page = SectionRegistry::instance().create(QStringLiteral("documents"), company(), request);
    return page ? page : new QWidget;
}

QWidget *SystemDetailPage::buildInterventions()
{
    SectionRequest request;
    request.systemId = m_system.id();
    request.customerId = m_customer.id();
    request.titleSuffix = m_system.name();
    request.embedded = true;
    request.openNewAtStart = false;
    QWidget *page = SectionRegistry::instance().create(QStringLiteral("interventions"), company(), request);
    return page ? page : new QWidget;
}

QString SystemDetailPage::deviceSubtitle(const Device &device)
{
    QStringList parts;
    for (const std::optional<QString> &part : {device.deviceType(), device.brand(), device.model(), device.location()})
        if (isFilled(part))
            parts.append(*part);
    if (isFilled(device.zoneNumber()))
        parts.append(QStringLiteral("Zona ") + *device.zoneNumber());
    return parts.join(QStringLiteral(" \u2022 "));
}

QWidget *SystemDetailPage::addButtons(QWidget *parent, bool stacked)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("deviceAddButtons"));
    QBoxLayout *layout =
        stacked ? static_cast<QBoxLayout *>(new QVBoxLayout(row)) : static_cast<QBoxLayout *>(new QHBoxLayout(row));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *identify = systemActionButton(QStringLiteral("video_camera"), QStringLiteral("Identifica hardware"),
                                        QStringLiteral("identifyHardware"), row);
    auto *manual = systemActionButton(QStringLiteral("add"), QStringLiteral("Inserimento manuale"),
                                      QStringLiteral("addDevice"), row);
    connect(identify, &QPushButton::clicked, this, [this] { openHardwareIdentify(); });
    connect(manual, &QPushButton::clicked, this, [this] { openNewDeviceDialog(); });
    layout->addWidget(identify, 0, stacked ? Qt::AlignHCenter : Qt::Alignment());
    layout->addWidget(manual, 0, stacked ? Qt::AlignHCenter : Qt::Alignment());
    return row;
}

QWidget *SystemDetailPage::deviceCard(const Device &device, QWidget *parent)
{
    auto *card = new TapCard(parent);
    card->setObjectName(QStringLiteral("deviceCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(14);
    QLabel *picture =
        roundIconLabel(device_classification::deviceTypeIcon(device.deviceType()), 20, 22, palette(), card);
    picture->setObjectName(QStringLiteral("deviceIcon"));
    picture->setProperty("morvaneIcon", device_classification::deviceTypeIcon(device.deviceType()));
    row->addWidget(picture);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = Text::plain(device.name(), textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1, card);
    title->setObjectName(QStringLiteral("deviceName"));
    texts->addWidget(title);
    const QString subtitle = deviceSubtitle(device);
    if (!subtitle.isEmpty()) {
        auto *line =
            Text::plain(subtitle, TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2, card);
        line->setObjectName(QStringLiteral("deviceSubtitle"));
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    const QPointer<SystemDetailPage> self(this);
    card->onActivate = [self, device] {
        if (self)
            self->showDeviceDetails(device);
    };
    const QColor ink = palette().color(QPalette::ButtonText);
    if (mayEdit()) {
        auto *button = new QToolButton(card);
        button->setObjectName(QStringLiteral("deviceActions"));
        button->setIcon(sectionIcon(SectionIcon::MoreVert, ink));
        button->setToolTip(translateUiLiteral(QStringLiteral("Azioni dispositivo")));
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(button);
        const auto entry = [&](const QString &literal, const char *name, auto run) {
            QAction *action = menu->addAction(translateUiLiteral(literal));
            action->setObjectName(QString::fromLatin1(name));
            connect(action, &QAction::triggered, this, [self, device, run] {
                if (self)
                    run(self.data(), device);
            });
        };
        entry(QStringLiteral("Dettagli"), "details",
              [](SystemDetailPage *page, const Device &d) { page->showDeviceDetails(d); });
        entry(QStringLiteral("Modifica"), "edit",
              [](SystemDetailPage *page, const Device &d) { page->openEditDeviceDialog(d); });
        menu->addSeparator();
        entry(QStringLiteral("Elimina"), "delete",
              [](SystemDetailPage *page, const Device &d) { page->confirmDeleteDevice(d); });
        button->setMenu(menu);
        row->addWidget(button);
    } else {
        QLabel *chevron = iconLabel(QStringLiteral("chevron_right"), ink, 22, card);
        chevron->setObjectName(QStringLiteral("deviceChevron"));
        row->addWidget(chevron);
    }
    return card;
}

void SystemDetailPage::buildDevices()
{
    if (!m_devicesTab)
        return;
    if (m_devicesContent) {
        // Out of the page at once, deleted later: a button in it may be what asked for this.
        m_devicesTab->layout()->removeWidget(m_devicesContent);
        m_devicesContent->hide();
        m_devicesContent->setParent(nullptr);
        m_devicesContent->deleteLater();
    }
    QWidget *content = nullptr;
    const QColor ink = palette().color(QPalette::ButtonText);
    if (m_devicesPart.isLoading()) {
        content = new QWidget(m_devicesTab);
        auto *layout = new QVBoxLayout(content);
        auto *spinner = new BusySpinner(32, palette().color(QPalette::Highlight), content);
        spinner->setObjectName(QStringLiteral("devicesProgress"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (m_devicesPart.error()) {
        content = new QWidget(m_devicesTab);
        content->setObjectName(QStringLiteral("devicesError"));
        auto *layout = new QVBoxLayout(content);
        layout->addStretch(1);
        layout->addWidget(iconLabel(QStringLiteral("error"), ink, 40, content), 0, Qt::AlignHCenter);
        auto *heading = new Text(QStringLiteral("Errore caricamento dispositivi:"), TextStyle{}, Qt::AlignCenter);
        layout->addWidget(heading);
        auto *message = Text::plain(*m_devicesPart.error(), TextStyle{}, Qt::AlignCenter);
        message->setObjectName(QStringLiteral("devicesErrorText"));
        message->setWordWrap(true);
        layout->addWidget(message);
        auto *retry = new QPushButton(sectionIcon(SectionIcon::Refresh, ink),
                                      translateUiLiteral(QStringLiteral("Riprova")), content);
        retry->setObjectName(QStringLiteral("devicesRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { loadDevices(); });
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else if (m_devices.isEmpty()) {
        content = new QWidget(m_devicesTab);
        content->setObjectName(QStringLiteral("devicesEmpty"));
        auto *layout = new QVBoxLayout(content);
        layout->addStretch(1);
        layout->addWidget(iconLabel(QStringLiteral("memory_chip"), ink, 64, content), 0, Qt::AlignHCenter);
        auto *title =
            new Text(QStringLiteral("Nessun dispositivo presente"), textStyleOf(16, QFont::Bold), Qt::AlignCenter);
        title->setObjectName(QStringLiteral("devicesEmptyTitle"));
        layout->addWidget(title);
        if (mayEdit())
            layout->addWidget(addButtons(content, true), 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else {
        auto *scroll = new QScrollArea(m_devicesTab);
        scroll->setObjectName(QStringLiteral("deviceList"));
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("deviceListBody"));
        list->setStyleSheet(QStringLiteral("QWidget#deviceListBody { background: transparent; }"));
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        if (mayEdit())
            column->addWidget(addButtons(list, false), 0, Qt::AlignHCenter);
        for (const Device &device : std::as_const(m_devices))
            column->addWidget(deviceCard(device, list));
        column->addStretch();
        scroll->setWidget(list);
        content = scroll;
    }
    m_devicesContent = content;
    m_devicesTab->layout()->addWidget(content);
}

QCoro::Task<> SystemDetailPage::editSystem()
{
    if (!mayEdit())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    auto editing = EditSystemDialog::open(company(), m_customer, m_system, this);
    const bool saved = co_await std::move(editing);
    if (!saved || !self)
        co_return;
    // The opener reloads its list; this page shows the old data, so it goes.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(true);
}

QCoro::Task<> SystemDetailPage::showDeviceDetails(Device device)
{
    const QPointer<SystemDetailPage> self(this);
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
    const auto buildDialogInfo = [&](const QString &label, const std::optional<QString> &value, bool literalValue) {
        if (!value)
            return;
        auto *row = new QHBoxLayout;
        auto *labelText =
            new Text(label, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, rows);
        labels->add(labelText);
        labelText->setObjectName(QStringLiteral("detailLabel"));
        row->addWidget(labelText, 0, Qt::AlignTop);
        Text *valueText = selectableValue(literalValue ? translateUiLiteral(*value) : *value, rows);
        valueText->setObjectName(QStringLiteral("detailValue"));
        row->addWidget(valueText, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    const std::optional<QString> &role = device.deviceRole();
    buildDialogInfo(QStringLiteral("Categoria"), device.deviceType(), false);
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
    const auto answer = [&](const QString &icon, const QString &literal, const char *name, int code) {
        QPushButton *button = icon.isEmpty() ? new QPushButton(translateUiLiteral(literal), dialog)
                                             : systemActionButton(icon, literal, QString(), dialog);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
        buttons->addWidget(button);
    };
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
        openSwitch(device);
        break;
    default:
        break;
    }
}

QCoro::Task<> SystemDetailPage::openSwitch(Device device)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new NetworkSwitchPage(std::move(device), m_devices, mayEdit()));
    co_await std::move(pushing);
}

QCoro::Task<> SystemDetailPage::openAlarmPanel(Device device)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new AlarmControlPanelPage(std::move(device), mayEdit()));
    co_await std::move(pushing);
}

QCoro::Task<> SystemDetailPage::confirmDeleteDevice(Device device)
{
    if (!mayEdit())
        co_return;
    const QPointer<SystemDetailPage> self(this);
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
    auto asking = askToConfirm(this, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    try {
        auto deleting = m_deviceService.deleteDevice(device.id());
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Impossibile eliminare il dispositivo: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    co_await loadDevices();
    if (self)
        showSnackBar(QStringLiteral("Dispositivo eliminato"));
}

QCoro::Task<> SystemDetailPage::openEditDeviceDialog(Device device)
{
    if (!mayEdit())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    auto editing = EditDeviceDialog::open(std::move(device), this);
    const bool saved = co_await std::move(editing);
    if (saved && self)
        co_await loadDevices();
}

QCoro::Task<> SystemDetailPage::openNewDeviceDialog()
{
    if (!mayEdit())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    auto adding = NewDeviceDialog::open(company(), m_customer, m_system, this);
    const bool saved = co_await std::move(adding);
    if (saved && self)
        co_await loadDevices();
}

QCoro::Task<> SystemDetailPage::openHardwareIdentify()
{
    if (!mayEdit())
        co_return;
    const QPointer<SystemDetailPage> self(this);
    auto identifying = openSection(QStringLiteral("hardware_identify"), m_system.systemType());
    const std::optional<QVariant> closed = co_await std::move(identifying);
    if (closed && self)
        co_await loadDevices();
}
