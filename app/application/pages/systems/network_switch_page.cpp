/*
 * Shows the ports of one device as cards and, where editing is allowed, lets the user add, change
 * and delete them. read() fetches the ports and returns a step that stores them in m_ports and
 * redraws; rebuild() makes the cards from m_ports. An edit never changes m_ports directly: after a
 * saved dialog the page loads again, so the cards show what the service returns.
 */
#include "pages/systems/network_switch_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/network_port_dialog.h"
#include "widgets/controls/tap_card.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kSwitchSeparator = QStringLiteral(" \u00B7 ");

} // namespace

// start() is called from this body because a base constructor could not do the same work: while it
// runs, virtual calls do not reach this class, and m_devices and m_service do not exist yet.
NetworkSwitchPage::NetworkSwitchPage(Device device, QList<Device> devices, bool canEdit, QWidget *parent)
    : DeviceConfigurationPage(std::move(device), canEdit, QStringLiteral("Network"),
                              {QStringLiteral("NetworkSwitchPage"), QStringLiteral("switchTitle"),
                               QStringLiteral("portsProgress"), QStringLiteral("portsRetry")},
                              parent)
    , m_devices(std::move(devices))
    , m_service(std::make_shared<NetworkConfigurationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    start();
}

void NetworkSwitchPage::finishBody(QWidget *page, QVBoxLayout *outer)
{
    if (canEdit()) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 24, 16);
        row->addStretch();
        auto *add = floatingButton(QStringLiteral("addPort"), SectionIcon::Add, QStringLiteral("Porta"), page);
        connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
        row->addWidget(add);
        outer->addLayout(row);
    }
    rebuild();
}

// Gives none both for a port without a link and for a link to a device that is not in m_devices;
// portSubtitle() then falls back to the free destination.
std::optional<Device> NetworkSwitchPage::linked(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    for (const Device &candidate : m_devices)
        if (candidate.id() == *id)
            return candidate;
    return std::nullopt;
}

// An unnamed port is called by its number: port 7 becomes "Porta 7".
QString NetworkSwitchPage::portTitle(const NetworkPort &port)
{
    return port.name() ? *port.name() : QStringLiteral("Porta ") + QString::number(port.portNumber());
}

// A PoE port of type "rj45" in mode "access" with VLAN 10, linked to a device named NVR, gives
// "RJ45 · PoE · VLAN 10 · ACCESS · NVR". The linked device's name wins over the free destination,
// which is shown only when no device was found.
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
    auto reading = service->getPorts(device().id());
    QList<NetworkPort> ports = co_await std::move(reading);
    // Nothing on the page changes until this step is run. It uses the page through `this`, so it
    // may run only while the page exists; `mutable` lets it move the captured list out instead of
    // copying it.
    co_return [this, ports = std::move(ports)]() mutable {
        m_ports = std::move(ports);
        rebuild();
    };
}

QCoro::Task<> NetworkSwitchPage::edit(std::optional<NetworkPort> port)
{
    if (!canEdit())
        co_return;
    // Taken before the wait, because the page may be destroyed while the dialog is open; testing
    // it afterwards keeps load() from running on a page that is gone.
    const auto self = m_scope.self(this);
    auto editing = NetworkPortDialog::open(device(), m_devices, std::move(port), this);
    const bool saved = co_await std::move(editing);
    if (saved && self)
        co_await load();
}

QCoro::Task<> NetworkSwitchPage::remove(NetworkPort port)
{
    QString text = translateUiLiteral(QStringLiteral("Porta ")) + QString::number(port.portNumber());
    if (port.name())
        text += kSwitchSeparator + *port.name();
    // The request captures just the service and the port's id, so it does not depend on the page
    // or on the list being replaced.
    auto removing = removeThenReload(QStringLiteral("deletePortDialog"), QStringLiteral("Eliminare porta?"), text,
                                     [service = m_service, id = port.id()] { return service->deletePort(id); });
    co_await std::move(removing);
}

QWidget *NetworkSwitchPage::portCard(const NetworkPort &port, QWidget *parent)
{
    auto *card = new TapCard(parent);
    QHBoxLayout *row = fillNumberedCard(card, port.portNumber(), portTitle(port),
                                        portSubtitle(port, linked(port.connectedDeviceId())),
                                        {QStringLiteral("portCard"), QStringLiteral("portBadge"),
                                         QStringLiteral("portTitle"), QStringLiteral("portSubtitle")});
    if (canEdit()) {
        const auto self = m_scope.self(this);
        card->setCursor(Qt::PointingHandCursor);
        // The handlers hold their own copy of the port, since a reload replaces m_ports, and check
        // that the page still exists before using it.
        card->onActivate = [self, port] {
            if (self)
                self->edit(port);
        };
        auto *button = new QToolButton(card);
        button->setObjectName(QStringLiteral("portActions"));
        button->setIcon(sectionIcon(SectionIcon::MoreVert, palette().color(QPalette::ButtonText)));
        button->setToolTip(translateUiLiteral(QStringLiteral("Azioni")));
        button->setAutoRaise(true);
        // The button has no action of its own, so a press opens the menu at once.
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

// Makes every card anew from m_ports, so the cards carry no state that has to be kept in step with
// the list.
void NetworkSwitchPage::rebuild()
{
    QList<QWidget *> cards;
    for (const NetworkPort &port : std::as_const(m_ports))
        cards.append(portCard(port, this));
    setContent(cardList(QStringLiteral("portList"), QStringLiteral("portsEmpty"),
                        QStringLiteral("Nessuna porta configurata"), cards, this));
}
