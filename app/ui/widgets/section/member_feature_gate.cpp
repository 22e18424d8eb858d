/*
 * Guards a page body behind a repeated access check and switches between two stacked frames, one
 * for the access message and one for the body. The timer, a return to the foreground, the retry
 * buttons and init all lead into check, which awaits a status from ask and hands it to apply,
 * where the body is built, kept or discarded. m_checking lets one check run at a time, and m_scope
 * tells a resumed check whether the gate still exists.
 */
#include "widgets/section/member_feature_gate.h"

#include "backend_client/log.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/discard_later.h"
#include "services/session/session_context.h"
#include "services/log.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>

namespace {

QString noticeText()
{
    return QStringLiteral("Impossibile verificare l’accesso alla sezione.");
}

} // namespace

MemberFeatureGate::MemberFeatureGate(QString capability, Builder builder, Check check, QWidget *parent)
    : QWidget(parent)
    , m_capability(std::move(capability))
    , m_builder(std::move(builder))
    , m_check(std::move(check))
{
    init();
}

// Leaves m_check empty, so that ask gets as far as the status check.
MemberFeatureGate::MemberFeatureGate(QString capability, Builder builder, StatusCheck statusCheck, QWidget *parent)
    : QWidget(parent)
    , m_capability(std::move(capability))
    , m_builder(std::move(builder))
    , m_statusCheck(std::move(statusCheck))
{
    init();
}

// Defaulted here, where Timer is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
MemberFeatureGate::~MemberFeatureGate() = default;

QString MemberFeatureGate::messageFor(MemberAccessStatus status)
{
    switch (status) {
    case MemberAccessStatus::allowed:
        return {};
    case MemberAccessStatus::denied:
        return QStringLiteral("Funzione non abilitata per questo account.\nContatta l’amministrazione per i permessi.");
    case MemberAccessStatus::serverUpdateRequired:
        return QStringLiteral("Aggiorna Morvane Server per verificare la disponibilità di questa sezione.");
    case MemberAccessStatus::notImplemented:
        return QStringLiteral("Questa sezione non è ancora disponibile nella versione On-Premise installata.");
    // Leaves the switch for the general message below, which also answers a value outside the
    // enumerators.
    case MemberAccessStatus::unavailable:
        break;
    }
    return QStringLiteral("Impossibile verificare l’accesso alla sezione.\nControlla il collegamento al server e riprova.");
}

