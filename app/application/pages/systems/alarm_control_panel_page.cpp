#include "pages/systems/alarm_control_panel_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_area_dialog.h"
#include "pages/systems/alarm_zone_dialog.h"
#include "pages/systems/alarm_zone_import_page.h"
#include "screen/navigator.h"
#include "services/systems/alarm_zone_import_service.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kPanelSeparator = QStringLiteral(" \u00B7 ");

// One card: badge, title, optional subtitle and, when given, a delete button.
QWidget *recordCard(int number, const QString &title, const QString &subtitle, const std::function<void()> &onDelete,
                    QWidget *parent)
{
    auto *card = new QFrame(parent);
    QHBoxLayout *row = DeviceConfigurationPage::fillNumberedCard(
        card, number, title, subtitle,
        {QStringLiteral("alarmCard"), QStringLiteral("alarmBadge"), QStringLiteral("alarmCardTitle"),
         QStringLiteral("alarmCardSubtitle")});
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

} // namespace

AlarmControlPanelPage::AlarmControlPanelPage(Device device, bool canEdit, QWidget *parent)
    : DeviceConfigurationPage(std::move(device), canEdit, QStringLiteral("Alarm"),
                              {QStringLiteral("AlarmControlPanelPage"), QStringLiteral("alarmPanelTitle"),
                               QStringLiteral("alarmProgress"), QStringLiteral("alarmRetry")},
                              parent)
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    start();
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
    const QString deviceId = device().id();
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
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto opening = AlarmAreaDialog::open(device(), this);
    const bool saved = co_await std::move(opening);
    if (saved && self)
        co_await self->load();
}

QCoro::Task<> AlarmControlPanelPage::addZone()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    auto opening = AlarmZoneDialog::open(device(), m_areas, this);
    const bool saved = co_await std::move(opening);
    if (saved && self)
        co_await self->load();
}

QCoro::Task<> AlarmControlPanelPage::deleteArea(AlarmArea area)
{
    const QString text =
        QString::number(area.areaNumber()) + kPanelSeparator + area.name() + u'\n'
        + translateUiLiteral(QStringLiteral("Le zone non verranno eliminate; verrà rimossa solo l’associazione."));
    auto removing = removeThenReload(QStringLiteral("deleteAreaDialog"), QStringLiteral("Eliminare area?"), text,
                                     [service = m_service, id = area.id()] { return service->deleteArea(id); });
    co_await std::move(removing);
}

QCoro::Task<> AlarmControlPanelPage::deleteZone(AlarmZone zone)
{
    const QString text = QString::number(zone.zoneNumber()) + kPanelSeparator + zone.name();
    auto removing = removeThenReload(QStringLiteral("deleteZoneDialog"), QStringLiteral("Eliminare zona?"), text,
                                     [service = m_service, id = zone.id()] { return service->deleteZone(id); });
    co_await std::move(removing);
}

QCoro::Task<> AlarmControlPanelPage::openZoneImport()
{
    if (!canEdit())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const auto self = m_scope.self(this);
    auto pushing = navigator->push(new AlarmZoneImportPage(device(), m_areas, m_zones));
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
    const auto self = m_scope.self(this);
    QList<QWidget *> cards;
    for (const AlarmArea &area : std::as_const(m_areas)) {
        std::function<void()> onDelete;
        if (canEdit())
            onDelete = [self, area] {
                if (self)
                    self->deleteArea(area);
            };
        cards.append(recordCard(area.areaNumber(), area.name(), area.notes().value_or(QString()), onDelete, tab));
    }
    layout->addWidget(cardList(QStringLiteral("areaList"), QStringLiteral("areaListEmpty"),
                               QStringLiteral("Nessuna area configurata"), cards, tab),
                      1);
    if (canEdit()) {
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
    const auto self = m_scope.self(this);
    QList<QWidget *> cards;
    for (const AlarmZone &zone : std::as_const(m_zones)) {
        std::function<void()> onDelete;
        if (canEdit())
            onDelete = [self, zone] {
                if (self)
                    self->deleteZone(zone);
            };
        cards.append(recordCard(zone.zoneNumber(), zone.name(), zoneSubtitle(zone, m_areas), onDelete, tab));
    }
    layout->addWidget(cardList(QStringLiteral("zoneList"), QStringLiteral("zoneListEmpty"),
                               QStringLiteral("Nessuna zona configurata"), cards, tab),
                      1);
    if (canEdit()) {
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
    setContent(tabs);
}
