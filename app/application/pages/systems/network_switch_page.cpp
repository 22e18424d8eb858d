#include "pages/systems/network_switch_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/network_port_dialog.h"
#include "pages/systems/retry_button_failure.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "utils/app_exception.h"
#include "widgets/controls/tap_card.h"
#include "widgets/controls/number_badge.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSwitchSeparator = QStringLiteral(" \u00B7 ");

LoadingPage::Setup switchPageSetup()
{
    LoadingPage::Setup setup;
    setup.names.progress = QStringLiteral("portsProgress");
    return setup;
}

} // namespace

NetworkSwitchPage::NetworkSwitchPage(Device device, QList<Device> devices, bool canEdit, QWidget *parent)
    : LoadingPage(Company(QString(), QString(), QString()), switchPageSetup(), parent)
    , m_device(std::move(device))
    , m_devices(std::move(devices))
    , m_canEdit(canEdit)
    , m_service(std::make_shared<NetworkConfigurationService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("NetworkSwitchPage"));
    start();
}

QWidget *NetworkSwitchPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = Text::plain(m_device.name() + QStringLiteral(" \u00B7 Network"), textStyleOf(20, QFont::Bold),
                              Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("switchTitle"));
    outer->addWidget(sectionTopBar(title, new UnifiedSectionActions({SectionAction::homeButton()}), page));

    auto *body = new QWidget(page);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(buildStates(body, page), 1);

    if (m_canEdit) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 24, 16);
        row->addStretch();
        auto *add = new QPushButton(sectionIcon(SectionIcon::Add, palette().color(QPalette::HighlightedText)),
                                    translateUiLiteral(QStringLiteral("Porta")), page);
        add->setObjectName(QStringLiteral("addPort"));
        add->setMinimumHeight(48);
        add->setStyleSheet(QStringLiteral("QPushButton#addPort { background: palette(highlight);"
                                          " color: palette(highlighted-text); border: none; border-radius: 16px;"
                                          " padding: 0 20px; font-weight: 600; }"));
        connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
        row->addWidget(add);
        outer->addLayout(row);
    }
    rebuild();
    return page;
}

QWidget *NetworkSwitchPage::buildFailure(QWidget *parent)
{
    m_failure = retry_button_failure::build(QStringLiteral("portsRetry"), [this] { load(); }, parent);
    return m_failure;
}

void NetworkSwitchPage::showFailure(const QString &text)
{
    retry_button_failure::show(m_failure, text);
}

std::optional<Device> NetworkSwitchPage::linked(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    for (const Device &candidate : m_devices)
        if (candidate.id() == *id)
            return candidate;
    return std::nullopt;
}

QString NetworkSwitchPage::portTitle(const NetworkPort &port)
{
    return port.name() ? *port.name() : QStringLiteral("Porta ") + QString::number(port.portNumber());
}

QString NetworkSwitchPage::portSubtitle(const NetworkPort &port, const std::optional<Device> &linkedDevice)
{
    QStringList parts;
    const auto add = [&parts](const QString &part) {
        if (!part.isEmpty())
            parts.append(part);
    };
    add(port.portType().toUpper());
    if (port.poe())
        add(QStringLiteral("PoE"));
    if (port.vlan())
        add(QStringLiteral("VLAN ") + *port.vlan());
    add(port.mode().toUpper());
    if (linkedDevice)
        add(linkedDevice->name());
    else if (port.connectedLabel())
        add(*port.connectedLabel());
    return parts.join(kSwitchSeparator);
}

QCoro::Task<LoadingPage::Apply> NetworkSwitchPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<NetworkConfigurationService> service = m_service;
    auto reading = service->getPorts(m_device.id());
    QList<NetworkPort> ports = co_await std::move(reading);
    co_return [this, ports = std::move(ports)]() mutable {
        m_ports = std::move(ports);
        rebuild();
    };
}

QCoro::Task<> NetworkSwitchPage::edit(std::optional<NetworkPort> port)
{
    if (!m_canEdit)
        co_return;
    const QPointer<NetworkSwitchPage> self(this);
    auto editing = NetworkPortDialog::open(m_device, m_devices, std::move(port), this);
    const bool saved = co_await std::move(editing);
    if (saved && self)
        co_await load();
}

