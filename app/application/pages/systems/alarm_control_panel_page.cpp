#include "pages/systems/alarm_control_panel_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_area_dialog.h"
#include "pages/systems/alarm_zone_dialog.h"
#include "pages/systems/alarm_zone_import_page.h"
#include "pages/systems/retry_button_failure.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "widgets/controls/number_badge.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kPanelSeparator = QStringLiteral(" \u00B7 ");

QPushButton *floatingButton(const QString &objectName, SectionIcon icon, const QString &literal, QWidget *parent)
{
    auto *button = new QPushButton(sectionIcon(icon, parent->palette().color(QPalette::HighlightedText)),
                                   translateUiLiteral(literal), parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(48);
    button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: palette(highlight);"
                                         " color: palette(highlighted-text); border: none; border-radius: 16px;"
                                         " padding: 0 20px; font-weight: 600; }")
                              .arg(objectName));
    return button;
}

// One card: badge, title, optional subtitle and, when given, a delete button.
QWidget *recordCard(int number, const QString &title, const QString &subtitle, const std::function<void()> &onDelete,
                    QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("alarmCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(14);
    row->addWidget(numberBadge(number, parent->palette(), QStringLiteral("alarmBadge"), card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = Text::plain(title, textStyleOf(15, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                                  Text::Overflow::Ellipsis, 1, card);
    titleText->setObjectName(QStringLiteral("alarmCardTitle"));
    texts->addWidget(titleText);
    if (!subtitle.isEmpty()) {
        auto *line =
            Text::plain(subtitle, TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 2, card);
        line->setObjectName(QStringLiteral("alarmCardSubtitle"));
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    if (onDelete) {
        auto *button = new QToolButton(card);
        button->setObjectName(QStringLiteral("alarmCardDelete"));
        button->setIcon(sectionIcon(SectionIcon::Delete, parent->palette().color(QPalette::ButtonText)));
        button->setToolTip(translateUiLiteral(QStringLiteral("Elimina")));
        button->setAutoRaise(true);
        QObject::connect(button, &QToolButton::clicked, card, onDelete);
        row->addWidget(button);
    }
    return card;
}

// A scrolling column of cards, or the centred `emptyLiteral` without any.
QWidget *cardList(const QString &objectName, const QString &emptyLiteral, const QList<QWidget *> &cards,
                  QWidget *parent)
{
    if (cards.isEmpty()) {
        auto *holder = new QWidget(parent);
        auto *layout = new QVBoxLayout(holder);
        auto *empty = new Text(emptyLiteral, TextStyle{}, Qt::AlignCenter);
        empty->setObjectName(objectName + QStringLiteral("Empty"));
        layout->addWidget(empty, 0, Qt::AlignCenter);
        return holder;
    }
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setObjectName(objectName + QStringLiteral("Body"));
    list->setStyleSheet(QStringLiteral("QWidget#%1Body { background: transparent; }").arg(objectName));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (QWidget *card : cards) {
        card->setParent(list);
        column->addWidget(card);
    }
    column->addStretch();
    scroll->setWidget(list);
    return scroll;
}

LoadingPage::Setup panelPageSetup()
{
    LoadingPage::Setup setup;
    setup.names.progress = QStringLiteral("alarmProgress");
    return setup;
}

} // namespace

AlarmControlPanelPage::AlarmControlPanelPage(Device device, bool canEdit, QWidget *parent)
    : LoadingPage(Company(QString(), QString(), QString()), panelPageSetup(), parent)
    , m_device(std::move(device))
    , m_canEdit(canEdit)
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("AlarmControlPanelPage"));
    start();
}

QWidget *AlarmControlPanelPage::buildBody(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = Text::plain(m_device.name() + QStringLiteral(" \u00B7 Alarm"), textStyleOf(20, QFont::Bold),
                              Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("alarmPanelTitle"));
    outer->addWidget(sectionTopBar(title, new UnifiedSectionActions({SectionAction::homeButton()}), page));
    auto *body = new QWidget(page);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(buildStates(body, page), 1);
    return page;
}

QWidget *AlarmControlPanelPage::buildFailure(QWidget *parent)
{
    m_failure = retry_button_failure::build(QStringLiteral("alarmRetry"), [this] { load(); }, parent);
    return m_failure;
}

void AlarmControlPanelPage::showFailure(const QString &text)
{
    retry_button_failure::show(m_failure, text);
}

QString AlarmControlPanelPage::zoneSubtitle(const AlarmZone &zone, const QList<AlarmArea> &areas)
{
    QStringList parts;
    if (zone.zoneType() && !zone.zoneType()->isEmpty())
        parts.append(*zone.zoneType());
    const QStringList names = AlarmZoneImportService::areaNames(zone, areas);
    if (!names.isEmpty())
        parts.append(translateUiLiteral(QStringLiteral("Aree: ")) + names.join(QStringLiteral(", ")));
    return parts.join(kPanelSeparator);
}

QCoro::Task<LoadingPage::Apply> AlarmControlPanelPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    const QString deviceId = m_device.id();
    auto readingAreas = service->getAreas(deviceId);
    QList<AlarmArea> areas = co_await std::move(readingAreas);
    auto readingZones = service->getZones(deviceId);
    QList<AlarmZone> zones = co_await std::move(readingZones);
    co_return [this, areas = std::move(areas), zones = std::move(zones)]() mutable {
        m_areas = std::move(areas);
        m_zones = std::move(zones);
        rebuild();
    };
}

QCoro::Task<> AlarmControlPanelPage::addArea()
{
    if (!m_canEdit)
        co_return;
    const QPointer<AlarmControlPanelPage> self(this);
    auto opening = AlarmAreaDialog::open(m_device, this);
    const bool saved = co_await std::move(opening);
    if (saved && self)
        co_await self->load();
}

QCoro::Task<> AlarmControlPanelPage::addZone()
{
    if (!m_canEdit)
        co_return;
    const QPointer<AlarmControlPanelPage> self(this);
    auto opening = AlarmZoneDialog::open(m_device, m_areas, this);
    const bool saved = co_await std::move(opening);
    if (saved && self)
        co_await self->load();
}

QCoro::Task<> AlarmControlPanelPage::deleteArea(AlarmArea area)
{
    const QString text =
        QString::number(area.areaNumber()) + kPanelSeparator + area.name() + u'\n'
        + translateUiLiteral(QStringLiteral("Le zone non verranno eliminate; verrà rimossa solo l’associazione."));
    auto removing = removeAndReload(QStringLiteral("Eliminare area?"), text, true, area.id());
    co_await std::move(removing);
}

QCoro::Task<> AlarmControlPanelPage::deleteZone(AlarmZone zone)
{
    const QString text = QString::number(zone.zoneNumber()) + kPanelSeparator + zone.name();
    auto removing = removeAndReload(QStringLiteral("Eliminare zona?"), text, false, zone.id());
    co_await std::move(removing);
}

QCoro::Task<> AlarmControlPanelPage::removeAndReload(QString literalTitle, QString text, bool area, QString id)
{
    // One delete at a time: a second press while the first is asked or runs does nothing.
    if (!m_canEdit || m_removing)
        co_return;
    const QPointer<AlarmControlPanelPage> self(this);
    m_removing = true;
    auto removing = removeOnce(std::move(literalTitle), std::move(text), area, std::move(id));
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

QCoro::Task<> AlarmControlPanelPage::removeOnce(QString literalTitle, QString text, bool area, QString id)
{
    const QPointer<AlarmControlPanelPage> self(this);
    ConfirmQuestion question{area ? QStringLiteral("deleteAreaDialog") : QStringLiteral("deleteZoneDialog"),
                             literalTitle,
                             text,
                             QStringLiteral("Annulla"),
                             QStringLiteral("Elimina"),
                             {},
                             true};
    auto asking = askToConfirm(this, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    try {
        if (area) {
            auto deleting = service->deleteArea(id);
            co_await std::move(deleting);
        } else {
            auto deleting = service->deleteZone(id);
            co_await std::move(deleting);
        }
    } catch (const std::exception &error) {
        // Said to the user: a refused delete must not look like a done one.
        MessageHost *host = self ? MessageHost::of(self) : nullptr;
        if (host)
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore: "), errorText(error)));
        co_return;
    }
    if (self)
        co_await self->load();
}

QCoro::Task<> AlarmControlPanelPage::openZoneImport()
{
    if (!m_canEdit)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const QPointer<AlarmControlPanelPage> self(this);
    auto pushing = navigator->push(new AlarmZoneImportPage(m_device, m_areas, m_zones));
    const QVariant result = co_await std::move(pushing);
    if (self && result.toBool())
        co_await self->load();
}

QWidget *AlarmControlPanelPage::buildAreas()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("areasTab"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<AlarmControlPanelPage> self(this);
    QList<QWidget *> cards;
    for (const AlarmArea &area : std::as_const(m_areas)) {
        std::function<void()> onDelete;
        if (m_canEdit)
            onDelete = [self, area] {
                if (self)
                    self->deleteArea(area);
            };
        cards.append(recordCard(area.areaNumber(), area.name(), area.notes().value_or(QString()), onDelete, tab));
    }
    layout->addWidget(cardList(QStringLiteral("areaList"), QStringLiteral("Nessuna area configurata"), cards, tab), 1);
    if (m_canEdit) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 24, 16);
        row->addStretch();
        auto *add = floatingButton(QStringLiteral("addArea"), SectionIcon::Add, QStringLiteral("Area"), tab);
        connect(add, &QPushButton::clicked, this, [self] {
            if (self)
                self->addArea();
        });
        row->addWidget(add);
        layout->addLayout(row);
    }
    return tab;
}

QWidget *AlarmControlPanelPage::buildZones()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("zonesTab"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<AlarmControlPanelPage> self(this);
    QList<QWidget *> cards;
    for (const AlarmZone &zone : std::as_const(m_zones)) {
        std::function<void()> onDelete;
        if (m_canEdit)
            onDelete = [self, zone] {
                if (self)
                    self->deleteZone(zone);
            };
        cards.append(recordCard(zone.zoneNumber(), zone.name(), zoneSubtitle(zone, m_areas), onDelete, tab));
    }
    layout->addWidget(cardList(QStringLiteral("zoneList"), QStringLiteral("Nessuna zona configurata"), cards, tab), 1);
    if (m_canEdit) {
        auto *stack = new QVBoxLayout;
        stack->setContentsMargins(16, 8, 24, 16);
        stack->setSpacing(12);
        auto *importButton = floatingButton(QStringLiteral("importZones"), SectionIcon::Upload,
                                            QStringLiteral("Importa CSV/TXT"), tab);
        connect(importButton, &QPushButton::clicked, this, [self] {
            if (self)
                self->openZoneImport();
        });
        stack->addWidget(importButton, 0, Qt::AlignRight);
        auto *add = floatingButton(QStringLiteral("addZone"), SectionIcon::Add, QStringLiteral("Zona"), tab);
        connect(add, &QPushButton::clicked, this, [self] {
            if (self)
                self->addZone();
        });
        stack->addWidget(add, 0, Qt::AlignRight);
        layout->addLayout(stack);
    }
    return tab;
}

void AlarmControlPanelPage::rebuild()
{
    if (m_tabs)
        m_currentTab = m_tabs->currentIndex();
    if (m_content) {
        // Out of the page at once, deleted later: a button in it may be what asked for this.
        m_bodyLayout->removeWidget(m_content);
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("alarmTabs"));
    tabs->setDocumentMode(true);
    tabs->tabBar()->setExpanding(false);
    const QColor ink = palette().color(QPalette::ButtonText);
    tabs->addTab(buildAreas(), QIcon(iconPixmap(QStringLiteral("tiles"), ink, 18)),
                 translateUiLiteral(QStringLiteral("Aree")));
    tabs->addTab(buildZones(), QIcon(iconPixmap(QStringLiteral("sensors"), ink, 18)),
                 translateUiLiteral(QStringLiteral("Zone")));
    tabs->setCurrentIndex(m_currentTab);
    m_tabs = tabs;
    m_content = tabs;
    m_bodyLayout->addWidget(tabs, 1);
}
