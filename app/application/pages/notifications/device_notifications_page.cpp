#include "pages/notifications/device_notifications_page.h"

#include "models/notifications/push_category.h"
#include "services/notifications/communications_push_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_frame.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <exception>

namespace {

// A switch with its label beside it; the label is the page's own Italian text.
SwitchToggle *addSwitchRow(QVBoxLayout *layout, const QString &label, const QString &name)
{
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    auto *text = Text::plain(label);
    text->setWordWrap(true);
    rowLayout->addWidget(text, 1);
    auto *toggle = new SwitchToggle;
    toggle->setObjectName(name);
    toggle->setAccessibleName(label);
    rowLayout->addWidget(toggle);
    layout->addWidget(row);
    return toggle;
}

} // namespace

DeviceNotificationsPage::DeviceNotificationsPage(Company company, QWidget *parent)
    : QWidget(parent), m_company(std::move(company))
{
    setObjectName(QStringLiteral("DeviceNotificationsPage"));
    m_toolbar = new UnifiedSectionActions;
    auto *heading = Text::plain(QStringLiteral("Notifiche del dispositivo"), textStyleOf(20, QFont::DemiBold));
    QVBoxLayout *layout = sectionFrameLayout(this, heading, m_toolbar);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("deviceNotificationsContent"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 20, 20, 20);
    bodyLayout->setSpacing(12);
    auto *intro = Text::plain(QStringLiteral("Su questo PC ricevi notifiche solo mentre Morvane è aperta."));
    intro->setWordWrap(true);
    bodyLayout->addWidget(intro);
    m_deviceSwitch = addSwitchRow(bodyLayout, QStringLiteral("Ricevi notifiche su questo dispositivo"),
                                  QStringLiteral("deviceSwitch"));
    connect(m_deviceSwitch, &QCheckBox::clicked, this, [this](bool on) { toggle(on); });

    m_categoryBox = new QWidget;
    auto *categories = new QVBoxLayout(m_categoryBox);
    categories->setContentsMargins(0, 0, 0, 0);
    categories->setSpacing(0);
    for (const PushCategory &pushCategory : PushCategory::all()) {
        const QString category = pushCategory.key();
        SwitchToggle *toggle = addSwitchRow(categories, pushCategory.label(), QStringLiteral("category_") + category);
        connect(toggle, &QCheckBox::clicked, this, [this, category](bool on) { changeCategory(category, on); });
        m_categorySwitches.insert(category, toggle);
    }
    bodyLayout->addWidget(m_categoryBox);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("busyIndicator"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    bodyLayout->addWidget(m_progress);

    m_errorText = Text::plain(QString());
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setWordWrap(true);
    bodyLayout->addWidget(m_errorText);

    auto *footer = Text::plain(QStringLiteral("Le notifiche rispettano ruoli e assegnazioni. I contenuti della chat "
                                              "cifrata non compaiono nelle anteprime."));
    footer->setWordWrap(true);
    bodyLayout->addWidget(footer);
    bodyLayout->addStretch();
    addScrollingBody(layout, body);

    // The device switch follows the service: a registration turned off elsewhere shows here.
    connect(&CommunicationsPushService::instance(), &CommunicationsPushService::changed, this, [this] { redraw(); });
    redraw();
    load();
}

DeviceNotificationsPage::~DeviceNotificationsPage() = default;

void DeviceNotificationsPage::redraw()
{
    SectionCallback refresh;
    if (!m_loading)
        refresh = [this]() -> QCoro::Task<> { co_await load(); };
    m_toolbar->setActions({SectionAction::iconButton(SectionIcon::Refresh, QStringLiteral("Aggiorna"), refresh)});

    const CommunicationsPushService &push = CommunicationsPushService::instance();
    m_deviceSwitch->setChecked(push.enabledFor(m_company.id()));
    m_deviceSwitch->setEnabled(!m_loading);
    m_categoryBox->setVisible(m_choices.has_value());
    for (auto it = m_categorySwitches.cbegin(); it != m_categorySwitches.cend(); ++it) {
        // A category the relay gave no value for is on.
        it.value()->setChecked(!m_choices || m_choices->value(it.key(), true));
        it.value()->setEnabled(!m_loading);
    }
    m_progress->setVisible(m_loading);
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setPlainText(m_error.value_or(QString()));
    TextStyle style = m_errorText->textStyle();
    style.color = errorTextColor(MorvaneTheme::modeAt(this));
    m_errorText->setTextStyle(style);
}

QCoro::Task<> DeviceNotificationsPage::whileLoading(std::function<QCoro::Task<>()> work, QString failureText,
                                                    bool refusalShown)
{
    const auto self = m_scope.self(this);
    m_loading = true;
    redraw();
    try {
        auto working = work();
        co_await std::move(working);
    } catch (const StateException &error) {
        if (self)
            m_error = refusalShown ? error.message() : failureText;
    } catch (const std::exception &) {
        if (self)
            m_error = failureText;
    }
    if (!self)
        co_return;
    m_loading = false;
    redraw();
}

QCoro::Task<> DeviceNotificationsPage::load()
{
    const auto self = m_scope.self(this);
    auto loading = whileLoading(
        [self, companyId = m_company.id()]() -> QCoro::Task<> {
            CommunicationsPushService &push = CommunicationsPushService::instance();
            auto starting = push.initialize();
            co_await std::move(starting);
            std::optional<QHash<QString, bool>> read;
            if (self && push.enabledFor(companyId)) {
                auto reading = push.devicePreferences(companyId);
                read = co_await std::move(reading);
            }
            if (self) {
                self->m_choices = std::move(read);
                self->m_error.reset();
            }
        },
        QStringLiteral("Impossibile leggere le impostazioni. Riprova."), false);
    co_await std::move(loading);
}

QCoro::Task<> DeviceNotificationsPage::toggle(bool on)
{
    const auto self = m_scope.self(this);
    auto toggling = whileLoading(
        [self, on, companyId = m_company.id()]() -> QCoro::Task<> {
            CommunicationsPushService &push = CommunicationsPushService::instance();
            if (on) {
                auto enabling = push.enable(companyId);
                co_await std::move(enabling);
            } else {
                auto disabling = push.disable();
                co_await std::move(disabling);
            }
            if (self) {
                auto loading = self->load();
                co_await std::move(loading);
            }
        },
        QStringLiteral("Impossibile aggiornare le notifiche. Riprova."), true);
    co_await std::move(toggling);
}

QCoro::Task<> DeviceNotificationsPage::changeCategory(QString category, bool on)
{
    const auto self = m_scope.self(this);
    auto changing = whileLoading(
        [self, category, on, companyId = m_company.id()]() -> QCoro::Task<> {
            CommunicationsPushService &push = CommunicationsPushService::instance();
            auto saving = push.devicePreferences(companyId, QHash<QString, bool>{{category, on}});
            QHash<QString, bool> result = co_await std::move(saving);
            if (self) {
                self->m_choices = std::move(result);
                self->m_error.reset();
            }
        },
        QStringLiteral("Preferenza non salvata. Riprova."), false);
    co_await std::move(changing);
}