QCoro::Task<> NetworkSwitchPage::remove(NetworkPort port)
{
    // One delete at a time: a second press while the first is asked or runs does nothing.
    if (!m_canEdit || m_removing)
        co_return;
    const QPointer<NetworkSwitchPage> self(this);
    m_removing = true;
    auto removing = removeOnce(std::move(port));
    try {
        co_await std::move(removing);
    } catch (...) {
        if (self)
            self->m_removing = false;
        throw;
    }
    if (self)
        m_removing = false;
}

QCoro::Task<> NetworkSwitchPage::removeOnce(NetworkPort port)
{
    const QPointer<NetworkSwitchPage> self(this);
    QString text = translateUiLiteral(QStringLiteral("Porta ")) + QString::number(port.portNumber());
    if (port.name())
        text += kSwitchSeparator + *port.name();
    ConfirmQuestion question{QStringLiteral("deletePortDialog"),
                             QStringLiteral("Eliminare porta?"),
                             text,
                             QStringLiteral("Annulla"),
                             QStringLiteral("Elimina"),
                             {},
                             true};
    auto asking = askToConfirm(this, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    const std::shared_ptr<NetworkConfigurationService> service = m_service;
    try {
        auto deleting = service->deletePort(port.id());
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        // Said to the user: a refused delete must not look like a done one.
        MessageHost *host = self ? MessageHost::of(this) : nullptr;
        if (host)
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore: "), errorText(error)));
        co_return;
    }
    if (self)
        co_await load();
}

QWidget *NetworkSwitchPage::portCard(const NetworkPort &port, QWidget *parent)
{
    auto *card = new TapCard(parent);
    card->setObjectName(QStringLiteral("portCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(14);
    row->addWidget(numberBadge(port.portNumber(), palette(), QStringLiteral("portBadge"), card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = Text::plain(portTitle(port), textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1, card);
    title->setObjectName(QStringLiteral("portTitle"));
    texts->addWidget(title);
    const QString subtitle = portSubtitle(port, linked(port.connectedDeviceId()));
    if (!subtitle.isEmpty()) {
        auto *line =
            Text::plain(subtitle, TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2, card);
        line->setObjectName(QStringLiteral("portSubtitle"));
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    if (m_canEdit) {
        const QPointer<NetworkSwitchPage> self(this);
        card->setCursor(Qt::PointingHandCursor);
        card->onActivate = [self, port] {
            if (self)
                self->edit(port);
        };
        auto *button = new QToolButton(card);
        button->setObjectName(QStringLiteral("portActions"));
        button->setIcon(sectionIcon(SectionIcon::MoreVert, palette().color(QPalette::ButtonText)));
        button->setToolTip(translateUiLiteral(QStringLiteral("Azioni")));
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(button);
        QAction *change = menu->addAction(translateUiLiteral(QStringLiteral("Modifica")));
        change->setObjectName(QStringLiteral("edit"));
        connect(change, &QAction::triggered, this, [self, port] {
            if (self)
                self->edit(port);
        });
        QAction *drop = menu->addAction(translateUiLiteral(QStringLiteral("Elimina")));
        drop->setObjectName(QStringLiteral("delete"));
        connect(drop, &QAction::triggered, this, [self, port] {
            if (self)
                self->remove(port);
        });
        button->setMenu(menu);
        row->addWidget(button);
    }
    return card;
}

void NetworkSwitchPage::rebuild()
{
    if (m_content) {
        // Out of the page at once, deleted later: a button in it may be what asked for this.
        m_bodyLayout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    QWidget *content = nullptr;
    if (m_ports.isEmpty()) {
        content = new QWidget(this);
        auto *layout = new QVBoxLayout(content);
        auto *empty = new Text(QStringLiteral("Nessuna porta configurata"), TextStyle{}, Qt::AlignCenter);
        empty->setObjectName(QStringLiteral("portsEmpty"));
        layout->addWidget(empty, 0, Qt::AlignCenter);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("portList"));
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("portListBody"));
        list->setStyleSheet(QStringLiteral("QWidget#portListBody { background: transparent; }"));
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        for (const NetworkPort &port : std::as_const(m_ports))
            column->addWidget(portCard(port, list));
        column->addStretch();
        scroll->setWidget(list);
        content = scroll;
    }
    m_content = content;
    m_bodyLayout->addWidget(content, 1);
}
