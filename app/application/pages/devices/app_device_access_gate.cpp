/*
 * Puts the application's pages behind a device check and swaps them with a status card in a
 * stacked layout. The timer, the verify button, a resume and a session change all lead to check(),
 * whose coroutine resolves the company, registers the device or reads its status, and turns the
 * result or the failure into one Answer. That answer updates the approval, hidden and state
 * members, and redraw() derives the visible page, texts and buttons from them. Only one check runs
 * at a time. A session change or a resume first drops the running check, so its late answer is
 * discarded.
 */
#include "pages/devices/app_device_access_gate.h"

#include "backend_client/backend_exception.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/devices/app_device_identity.h"
#include "services/log.h"
#include "screen/confirm_dialog.h"
#include "screen/in_window_dialog.h"
#include "screen/navigator.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace {


const QLatin1String kLoading("loading");
const QLatin1String kApproved("approved");
const QLatin1String kStatusPending("pending");
const QLatin1String kStatusUnavailable("unavailable");
const QLatin1String kSessionExpired("session_expired");
const QLatin1String kIdentityInvalid("identity_invalid");

// An hourglass while the request waits, a screen with a phone otherwise.
QPixmap statusPixmap(bool hourglass, const QColor &color, qreal ratio)
{
    constexpr int kSize = 48;
    // The bitmap grows with the screen's ratio while the drawing keeps its 48 by 48 coordinates:
    // at ratio 2 it holds 96 by 96 pixels.
    QPixmap pixmap(QSize(kSize, kSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (hourglass) {
        painter.drawLine(QPointF(12, 6), QPointF(36, 6));
        painter.drawLine(QPointF(12, 42), QPointF(36, 42));
        QPainterPath glass;
        glass.moveTo(14, 6);
        glass.cubicTo(14, 18, 24, 20, 24, 24);
        glass.cubicTo(24, 28, 14, 30, 14, 42);
        glass.moveTo(34, 6);
        glass.cubicTo(34, 18, 24, 20, 24, 24);
        glass.cubicTo(24, 28, 34, 30, 34, 42);
        painter.drawPath(glass);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(QPolygonF({QPointF(18, 40), QPointF(30, 40), QPointF(24, 33)}));
    } else {
        painter.drawRoundedRect(QRectF(4, 9, 30, 21), 2, 2);
        painter.drawLine(QPointF(12, 37), QPointF(26, 37));
        painter.drawLine(QPointF(19, 30), QPointF(19, 37));
        painter.setBrush(painter.background());
        painter.drawRoundedRect(QRectF(30, 18, 14, 24), 2, 2);
        painter.drawPoint(QPointF(37, 38));
    }
    return pixmap;
}

} // namespace

AppDeviceAccessGate::AppDeviceAccessGate(QString userId, std::function<void()> onApproved, QWidget *child,
                                         QWidget *parent, SessionContext *context)
    : QWidget(parent)
    , m_userId(std::move(userId))
    , m_onApproved(std::move(onApproved))
    , m_child(child)
    , m_context(context ? context : SessionContext::current())
    , m_stack(new QStackedLayout(this))
    , m_childPage(new QWidget)
    , m_cardPage(new QWidget)
{
    setObjectName(QStringLiteral("AppDeviceAccessGate"));
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto *childLayout = new QVBoxLayout(m_childPage);
    childLayout->setContentsMargins(0, 0, 0, 0);
    if (child)
        childLayout->addWidget(child);
    m_stack->addWidget(m_childPage);

    m_cardPage->setObjectName(QStringLiteral("deviceAccessCard"));
    auto *outer = new QVBoxLayout(m_cardPage);
    auto *card = new QWidget;
    card->setMaximumWidth(460);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(card);
    column->setSpacing(12);
    m_icon = new QLabel;
    m_icon->setObjectName(QStringLiteral("deviceAccessIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_message = new Text({}, TextStyle{}, Qt::AlignCenter);
    m_message->setObjectName(QStringLiteral("deviceAccessMessage"));
    m_message->setWordWrap(true);
    m_progress = new QProgressBar;
    // An empty range makes Qt show a moving busy bar instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_verifyButton = new QPushButton(translateUiLiteral(QStringLiteral("Verifica stato")));
    m_verifyButton->setObjectName(QStringLiteral("verifyButton"));
    m_verifyButton->setFlat(true);
    // The only way past a stored credential that fails its checks: without it this account
    // stays locked out of the company on this device for good. The new identity still waits
    // for an administrator's approval, and a valid credential is never replaced.
    m_identityButton = new QPushButton(translateUiLiteral(QStringLiteral("Crea nuova identità")));
    m_identityButton->setObjectName(QStringLiteral("identityButton"));
    m_identityButton->setFlat(true);
    m_exitButton = new QPushButton;
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_exitButton->setFlat(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_verifyButton);
    buttons->addWidget(m_identityButton);
    buttons->addWidget(m_exitButton);
    buttons->addStretch();
    column->addWidget(m_icon);
    column->addWidget(m_message);
    column->addWidget(m_progress);
    column->addLayout(buttons);
    // Stretches rather than alignment, so the wrapped message gets the height it needs.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card, 100);
    row->addStretch(1);
    outer->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    m_stack->addWidget(m_cardPage);

    connect(m_verifyButton, &QPushButton::clicked, this, &AppDeviceAccessGate::check);
    connect(m_exitButton, &QPushButton::clicked, this, [this] { signOut(); });
    connect(m_identityButton, &QPushButton::clicked, this, [this] { replaceIdentity(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            onResumed();
    });

    // Has to be set before the first check, which returns at once without a session. It is also
    // the sign-in that showsChild and onSessionChanged compare against.
    m_session = m_service->session();
    if (m_context) {
        connect(m_context, &SessionContext::stateChanged, this, &AppDeviceAccessGate::onSessionChanged);
        connect(m_context, &SessionContext::changed, this, &AppDeviceAccessGate::onSessionChanged);
    }
    // A tick that falls during a running check does nothing, since runCheck tests m_checkRunning.
    m_timer = Platform::clock().createTimer([this] { check(); });
    redraw();
    check();
    m_timer->start(std::chrono::milliseconds(kCheckIntervalMs), Timer::Mode::Repeating);
}

AppDeviceAccessGate::~AppDeviceAccessGate()
{
    // Dropping the check makes its ticket stale, so an answer that arrives during destruction
    // changes nothing. The timer goes next, so that no tick calls check() on a gate being taken
    // down.
    m_check.drop();
    m_timer.reset();
}

bool AppDeviceAccessGate::showsChild() const
{
    // Compares with the service's live session and not only with the flags, so an approval given
    // to one sign-in does not show the pages under another, even before onSessionChanged has run.
    return m_approved && !m_hidden && m_session && m_session->matches(m_service->session());
}

// A state without a text of its own, such as one the backend adds, gets the "not available, try
// again" message at the end.
QString AppDeviceAccessGate::messageFor(const QString &state)
{
    if (state == QLatin1String("pending"))
        return QStringLiteral("Richiesta inviata all’amministrazione. Questo dispositivo è in attesa di "
                              "autorizzazione per il tuo account.");
    if (state == QLatin1String("denied"))
        return QStringLiteral("L’amministrazione ha negato l’accesso da questo dispositivo per il tuo account.");
    if (state == QLatin1String("revoked"))
        return QStringLiteral("L’autorizzazione di questo dispositivo per il tuo account è stata revocata.");
    if (state == QLatin1String("loading"))
        return QStringLiteral("Verifica del dispositivo…");
    if (state == kSessionExpired)
        return QStringLiteral("La sessione non è più valida. Accedi di nuovo per continuare.");
    if (state == kIdentityInvalid)
        return QStringLiteral("L’identità salvata di questo dispositivo non è leggibile. Puoi crearne una nuova: "
                              "il dispositivo dovrà essere autorizzato di nuovo.");
    return QStringLiteral("Verifica dell’autorizzazione non disponibile. Riprova.");
}

void AppDeviceAccessGate::check()
{
    runCheck();
}

// Works in three steps: ask, sort the outcome into an Answer, then apply it if the ticket is still
// the latest. The service and the session are held in locals, because the gate or its session may
// change at each co_await.
QCoro::Task<> AppDeviceAccessGate::runCheck()
{
    const std::shared_ptr<AppDeviceAccessService> service = m_service;
    const std::optional<AppDeviceSession> current = service->session();
    if (m_checkRunning || !m_session || !current)
        co_return;
    const auto self = m_scope.self(this);
    const QPointer<SessionContext> context = m_context;
    m_checkRunning = true;
    const LatestRequest::Ticket ticket = m_check.start(this);
    const AppDeviceSession session = *current;
    redraw();

    // Starts as a refusal, so a path that fails before filling the answer can't let anyone
    // through.
    Answer answer{false, kStatusUnavailable, false};
    std::optional<QString> identityCompany;
    std::optional<QString> checkedCompany;
    try {
        if (!context)
            throw StateException(QStringLiteral("Sessione non disponibile."));
        // The company is the one the session context resolved for this sign-in; a failed
        // resolution is read again at the user's retry.
        auto resolving = context->hasFailed() && !context->isLoading() ? context->reload() : context->ready();
        co_await std::move(resolving);
        if (!self || !context)
            co_return;
        AppDeviceRecord result;
        const SessionContext::State sessionState = context->state();
        // The context may still describe the previous account while the service already holds the
        // new one. Throwing here keeps that account's company or role from being applied to this
        // session.
        if (context->userId() != session.userId()) {
            throw StateException(QStringLiteral("Account cambiato."));
        } else if (sessionState == SessionContext::State::Operator || sessionState == SessionContext::State::Contact) {
            // Nobody approves a device for an operator or a customer's contact.
            result.allowed = true;
            result.state = QString(kApproved);
        } else if (context->company()) {
            const QString company = context->company()->id();
            checkedCompany = company;
            // The device is registered once per company and session, then only its status is read.
            // The first check for a company registers it and sets m_companyId, and the tick 10
            // seconds later takes the other branch. A failed registration leaves m_companyId as it
            // was, so the next check registers again.
            if (m_companyId != company) {
                try {
                    auto registering = service->registerDevice(session, company);
                    result = co_await std::move(registering);
                } catch (const DeviceIdentityException &) {
                    // Noted before the exception moves on to the outer handler, since the button
                    // for a new identity needs to know the company it is for.
                    identityCompany = company;
                    throw;
                }
                // A check overtaken during the registration must not write its company over the
                // value onSessionChanged has just reset.
                if (ticket.isLatest())
                    m_companyId = company;
            } else {
                auto reading = service->status(session, company);
                result = co_await std::move(reading);
            }
        } else {
            throw StateException(QStringLiteral("Sessione non disponibile."));
        }
        answer.allowed = result.allowed;
        answer.state = result.state.value_or(QString(kStatusUnavailable));
    } catch (const BackendException &error) {
        // 42501 is PostgreSQL's general "insufficient privilege", so it counts as an ended session
        // only together with this exact message. Any other backend error is transient and leaves
        // an approved device approved, while an expired session takes the approval away.
        if ((error.code() == QLatin1String("42501") && error.message() == QLatin1String("Sessione non valida"))
            || error.code() == QLatin1String("PGRST301"))
            answer.state = kSessionExpired;
        else
            answer.transient = true;
        if (answer.transient)
            qCWarning(lcDevices).noquote() << "device access check failed:" << logText(error);
    } catch (const DeviceIdentityException &) {
        // Not transient: allowed is still false, so an approved device loses its approval here
        // too.
        answer.state = kIdentityInvalid;
    } catch (const std::exception &error) {
        answer.transient = true;
        qCWarning(lcDevices).noquote() << "device access check failed:" << logText(error);
    }

    // The ticket is tested before any member is touched, because the destructor drops m_check just
    // as a session change does.
    if (!ticket.isLatest() || !session.matches(service->session()))
        co_return; // overtaken: whatever made it stale has cleared the running mark
    m_checkRunning = false;
    // Overwritten by each completed check, so the offer of a new identity disappears once a check
    // ends without that failure.
    m_identityCompanyId = identityCompany;
    if (answer.transient && m_approved) {
        // A network hiccup says nothing about the device: an approved one keeps its pages.
        m_hidden = false;
        m_state = kApproved;
        redraw();
        co_return;
    }
    // Both passages are worked out before m_approved is overwritten. A repeated "approved" answer
    // sets neither, so onApproved doesn't run again every 10 seconds.
    const bool becameApproved = !m_approved && answer.allowed;
    const bool lostApproval = m_approved && !answer.allowed;
    m_approved = answer.allowed;
    m_hidden = false;
    m_state = answer.state;
    if (lostApproval)
        dropChild();
    redraw();
    // The session becomes a Member (and its background services start) on this answer only.
    if (context && checkedCompany && !answer.transient)
        context->setDeviceApproved(*checkedCompany, answer.allowed);
    // Runs last, when the members, the card and the session context already reflect the approval.
    if (becameApproved && m_onApproved)
        m_onApproved();
}

// Starts over when the sign-in or the company has changed. With company A registered, a change to
// B or to no company counts as moved. With nothing registered and no approval yet, the arrival of
// the first company doesn't, because the check already waiting for the context will pick it up.
void AppDeviceAccessGate::onSessionChanged()
{
    const std::optional<AppDeviceSession> current = m_service->session();
    const bool sameSignIn = m_session && m_session->matches(current);
    const std::optional<QString> company =
        m_context && m_context->company() ? std::optional<QString>(m_context->company()->id()) : std::nullopt;
    // Another company than the one registered, or one for a session let through without a device.
    const bool companyMoved = company != m_companyId && (m_companyId || (m_approved && company));
    // A refreshed token of the same sign-in, or the same company read again, changes nothing.
    if (sameSignIn && !companyMoved)
        return;
    // Dropped before the members are reset, so the old check can't write its answer into the new
    // session's state. The running mark is cleared below by hand, because a dropped check leaves
    // it set.
    m_check.drop();
    m_session = current;
    // Without a registered company the next check registers the device again instead of reading a
    // status.
    m_companyId.reset();
    m_identityCompanyId.reset();
    m_checkRunning = false;
    const bool wasApproved = m_approved;
    m_approved = false;
    m_hidden = false;
    m_state = QStringLiteral("loading");
    if (wasApproved)
        dropChild();
    redraw();
    check();
}

void AppDeviceAccessGate::onResumed()
{
    m_check.drop();
    m_checkRunning = false;
    // The approval itself is kept and only the pages are covered. An approved answer or a
    // transient failure uncovers them where the user left them, and a refusal goes through
    // dropChild.
    m_hidden = m_approved;
    m_state = QStringLiteral("loading");
    redraw();
    check();
}

void AppDeviceAccessGate::dropChild()
{
    // The application below starts again from its first screen at the next approval.
    if (m_child) {
        if (auto *navigator = qobject_cast<Navigator *>(m_child.data()))
            navigator->popToFirst();
        // findChildren returns descendants only, so the child itself is tested separately above.
        for (Navigator *navigator : m_child->findChildren<Navigator *>())
            navigator->popToFirst();
    }
}

// Derives every visible part from the members, so it has to be called after each change to them.
// It changes none of the state itself.
void AppDeviceAccessGate::redraw()
{
    const bool childShown = showsChild();
    m_stack->setCurrentWidget(childShown ? m_childPage : m_cardPage);
    m_childPage->setVisible(childShown);
    if (m_child) {
        // Kept alive but out of reach: no painting, no focus, no input.
        m_child->setEnabled(m_approved && !m_hidden);
    }
    const bool expired = m_state == kSessionExpired;
    // Needs the company as well as the state, because replaceIdentity returns at once without it.
    const bool identity = m_state == kIdentityInvalid && m_identityCompanyId;
    const QColor color = palette().color(QPalette::WindowText);
    m_icon->setPixmap(statusPixmap(m_state == kStatusPending, color, devicePixelRatioF()));
    m_message->setText(messageFor(m_state));
    m_progress->setVisible(m_checkRunning);
    m_verifyButton->setVisible(!expired);
    m_verifyButton->setEnabled(!m_checkRunning);
    m_identityButton->setVisible(identity);
    m_identityButton->setEnabled(!m_checkRunning);
    m_exitButton->setText(translateUiLiteral(expired ? QStringLiteral("Accedi di nuovo") : QStringLiteral("Esci")));
}

// Uses no member after the wait: the gate may be gone by then, and the local shared pointer keeps
// the service alive until the call ends.
QCoro::Task<> AppDeviceAccessGate::signOut()
{
    const std::shared_ptr<AppDeviceAccessService> service = m_service;
    try {
        auto signingOut = service->signOut();
        co_await std::move(signingOut);
    } catch (const std::exception &error) {
        // The local session is gone before the server is asked; the root chain shows the sign-in page.
        qCWarning(lcSession).noquote() << "sign-out not told to the server:" << logText(error);
    }
}

// Asks first, then replaces the credential and checks again. Both a success and a failure end in
// check(), so the card shows the state that check finds.
QCoro::Task<> AppDeviceAccessGate::replaceIdentity()
{
    const auto self = m_scope.self(this);
    if (!m_identityCompanyId || !m_session)
        co_return;
    // Copied before the dialog opens, because a session change behind it resets
    // m_identityCompanyId and replaces m_session.
    const QString companyId = *m_identityCompanyId;
    const AppDeviceSession session = *m_session;
    const std::shared_ptr<AppDeviceAccessService> service = m_service;

    ConfirmQuestion question;
    question.objectName = QStringLiteral("replaceIdentityDialog");
    question.title = QStringLiteral("Nuova identità del dispositivo");
    question.text = QStringLiteral("L’identità salvata di questo dispositivo sarà sostituita da una nuova. "
                                   "Il dispositivo invierà una nuova richiesta di autorizzazione "
                                   "all’amministrazione.");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Crea nuova identità");
    const bool confirmed = co_await askToConfirm(this, std::move(question));
    // self comes first, since nothing of the gate may be used once it is gone. The session is
    // compared again so that a confirmation given under one sign-in is not carried out under
    // another.
    if (!self || !confirmed || !session.matches(service->session()))
        co_return;
    try {
        auto replacing = service->replaceInvalidCredential(session, companyId);
        co_await std::move(replacing);
    } catch (const std::exception &error) {
        // The next check shows what is wrong.
        qCWarning(lcDevices).noquote() << "device credential not replaced:" << logText(error);
    }
    if (!self)
        co_return;
    m_identityCompanyId.reset();
    check();
}
