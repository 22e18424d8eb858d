/*
 * Shows one messenger widget under a toolbar and decides when that widget is built, thrown away or
 * told something. The body comes from `rebuildBody()`, directly for a ticket and through the
 * feature gate otherwise; a reload or a change of account runs it again. Toolbar presses for
 * search and publishing reach the messenger as growing counters, so a rebuilt messenger can be
 * given the present values without replaying old presses. The toolbar itself is redrawn whole from
 * the page's state whenever that state or the push service changes. Work that waits for an answer
 * checks its handle on the page before it touches a member again.
 */
#include "pages/communications/communications_page.h"

#include "pages/communications/chat_grant.h"

#include "backend_client/backend_client.h"
#include "screen/discard_later.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/communications/communications_service.h"
#include "services/notifications/communications_push_service.h"
#include "services/permissions/member_permission_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QVBoxLayout>

#include <exception>

namespace {

// Without a session or a user the answer is nullopt, and that is a value like another: a page
// built with nobody signed in treats the first sign-in as a change of account.
std::optional<QString> signedInUserId()
{
    const SessionContext *session = SessionContext::current();
    const std::optional<User> user = session ? session->user() : std::nullopt;
    if (!user)
        return std::nullopt;
    return user->id;
}

} // namespace

// The user id is taken once, here, and stays the yardstick for `authChanged()`. The toolbar object
// must exist before `rebuildToolbar()` runs at the end.
CommunicationsPage::CommunicationsPage(Company company, std::optional<QString> ticketId, bool board,
                                       CompanyMessenger::FrameFactory frameFactory, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
    , m_ticketId(std::move(ticketId))
    , m_board(board)
    , m_frameFactory(std::move(frameFactory))
    , m_service(std::make_shared<CommunicationsService>())
    , m_userId(signedInUserId())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("CommunicationsPage"));
    SectionPage::markFrame(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new UnifiedSectionActions;
    auto *heading = Text::plain(m_ticketId ? QStringLiteral("Messaggi del ticket") : QStringLiteral("Chat"),
                                textStyleOf(20, QFont::DemiBold));
    heading->setObjectName(QStringLiteral("communicationsTitle"));
    layout->addWidget(sectionTopBar(heading, m_toolbar, this));

    if (m_ticketId) {
        // The ticket page opens this only once the backend granted access to the thread.
        layout->addWidget(buildAuthorized(this), 1);
    } else {
        // The gate calls the builder with its own parent widget, so until it does there is no body
        // host; `rebuildBody()` returns early in that state.
        m_gate = new MemberFeatureGate(m_board ? QStringLiteral("board.view") : QStringLiteral("chat.view"),
                                       [this](QWidget *gateParent) { return buildAuthorized(gateParent); });
        layout->addWidget(m_gate, 1);
    }

    // Another account, or none, closes this account's chat.
    if (const QPointer<SessionContext> session = SessionContext::current()) {
        // The session is held weakly: if it is gone when the slot runs, the user counts as nobody.
        connect(session, &SessionContext::stateChanged, this, [this, session] {
            authChanged(session ? session->userId() : std::nullopt);
        });
    }
    connect(&CommunicationsPushService::instance(), &CommunicationsPushService::changed, this,
            &CommunicationsPage::rebuildToolbar);
    rebuildToolbar();
    // The right to publish is asked once for the page; its answer redraws the toolbar.
    if (!m_ticketId && !m_board)
        askPublish();
}

// The scope ends before the service is disposed, so that no coroutine of this page resumes on a
// service already shut down. The members are destroyed only after both steps.
CommunicationsPage::~CommunicationsPage()
{
    m_scope.end();
    m_service->dispose();
}

// The theme is read at each call, so a grant asked for after a change of theme carries the new
// mode. The messenger reaches this through the callback made in `rebuildBody()`.
QCoro::Task<QJsonObject> CommunicationsPage::authorize(QStringList participants)
{
    const bool dark = MorvaneTheme::modeAt(this) == ThemeMode::Dark;
    return chatGrant(m_service, dark, m_company.id(), std::move(participants), m_ticketId,
                    m_board ? QStringLiteral("board") : QStringLiteral("chat"));
}

QWidget *CommunicationsPage::buildAuthorized(QWidget *parent)
{
    auto *host = new QWidget(parent);
    host->setObjectName(QStringLiteral("communicationsBody"));
    m_bodyHost = host;
    m_bodyLayout = new QVBoxLayout(host);
    // Keeps the side and bottom insets; the top bar sits above.
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    rebuildBody();
    return host;
}

// Brings the body in line with `m_signedOut`: either the notice to sign in again or a fresh
// messenger. Both old widgets are let go first, so the layout never gains a second live one.
void CommunicationsPage::rebuildBody()
{
    if (!m_bodyHost)
        return;
    // A sign-out or a change of rights rebuilds the body while an event inside it may still run.
    discardLater(m_messenger.data());
    discardLater(m_deadEnd.data());
    m_messenger = nullptr;
    m_deadEnd = nullptr;
    if (m_signedOut) {
        auto *text = Text::plain(QStringLiteral("Accedi nuovamente a Morvane."));
        text->setObjectName(QStringLiteral("signedOutText"));
        text->setAlignment(Qt::AlignCenter);
        m_deadEnd = text;
        m_bodyLayout->addWidget(text, 1);
        text->show();
        return;
    }
    // The callback below holds this handle instead of a bare pointer. A call that arrives after
    // the page has ended throws a StateException rather than running `authorize()` on a dead
    // object.
    const auto self = m_scope.self(this);
    CompanyMessenger::Options options;
    options.board = m_board;
    options.ticker = false;
    options.frameFactory = m_frameFactory;
    // The service outlives the page while an upload it started still runs.
    options.uploader = [service = m_service](std::shared_ptr<QIODevice> device, QString name, QString mime,
                                             QString chatToken) {
        return service->uploadAttachment(std::move(device), std::move(name), std::move(mime), std::move(chatToken));
    };
    m_messenger = new CompanyMessenger(
        [self](QStringList participants) -> QCoro::Task<QJsonObject> {
            if (!self)
                throw StateException(QStringLiteral("Chat chiusa."));
            return self->authorize(std::move(participants));
        },
        options, m_bodyHost);
    // The counters as they are now trigger nothing; only later changes do.
    m_messenger->setSearchRequests(m_searchRequests);
    m_messenger->setPublishRequests(m_publishRequests);
    m_bodyLayout->addWidget(m_messenger, 1);
    m_messenger->show();
}

