#include "pages/systems/system_vault_tab.h"

#include "l10n/translate_ui_literal.h"
#include "pages/systems/system_detail_parts.h"
#include "pages/systems/vault_readiness_notice.h"
#include "platform/clock.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/controls/password_eye_icon.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A masked code: twelve bullets, whatever its length.
const QString kMaskedCode = QString(12, QChar(0x2022));

} // namespace

SystemVaultTab::SystemVaultTab(bool mayEdit, bool mayDelete, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_mayEdit(mayEdit)
    , m_mayDelete(mayDelete)
    , m_clock(clock)
    , m_model(std::make_unique<CardListModel>())
{
    setObjectName(QStringLiteral("vaultTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_noticeRow = new QWidget(this);
    m_noticeRow->setObjectName(QStringLiteral("vaultReadinessRow"));
    (new QVBoxLayout(m_noticeRow))->setContentsMargins(16, 16, 16, 0);
    m_noticeRow->hide();
    layout->addWidget(m_noticeRow);
    m_stack = new LoadStateStack(
        {QStringLiteral("vaultProgress"), QStringLiteral("vaultError"), QStringLiteral("vaultRetry")}, this);
    connect(m_stack, &LoadStateStack::retryRequested, this, &SystemVaultTab::retryRequested);
    layout->addWidget(m_stack);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("vaultContent"));
    m_content = new QStackedLayout(content);
    m_empty = buildEmpty(content);
    m_content->addWidget(m_empty);

    CardListView::Names names;
    names.list = QStringLiteral("vaultList");
    m_list = new CardListView(m_model.get(), names, content);
    m_list->setRowWidget([this](int row, QWidget *parent) { return vaultCard(row, parent); });
    m_list->setContentsMargins(0, 16, 0, 0);
    m_content->addWidget(m_list);
    m_stack->setContent(content);

    if (m_mayEdit) {
        // Floating over the tab: the actions menu in a small round button above "Nuova credenziale".
        m_fabMenu = vaultActionsMenu(this);
        m_fabMenu->setObjectName(QStringLiteral("vaultFabMenu"));
        m_fabMenu->setAutoRaise(false);
        m_fabMenu->setFixedSize(40, 40);
        const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
        m_fabMenu->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2;"
                                                " border-radius: 20px; }"
                                                " QToolButton::menu-indicator { image: none; width: 0; }")
                                     .arg(theme.secondaryContainer.name(), theme.divider.name()));
        m_fabMenu->hide();
        m_fab = new FloatingActionButton(QStringLiteral("add"), QStringLiteral("Nuova credenziale"), this);
        m_fab->setObjectName(QStringLiteral("new_vault_entry"));
        connect(m_fab, &QPushButton::clicked, this, &SystemVaultTab::addRequested);
    }
    showState(m_loading, m_error);
}

SystemVaultTab::~SystemVaultTab()
{
    // The list reads the model, which goes before the tab's children do.
    delete m_list;
}

QWidget *SystemVaultTab::buildEmpty(QWidget *parent)
{
    auto *empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("vaultEmpty"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(iconLabel(QStringLiteral("lock"), palette().color(QPalette::ButtonText), 64, empty), 0,
                           Qt::AlignHCenter);
    auto *emptyTitle =
        new Text(QStringLiteral("Nessun codice presente"), textStyleOf(18, QFont::Bold), Qt::AlignCenter);
    emptyTitle->setObjectName(QStringLiteral("vaultEmptyTitle"));
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(
        new Text(QStringLiteral("Aggiungi la prima credenziale cifrata."), TextStyle{}, Qt::AlignCenter));
    if (m_mayEdit) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        auto *add = system_detail_parts::actionButton(QStringLiteral("add"), QStringLiteral("Nuova credenziale"),
                                                      QStringLiteral("vaultEmptyAdd"), empty);
        connect(add, &QPushButton::clicked, this, &SystemVaultTab::addRequested);
        row->addWidget(add);
        row->addWidget(vaultActionsMenu(empty));
        row->addStretch(1);
        emptyLayout->addSpacing(12);
        emptyLayout->addLayout(row);
    }
    emptyLayout->addStretch(1);
    return empty;
}

void SystemVaultTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeVaultControls();
}

void SystemVaultTab::placeVaultControls()
{
    if (!m_fab || !m_fabMenu)
        return;
    const bool shown = !m_loading && !m_error && !m_entries.isEmpty();
    m_fab->place(shown);
    m_fabMenu->setVisible(shown);
    m_fabMenu->move(m_fab->x() + m_fab->width() - m_fabMenu->width() - 6, m_fab->y() - m_fabMenu->height() - 12);
    m_fabMenu->raise();
}

QToolButton *SystemVaultTab::vaultActionsMenu(QWidget *parent)
{
    const QColor ink = palette().color(QPalette::ButtonText);
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("vaultActions"));
    button->setIcon(sectionIcon(SectionIcon::MoreVert, ink));
    button->setToolTip(translateUiLiteral(QStringLiteral("Azioni codici")));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(button);
    QAction *importing = menu->addAction(QIcon(iconPixmap(QStringLiteral("upload_file"), ink, 18)),
                                         translateUiLiteral(QStringLiteral("Importa codici")));
    importing->setObjectName(QStringLiteral("vaultImport"));
    importing->setData(QStringLiteral("import"));
    connect(importing, &QAction::triggered, this, &SystemVaultTab::importRequested);
    button->setMenu(menu);
    return button;
}

