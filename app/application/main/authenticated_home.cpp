#include "main/authenticated_home.h"

#include "screen/discard_later.h"
#include "screen/section_registry.h"
#include "widgets/controls/busy_page.h"
#include "widgets/text/text.h"

#include <QVBoxLayout>

QWidget *makeProgressPage(QWidget *parent)
{
    return busyPage(QStringLiteral("ProgressPage"), parent);
}

AuthenticatedHome::AuthenticatedHome(SessionContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context ? context : SessionContext::current())
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("AuthenticatedHome"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_context) {
        connect(m_context, &SessionContext::stateChanged, this, &AuthenticatedHome::follow);
        connect(m_context, &SessionContext::changed, this, &AuthenticatedHome::follow);
    }
    follow();
}

void AuthenticatedHome::follow()
{
    using State = SessionContext::State;
    const SessionContext *context = m_context;
    const State state = context ? context->state() : State::SignedOut;
    QString key;
    switch (state) {
    case State::Member:
        key = QStringLiteral("dashboard");
        break;
    case State::AwaitingDevice:
        // The dashboard reads company data, which only an approved device gets: it waits for
        // the gate, and one already built for this company stays while the gate checks again.
        if (m_shown.startsWith(QStringLiteral("dashboard/")) && context->company()
            && m_shown == QStringLiteral("dashboard/") + context->company()->id())
            return;
        break;
    case State::Contact:
        key = QStringLiteral("tickets");
        break;
    case State::Operator:
        key = QStringLiteral("developer_console");
        break;
    case State::Resolving:
    case State::SignedOut:
        break;
    }
    if (key.isEmpty()) {
        // A retry of a failed sign-in keeps the failure's text until it has an answer.
        if (m_shown == QLatin1String("failure") && context && context->isLoading())
            return;
        if (context && context->hasFailed() && !context->isLoading()) {
            if (m_shown != QLatin1String("failure")) {
                setContent(new Text(unavailableText, TextStyle{}, Qt::AlignCenter), QStringLiteral("failure"));
                emit settled();
            }
        } else if (m_shown != QLatin1String("progress")) {
            setContent(makeProgressPage(), QStringLiteral("progress"));
        }
        return;
    }
    const QString shown = key + QLatin1Char('/') + (context->company() ? context->company()->id() : QString());
    if (shown == m_shown)
        return;
    QWidget *page = SectionRegistry::instance().create(key, *context);
    setContent(page ? page : makeProgressPage(), shown);
    emit settled();
}

void AuthenticatedHome::setContent(QWidget *content, const QString &shown)
{
    // A sign-out from the page's own menu lands here while that menu is still open.
    discardLater(m_content.data());
    m_content = content;
    m_shown = shown;
    m_layout->addWidget(content);
    content->show();
}
