#include "main/morvane_root_view.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "main/authenticated_home.h"
#include "main/morvane_app.h"
#include "main/password_recovery_flag.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/log.h"
#include "services/notifications/communications_push_service.h"
#include "services/session/startup_auth_options.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"

#include <QEvent>
#include <QFont>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>

namespace {

QCoro::Task<> initializePushDropping()
{
    try {
        co_await CommunicationsPushService::instance().initialize();
    } catch (const std::exception &error) {
        // Push is an extra: the application works without it.
        qCWarning(lcPush).noquote() << "push service not started:" << logText(error);
    }
}

constexpr int kPushStartDelayMs = 500;

// Starts push once the application has drawn its first page: reading the stored
// registrations loads the secure storage (the keyring) and must not delay that frame.
class PushAfterFirstPaint final : public QObject
{
public:
    explicit PushAfterFirstPaint(QWidget *page) : QObject(page) { page->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A paint into a window not yet on screen (a render made before the window shows) is
        // not the frame a user sees.
        if (event->type() == QEvent::Paint && isOnScreen(watched)) {
            watched->removeEventFilter(this);
            // The host shows the frame a moment after the page has painted; push waits past it
            // (it polls every few seconds anyway).
            QTimer::singleShot(kPushStartDelayMs, watched, [] { initializePushDropping(); });
            deleteLater();
        }
        return false;
    }

private:
    static bool isOnScreen(QObject *watched)
    {
        const auto *widget = qobject_cast<QWidget *>(watched);
        const QWindow *window = widget ? widget->window()->windowHandle() : nullptr;
        return window && window->isExposed();
    }
};

} // namespace

MorvaneRootView::MorvaneRootView(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("MorvaneRootView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    setContent(makeProgressPage());
}

MorvaneRootView::~MorvaneRootView()
{
    // The root view reads the scopes while it goes.
    delete m_app.data();
}

QCoro::Task<> MorvaneRootView::start()
{
    const auto self = m_scope.self(this);
    try {
        PasswordRecoveryFlag::set(false);
        const BackendConfiguration configuration = co_await BackendConfigurationService().load();
        co_await BackendClient::initialize(QUrl(configuration.url()), configuration.publishableKey(),
                                           startupAuthOptions(PasswordRecoveryFlag::isSet()));
        auto locale = std::make_unique<AppLocaleController>(QStringLiteral("en"));
        co_await locale->load();
        auto theme = std::make_unique<AppThemeController>(ThemeMode::Dark);
        co_await theme->load();
        if (!self)
            co_return;
        self->showApp(configuration, std::move(locale), std::move(theme));
    } catch (const std::exception &error) {
        if (self)
            self->showFailure(errorText(error));
    }
}

void MorvaneRootView::showApp(const BackendConfiguration &configuration, std::unique_ptr<AppLocaleController> locale,
                              std::unique_ptr<AppThemeController> theme)
{
    m_themeController = std::move(theme);
    m_localeController = std::move(locale);
    m_themeScope = std::make_unique<AppThemeScope>(m_themeController.get());
    m_localeScope = std::make_unique<AppLocaleScope>(m_localeController.get());
    // Parented at once: a later move would re-polish it and lose the sign-in page's own palette.
    m_app = new MorvaneApp(configuration, *m_localeController, *m_themeController, this);
    setContent(m_app);
    new PushAfterFirstPaint(m_app);
    emit started();
}

void MorvaneRootView::showFailure(const QString &detail)
{
    m_failed = true;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("StartupFailurePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch(1);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::Bold;
    auto *title = new Text(failureTitle, titleStyle, Qt::AlignCenter, Text::Overflow::Clip, 0, page);
    title->setObjectName(QStringLiteral("startupFailureTitle"));
    layout->addWidget(title);
    auto *text = Text::plain(detail, TextStyle{}, Qt::AlignCenter, Text::Overflow::Clip, 0, page); // the failure's own text
    text->setObjectName(QStringLiteral("startupFailureDetail"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto *hint = new Text(QStringLiteral("Chiudi e riapri Morvane. Se il problema continua, contatta l'assistenza."),
                          TextStyle{}, Qt::AlignCenter, Text::Overflow::Clip, 0, page);
    layout->addWidget(hint);
    layout->addStretch(1);
    setContent(page);
    emit failedToStart(detail);
}

void MorvaneRootView::setContent(QWidget *content)
{
    if (m_content != content)
        delete m_content.data();
    m_content = content;
    m_layout->addWidget(content);
    content->show();
}