void SystemVaultTab::setReadiness(VaultReadiness readiness)
{
    if (readiness == m_readiness)
        return;
    m_readiness = readiness;
    delete m_notice;
    m_notice = vaultReadinessNotice(
        m_readiness, m_mayDelete, [this] { emit vaultKeysRequested(); }, m_noticeRow);
    if (m_notice)
        m_noticeRow->layout()->addWidget(m_notice);
    m_noticeRow->setVisible(m_notice);
}

void SystemVaultTab::setEntries(const QList<VaultEntry> &entries)
{
    m_entries = entries;
    QStringList ids;
    ids.reserve(m_entries.size());
    for (const VaultEntry &entry : std::as_const(m_entries))
        ids.append(entry.id());
    // Blank keys: the backend's order (newest first) stays.
    const QStringList keys(ids.size());
    m_model->setRows(ids, keys, keys);
}

void SystemVaultTab::setDevices(const QList<Device> &devices)
{
    m_devices = devices;
    // The cards name their devices.
    m_list->rebind();
}

void SystemVaultTab::showState(bool loading, const std::optional<QString> &error)
{
    m_loading = loading;
    m_error = error;
    if (m_loading) {
        m_stack->showLoading();
    } else if (m_error) {
        m_stack->showFailure(*m_error);
        m_stack->errorView()->setText(QStringLiteral("Errore caricamento Codici:"), u'\n' + *m_error);
    } else {
        m_content->setCurrentWidget(m_entries.isEmpty() ? static_cast<QWidget *>(m_empty)
                                                        : static_cast<QWidget *>(m_list));
        m_stack->showContent();
        // Cards drawn before show what stands now (a reload masked every code).
        m_list->rebind();
    }
    placeVaultControls();
}

QWidget *SystemVaultTab::vaultCard(int row, QWidget *parent)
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
    // A round button at the card's end that asks for `asked` on this code.
    const auto button = [&](const char *name, void (SystemVaultTab::*asked)(const VaultEntry &)) {
        auto *tool = new QToolButton(card);
        tool->setObjectName(QString::fromLatin1(name));
        tool->setAutoRaise(true);
        tool->setIconSize(QSize(20, 20));
        tool->setFixedSize(36, 36);
        line->addWidget(tool, 0, Qt::AlignVCenter);
        connect(tool, &QToolButton::clicked, this, [this, entry, asked] { emit(this->*asked)(entry); });
        return tool;
    };
    const auto action = [&](const char *name, const QString &icon, const QString &tooltip,
                            void (SystemVaultTab::*asked)(const VaultEntry &)) {
        QToolButton *tool = button(name, asked);
        tool->setIcon(QIcon(iconPixmap(icon, ink, 20)));
        tool->setToolTip(translateUiLiteral(tooltip));
    };
    button("vaultReveal", &SystemVaultTab::revealRequested);
    showRevealState(card, entry.id());
    if (m_mayEdit)
        action("vaultEdit", QStringLiteral("edit"), QStringLiteral("Modifica"), &SystemVaultTab::editRequested);
    if (m_mayDelete)
        action("vaultDelete", QStringLiteral("delete"), QStringLiteral("Elimina"), &SystemVaultTab::deleteRequested);
    return holder;
}

void SystemVaultTab::showRevealState(QWidget *card, const QString &entryId)
{
    auto *value = card->findChild<Text *>(QStringLiteral("vaultEntryValue"));
    auto *reveal = card->findChild<QToolButton *>(QStringLiteral("vaultReveal"));
    if (!value || !reveal)
        return;
    const auto shown = m_revealed.constFind(entryId);
    const bool masked = shown == m_revealed.cend();
    const bool revealing = m_revealing.contains(entryId);
    value->setPlainText(masked ? kMaskedCode : *shown);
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

void SystemVaultTab::refreshVaultCard(const QString &entryId)
{
    const auto height = [](const QWidget *row) {
        return row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
    };
    // Only the card on screen changes; one off screen is built from the state when it comes.
    for (const auto &[index, row] : m_list->area()->visibleRowWidgets()) {
        QWidget *card = row ? row->findChild<QWidget *>(QStringLiteral("vaultCard")) : nullptr;
        if (!card || card->property("entryId").toString() != entryId)
            continue;
        const int before = height(row);
        showRevealState(card, entryId);
        // A value that wraps otherwise than the mask: the rows are measured again.
        if (height(row) != before)
            m_list->rebind();
        return;
    }
}

std::optional<Device> SystemVaultTab::findDevice(const std::optional<QString> &deviceId) const
{
    if (!deviceId)
        return std::nullopt;
    for (const Device &device : m_devices)
        if (device.id() == *deviceId)
            return device;
    return std::nullopt;
}

void SystemVaultTab::setRevealing(const QString &entryId, bool revealing)
{
    if (revealing)
        m_revealing.insert(entryId);
    else
        m_revealing.remove(entryId);
    refreshVaultCard(entryId);
}

void SystemVaultTab::showValue(const QString &entryId, const QString &value)
{
    m_revealing.remove(entryId);
    m_revealed.insert(entryId, value);
    std::unique_ptr<Timer> &timer = m_revealTimers[entryId];
    if (!timer)
        timer = m_clock.createTimer([this, entryId] {
            if (m_revealed.contains(entryId))
                hideValue(entryId);
        });
    // Every reveal starts its full time again.
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kRevealTime));
    refreshVaultCard(entryId);
}

void SystemVaultTab::hideValue(const QString &entryId)
{
    m_revealed.remove(entryId);
    if (const auto timer = m_revealTimers.find(entryId); timer != m_revealTimers.end())
        timer->second->stop();
    refreshVaultCard(entryId);
}

void SystemVaultTab::forgetValues()
{
    m_revealed.clear();
    m_revealTimers.clear();
}