// Both constructors call this last, since the check it ends with already uses the members they
// set.
void MemberFeatureGate::init()
{
    setObjectName(QStringLiteral("MemberFeatureGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_accessFrame = new QWidget(this);
    m_accessFrame->setObjectName(QStringLiteral("accessFrame"));
    m_accessLayout = new QVBoxLayout(m_accessFrame);
    m_accessLayout->setContentsMargins(0, 0, 0, 0);
    m_accessLayout->setSpacing(0);
    auto *content = new QWidget(m_accessFrame);
    m_accessLayout->addWidget(content, 1);
    auto *frameLayout = new QVBoxLayout(content);
    frameLayout->setContentsMargins(16, 12, 16, 16);
    TextStyle titleStyle;
    titleStyle.pixelSize = 20;
    titleStyle.weight = QFont::Bold;
    m_title = new Text(QStringLiteral("Accesso alla sezione"), titleStyle, Qt::AlignLeft | Qt::AlignVCenter,
                       Text::Overflow::Ellipsis, 1, content);
    m_title->setObjectName(QStringLiteral("accessTitle"));
    frameLayout->addWidget(m_title);
    frameLayout->addStretch(1);
    auto *progress = new QProgressBar(content);
    progress->setObjectName(QStringLiteral("accessProgress"));
    // Equal bounds turn the bar into a busy indicator, as the length of a check is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    m_progress = progress;
    frameLayout->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_message = new Text(QString(), TextStyle{}, Qt::AlignHCenter | Qt::AlignVCenter, Text::Overflow::Clip, 0,
                         content);
    m_message->setObjectName(QStringLiteral("accessMessage"));
    m_message->setWordWrap(true);
    frameLayout->addWidget(m_message);
    m_retry = new QPushButton(content);
    m_retry->setObjectName(QStringLiteral("accessRetry"));
    m_retry->setText(QStringLiteral("Riprova"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    frameLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    frameLayout->addStretch(1);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(m_retry, &QPushButton::clicked, this, [this] { check(); });
    m_stack->addWidget(m_accessFrame);

    m_bodyFrame = new QWidget(this);
    m_bodyFrame->setObjectName(QStringLiteral("bodyFrame"));
    auto *bodyLayout = new QVBoxLayout(m_bodyFrame);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    m_notice = new QWidget(m_bodyFrame);
    m_notice->setObjectName(QStringLiteral("accessNotice"));
    m_notice->setAutoFillBackground(true);
    QPalette noticePalette = m_notice->palette();
    noticePalette.setColor(QPalette::Window, QColor(0xFF, 0xF3, 0xCD));
    noticePalette.setColor(QPalette::WindowText, QColor(0x5C, 0x44, 0x00));
    noticePalette.setColor(QPalette::ButtonText, QColor(0x5C, 0x44, 0x00));
    m_notice->setPalette(noticePalette);
    auto *noticeLayout = new QHBoxLayout(m_notice);
    noticeLayout->setContentsMargins(12, 4, 8, 4);
    TextStyle noticeStyle;
    noticeStyle.pixelSize = 12;
    auto *noticeLabel = new Text(noticeText(), noticeStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis,
                                 1, m_notice);
    noticeLabel->setObjectName(QStringLiteral("accessNoticeText"));
    noticeLayout->addWidget(noticeLabel, 1);
    auto *noticeRetry = new QPushButton(QStringLiteral("Riprova"), m_notice);
    noticeRetry->setObjectName(QStringLiteral("accessNoticeRetry"));
    noticeRetry->setFlat(true);
    noticeRetry->setCursor(Qt::PointingHandCursor);
    connect(noticeRetry, &QPushButton::clicked, this, [this] { check(); });
    noticeLayout->addWidget(noticeRetry);
    m_notice->hide();
    bodyLayout->addWidget(m_notice);
    m_stack->addWidget(m_bodyFrame);

    // Until the first answer the access frame shows just its title and the busy bar.
    m_message->hide();
    m_retry->hide();
    m_stack->setCurrentWidget(m_accessFrame);

    m_appState = qApp ? QGuiApplication::applicationState() : Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MemberFeatureGate::onApplicationStateChanged);
    m_timer = Platform::clock().createTimer([this] { check(); });
    m_timer->start(kRecheckInterval, Timer::Mode::Repeating);
    check();
}

void MemberFeatureGate::setTitleBar(const QString &title)
{
    // The first title stays; a later call changes nothing.
    if (m_titleBar)
        return;
    auto *heading = new Text(title, textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Ellipsis, 1);
    heading->setObjectName(QStringLiteral("accessBarTitle"));
    m_titleBar = sectionTopBar(heading, m_accessFrame);
    m_accessLayout->insertWidget(0, m_titleBar);
}

bool MemberFeatureGate::isBodyShown() const
{
    // m_body is a guarded pointer, so a body deleted elsewhere counts as not shown.
    return m_body && m_stack->currentWidget() == m_bodyFrame;
}

bool MemberFeatureGate::isNoticeShown() const
{
    // isHidden reads the notice's own flag, whereas isVisible would also be false while the whole
    // page is hidden.
    return isBodyShown() && !m_notice->isHidden();
}

void MemberFeatureGate::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Compares with the state remembered from the last change: inactive to active checks again,
    // active to inactive is just recorded.
    const bool resumed = state == Qt::ApplicationActive && m_appState != Qt::ApplicationActive;
    m_appState = state;
    if (resumed)
        check();
}

// Picks the source of the answer in a fixed order: the gate's own check, then the status check
// with the company's id, else the session context. A missing context or company gives unavailable.
// Exceptions from the checks themselves pass up to the caller, which turns them into unavailable
// too.
QCoro::Task<MemberAccessStatus> MemberFeatureGate::ask()
{
    // Copies: the gate may go while the answer is awaited.
    const Check ownCheck = m_check;
    const StatusCheck statusCheck = m_statusCheck;
    const QString capability = m_capability;
    if (ownCheck)
        co_return co_await ownCheck() ? MemberAccessStatus::allowed : MemberAccessStatus::denied;
    // The company is read afresh each time: the membership may have changed since sign-in.
    const QPointer<SessionContext> context = SessionContext::current();
    if (!context)
        co_return MemberAccessStatus::unavailable;
    if (!statusCheck)
        co_return co_await context->accessStatus(capability);
    std::optional<Company> company;
    try {
        company = co_await context->refreshCompany();
    } catch (const std::exception &error) {
        qCWarning(lcPermissions).noquote() << "current company not read for an access check:" << logText(error);
        co_return MemberAccessStatus::unavailable;
    }
    if (!company)
        co_return MemberAccessStatus::unavailable;
    const QString companyId = company->id();
    co_return co_await statusCheck(companyId, capability);
}

QCoro::Task<> MemberFeatureGate::check()
{
    // A timer tick or a click may come while an answer is pending; that call ends here and is not
    // queued.
    if (m_checking)
        co_return;
    // Taken before the await, because the gate may be destroyed during it; no member may be
    // touched afterwards until this has been tested.
    const auto self = m_scope.self(this);
    m_checking = true;
    MemberAccessStatus result = MemberAccessStatus::unavailable;
    try {
        result = co_await ask();
    } catch (const std::exception &error) {
        qCWarning(lcPermissions).noquote() << "access check failed:" << logText(error);
        // A failed check counts as no answer, not as a refusal, so it cannot remove a shown body.
        result = MemberAccessStatus::unavailable;
    }
    if (!self)
        co_return;
    apply(result);
    // Cleared after apply, so a check started by the builder or by a directly connected slot is
    // dropped as well.
    m_checking = false;
}

// Moves the gate to the state for one answer. For example, allowed builds the body, a following
// unavailable keeps it under the notice, denied then discards it and shows the message, and the
// next allowed builds a new one.
void MemberFeatureGate::apply(MemberAccessStatus result)
{
    // Worked out before m_status is overwritten. The first answer is no regain, as m_status is
    // still empty; allowed, unavailable, allowed is one, even though the body stayed.
    const bool regained =
        result == MemberAccessStatus::allowed && m_status && *m_status != MemberAccessStatus::allowed;
    m_status = result;
    if (result == MemberAccessStatus::allowed) {
        // A body kept through an outage is reused. A builder that returns null leaves m_body null,
        // so the next allowed answer calls it again.
        if (!m_body && m_builder) {
            m_body = m_builder(m_bodyFrame);
            // The cast relies on init having given this frame a QVBoxLayout; stretch 1 hands the
            // body the height the notice leaves.
            if (m_body)
                static_cast<QVBoxLayout *>(m_bodyFrame->layout())->addWidget(m_body, 1);
        }
        m_notice->hide();
        m_stack->setCurrentWidget(m_bodyFrame);
    } else if (result == MemberAccessStatus::unavailable && isBodyShown()) {
        // Without a shown body, unavailable goes to the last branch and gets the full message
        // instead.
        m_notice->show();
    } else {
        // Withdrawn or unanswerable for good: the body goes with what it held, once the event
        // that withdrew it (maybe a click inside the body) has returned.
        discardLater(m_body.data());
        // Cleared at once, since the widget outlives this call: a pointer still set would let the
        // next allowed answer show the old body again.
        m_body = nullptr;
        m_notice->hide();
        // The busy bar belongs to the wait for the first answer; later checks run without it.
        m_progress->hide();
        m_message->setText(messageFor(result));
        m_message->show();
        m_retry->show();
        m_stack->setCurrentWidget(m_accessFrame);
    }
    // Sent for each applied answer, even an unchanged one, and after the frames are switched, so a
    // slot reads the new state.
    emit statusChanged();
    if (regained)
        emit accessRegained();
}