void CommunicationsPage::reload()
{
    if (m_signedOut)
        return;
    ++m_reloadCount;
    // A new messenger: new bridge and frame, unsent texts gone.
    rebuildBody();
}

// The counter also grows when there is no messenger. With the counter at 2, a press makes it 3 and
// passes 3 on; a messenger built later starts from 3.
void CommunicationsPage::raisePublishRequests()
{
    ++m_publishRequests;
    if (m_messenger)
        m_messenger->setPublishRequests(m_publishRequests);
}

// A latch that is never released. For a page opened by user A, a signal that still names A does
// nothing; a sign-out closes the page; A signing in again is stopped by the first test, so the
// page stays closed.
void CommunicationsPage::authChanged(const std::optional<QString> &userId)
{
    if (m_signedOut || userId == m_userId)
        return;
    m_signedOut = true;
    rebuildBody();
    rebuildToolbar();
}

// Builds the whole action list anew from the current state. An action whose callback is left empty
// is still listed: refresh after a sign-out, the notification switch while the push service is
// busy.
void CommunicationsPage::rebuildToolbar()
{
    const CommunicationsPushService &push = CommunicationsPushService::instance();
    QList<SectionAction> actions;
    SectionCallback refresh;
    if (!m_signedOut)
        refresh = [this] { reload(); };
    actions << SectionAction::iconButton(SectionIcon::Refresh, QStringLiteral("Aggiorna"), refresh);
    const bool publishSlot = !m_ticketId && !m_board && !m_signedOut;
    if (publishSlot && m_publishAllowed) {
        actions << SectionAction::iconButton(
            SectionIcon::Custom, QStringLiteral("Pubblica in bacheca"), [this] { raisePublishRequests(); },
            QIcon(iconPixmap(QStringLiteral("notifications_active"), palette().color(QPalette::ButtonText), 22)));
    }
    if (!m_ticketId && !m_signedOut) {
        const bool enabled = push.enabledFor(m_company.id());
        SectionCallback toggle;
        if (!push.busy())
            toggle = [this]() -> QCoro::Task<> { return toggleNotifications(); };
        actions << SectionAction::iconButton(
            SectionIcon::Custom, enabled ? QStringLiteral("Disattiva notifiche") : QStringLiteral("Attiva notifiche"),
            toggle, QIcon(iconPixmap(QStringLiteral("bell"), palette().color(QPalette::ButtonText), 22)));
    }
    UnifiedSectionActions::Options options;
    // Search stays wired after a sign-out, when there is no messenger; the press then only moves
    // the counter.
    options.onSearch = [this] {
        ++m_searchRequests;
        if (m_messenger)
            m_messenger->setSearchRequests(m_searchRequests);
    };
    m_toolbar->setActions(actions, options);
}

// A failed question counts as a refusal: `allowed` stays false and the toolbar is left as it was.
QCoro::Task<> CommunicationsPage::askPublish()
{
    const auto alive = m_scope.self(this);
    bool allowed = false;
    try {
        MemberPermissionService permissions(BackendClient::instance());
        auto asking = permissions.allows(m_company.id(), QStringLiteral("board.publish"));
        allowed = co_await std::move(asking);
    } catch (...) {
        // No answer: no button.
    }
    // `alive` is tested first because the page may have gone during the wait, and the lines below
    // write to its members.
    if (!alive || !allowed)
        co_return;
    m_publishAllowed = true;
    rebuildToolbar();
}

// The direction is chosen from the state at the press. The company id is copied beforehand, so the
// code after the wait needs no member of the page to word the message.
QCoro::Task<> CommunicationsPage::toggleNotifications()
{
    const auto alive = m_scope.self(this);
    CommunicationsPushService &push = CommunicationsPushService::instance();
    const QString companyId = m_company.id();
    QString message;
    try {
        if (push.enabledFor(companyId)) {
            auto disabling = push.disable();
            co_await std::move(disabling);
        } else {
            auto enabling = push.enable(companyId, true);
            co_await std::move(enabling);
        }
        // The text follows the state found afterwards, not the one that was asked for: if enabling
        // ends without an error but the company is still not enabled, the message says
        // notifications are off.
        message = push.enabledFor(companyId) ? QStringLiteral("Dispositivo registrato per le notifiche.")
                                             : QStringLiteral("Notifiche disattivate.");
    } catch (const StateException &error) {
        message = error.message();
    } catch (...) {
        message = QStringLiteral("Impossibile aggiornare le notifiche. Riprova più tardi.");
    }
    // The result is dropped silently when the page has gone or is no longer the one shown, so it
    // does not appear over another page.
    if (!alive || !SectionPage::isShown(this))
        co_return;
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(message);
}
