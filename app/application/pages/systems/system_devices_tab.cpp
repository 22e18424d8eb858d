/*
 * Draws a system's devices as one of four views: a spinner, a failure with a retry button, an
 * empty notice, or a scrolling list of cards. The tab reads nothing itself: its owner passes the
 * current state to showDevices, which throws away the old view and builds a new one. Clicks go the
 * other way, as signals that carry a copy of the device where one is concerned, and the owner is
 * expected to act and call showDevices again. The edit right given to the constructor decides
 * whether the add buttons and the card menus are built.
 */
#include "pages/systems/system_devices_tab.h"

#include "l10n/translate_ui_literal.h"
#include "pages/systems/device_classification.h"
#include "pages/systems/system_detail_parts.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/tap_card.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

SystemDevicesTab::SystemDevicesTab(bool mayEdit, QWidget *parent)
    : QWidget(parent)
    , m_mayEdit(mayEdit)
{
    setObjectName(QStringLiteral("devicesTab"));
    // showDevices reaches this layout through layout(), so it has to exist before the first call;
    // until then the tab is blank.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void SystemDevicesTab::showDevices(const QList<Device> &devices, bool loading, const std::optional<QString> &error)
{
    if (m_content) {
        // Out of the tab at once, deleted later: a button in it may be what asked for this.
        layout()->removeWidget(m_content);
        // Hidden and unparented before the deferred delete, so the old view neither paints over
        // the new one nor turns up in a findChild on the tab, where both may use the same object
        // names.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    QWidget *content = nullptr;
    // The order of the tests is the rule: loading hides an earlier error or list, and an error
    // hides the devices. With five devices and loading true only the spinner shows. An empty list
    // is reported as "no devices" only when nothing is loading and nothing failed.
    if (loading) {
        content = new QWidget(this);
        auto *column = new QVBoxLayout(content);
        auto *spinner = new BusySpinner(32, palette().color(QPalette::Highlight), content);
        spinner->setObjectName(QStringLiteral("devicesProgress"));
        column->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (error) {
        content = buildFailure(*error);
    } else if (devices.isEmpty()) {
        content = buildEmpty();
    } else {
        content = buildList(devices);
    }
    m_content = content;
    layout()->addWidget(content);
}

QWidget *SystemDevicesTab::buildFailure(const QString &error)
{
    const QColor ink = palette().color(QPalette::ButtonText);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("devicesError"));
    auto *column = new QVBoxLayout(content);
    column->addStretch(1);
    column->addWidget(iconLabel(QStringLiteral("error"), ink, 40, content), 0, Qt::AlignHCenter);
    // Created without a parent; addWidget on the content's layout gives it one, and with it an
    // owner.
    auto *heading = new Text(QStringLiteral("Errore caricamento dispositivi:"), TextStyle{}, Qt::AlignCenter);
    column->addWidget(heading);
    auto *message = Text::plain(error, TextStyle{}, Qt::AlignCenter);
    message->setObjectName(QStringLiteral("devicesErrorText"));
    message->setWordWrap(true);
    column->addWidget(message);
    auto *retry =
        new QPushButton(sectionIcon(SectionIcon::Refresh, ink), translateUiLiteral(QStringLiteral("Riprova")), content);
    retry->setObjectName(QStringLiteral("devicesRetry"));
    // Only asks for another read; this view stays until the owner calls showDevices again.
    connect(retry, &QPushButton::clicked, this, &SystemDevicesTab::retryRequested);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

QWidget *SystemDevicesTab::buildEmpty()
{
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("devicesEmpty"));
    auto *column = new QVBoxLayout(content);
    column->addStretch(1);
    column->addWidget(iconLabel(QStringLiteral("memory_chip"), palette().color(QPalette::ButtonText), 64, content), 0,
                      Qt::AlignHCenter);
    auto *title = new Text(QStringLiteral("Nessun dispositivo presente"), textStyleOf(16, QFont::Bold), Qt::AlignCenter);
    title->setObjectName(QStringLiteral("devicesEmptyTitle"));
    column->addWidget(title);
    // Without the edit right the notice stands alone, with no way offered to add a device.
    if (m_mayEdit)
        column->addWidget(addButtons(content, true), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

QWidget *SystemDevicesTab::buildList(const QList<Device> &devices)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("deviceList"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so with the horizontal bar off the cards are laid out
    // to fit instead of running past the edge.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("deviceListBody"));
    // QScrollArea::setWidget turns on the body's background fill, so a transparent style is needed
    // besides the viewport's setting. The selector names the body alone, which keeps the cards
    // from inheriting the transparency.
    list->setStyleSheet(QStringLiteral("QWidget#deviceListBody { background: transparent; }"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    if (m_mayEdit)
        column->addWidget(addButtons(list, false), 0, Qt::AlignHCenter);
    for (const Device &device : devices)
        column->addWidget(deviceCard(device, list));
    // Takes the spare height, so a few cards stay at the top instead of spreading down the tab.
    column->addStretch();
    // The scroll area takes ownership of the body, which had no parent until here.
    scroll->setWidget(list);
    return scroll;
}

QString SystemDevicesTab::deviceSubtitle(const Device &device)
{
    using system_detail_parts::isFilled;
    QStringList parts;
    // The array fixes the order of the line. Type "Sensore", a blank brand, model "X1", no
    // location and zone "3" give "Sensore • X1 • Zona 3"; with nothing filled the result is empty.
    // The trimming in isFilled is only a test, so a kept value is joined with its own spaces.
    for (const std::optional<QString> &part : {device.deviceType(), device.brand(), device.model(), device.location()})
        if (isFilled(part))
            parts.append(*part);
    if (isFilled(device.zoneNumber()))
        parts.append(QStringLiteral("Zona ") + *device.zoneNumber());
    return parts.join(QStringLiteral(" \u2022 "));
}

QWidget *SystemDevicesTab::addButtons(QWidget *parent, bool stacked)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("deviceAddButtons"));
    // The casts give both branches the common type the conditional operator needs. This local name
    // hides QWidget::layout(), so the lines below set up the row and not the tab.
    QBoxLayout *layout =
        stacked ? static_cast<QBoxLayout *>(new QVBoxLayout(row)) : static_cast<QBoxLayout *>(new QHBoxLayout(row));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *identify = system_detail_parts::actionButton(
        QStringLiteral("video_camera"), QStringLiteral("Identifica hardware"), QStringLiteral("identifyHardware"), row);
    auto *manual = system_detail_parts::actionButton(QStringLiteral("add"), QStringLiteral("Inserimento manuale"),
                                                     QStringLiteral("addDevice"), row);
    connect(identify, &QPushButton::clicked, this, &SystemDevicesTab::identifyRequested);
    connect(manual, &QPushButton::clicked, this, &SystemDevicesTab::addRequested);
    // Stacked buttons keep their own width and are centred; side by side, the empty alignment lets
    // them fill their cells.
    layout->addWidget(identify, 0, stacked ? Qt::AlignHCenter : Qt::Alignment());
    layout->addWidget(manual, 0, stacked ? Qt::AlignHCenter : Qt::Alignment());
    return row;
}

QWidget *SystemDevicesTab::deviceCard(const Device &device, QWidget *parent)
{
    auto *card = new TapCard(parent);
    card->setObjectName(QStringLiteral("deviceCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    card->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(14);
    const QString icon = device_classification::deviceTypeIcon(device.deviceType());
    QLabel *picture = roundIconLabel(icon, 20, 22, palette(), card);
    picture->setObjectName(QStringLiteral("deviceIcon"));
    picture->setProperty("morvaneIcon", icon);
    row->addWidget(picture);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = Text::plain(device.name(), textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Ellipsis, 1, card);
    title->setObjectName(QStringLiteral("deviceName"));
    texts->addWidget(title);
    const QString subtitle = deviceSubtitle(device);
    // A device with none of these fields set gets no second label, so its card has no blank line
    // under the name.
    if (!subtitle.isEmpty()) {
        auto *line =
            Text::plain(subtitle, TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2, card);
        line->setObjectName(QStringLiteral("deviceSubtitle"));
        texts->addWidget(line);
    }
    // The texts take the spare width, which keeps the chevron or the menu button at the card's
    // right edge.
    row->addLayout(texts, 1);
    // onActivate is a plain callback that Qt does not disconnect, so it goes through this guard
    // and emits only while the guard still holds. The device is captured by value because the
    // reference passed in need not outlive this call.
    const auto self = m_scope.self(this);
    card->onActivate = [self, device] {
        if (self)
            emit self->detailsRequested(device);
    };
    const QColor ink = palette().color(QPalette::ButtonText);
    // A read-only member gets a chevron and opens the details by activating the card; the menu is
    // built only past this return.
    if (!m_mayEdit) {
        QLabel *chevron = iconLabel(QStringLiteral("chevron_right"), ink, 22, card);
        chevron->setObjectName(QStringLiteral("deviceChevron"));
        row->addWidget(chevron);
        return card;
    }
    auto *button = new QToolButton(card);
    button->setObjectName(QStringLiteral("deviceActions"));
    button->setIcon(sectionIcon(SectionIcon::MoreVert, ink));
    button->setToolTip(translateUiLiteral(QStringLiteral("Azioni dispositivo")));
    button->setAutoRaise(true);
    // A press opens the menu directly, so the button needs no click handler of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the button is made the menu's parent and they go
    // together.
    auto *menu = new QMenu(button);
    const auto entry = [&](const QString &literal, const char *name, void (SystemDevicesTab::*asked)(const Device &)) {
        QAction *action = menu->addAction(translateUiLiteral(literal));
        action->setObjectName(QString::fromLatin1(name));
        // One lambda serves the three entries: `asked` points to the signal to emit, and the
        // device is copied for a click that comes long after this function returned. Naming the
        // tab as context drops the connection when the tab is destroyed.
        connect(action, &QAction::triggered, this, [this, device, asked] { emit(this->*asked)(device); });
    };
    entry(QStringLiteral("Dettagli"), "details", &SystemDevicesTab::detailsRequested);
    entry(QStringLiteral("Modifica"), "edit", &SystemDevicesTab::editRequested);
    menu->addSeparator();
    entry(QStringLiteral("Elimina"), "delete", &SystemDevicesTab::deleteRequested);
    button->setMenu(menu);
    row->addWidget(button);
    return card;
}
