#include "widgets/controls/load_state_stack.h"

#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/text/text.h"

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

LoadStateStack::LoadStateStack(const Names &names, QWidget *parent)
    : QStackedWidget(parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(parent ? parent : this));
    m_progress = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *spinner = new BusySpinner(32, theme.primary, m_progress);
    spinner->setObjectName(names.progress);
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_progress);

    m_failure = new LoadErrorView([this] { emit retryRequested(); }, this);
    m_failure->messageText()->setObjectName(names.error);
    m_failure->retryButton()->setObjectName(names.retry);
    addWidget(m_failure);
}

void LoadStateStack::setContent(QWidget *content)
{
    Q_ASSERT(!m_content);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Not a Tab stop of its own: an unmarked stop between the fields, and Tab then went back
    // to the first field, which took it as a new search.
    scroll->setFocusPolicy(Qt::NoFocus);
    if (content->objectName().isEmpty())
        content->setObjectName(QStringLiteral("loadStateContent"));
    content->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(content->objectName()));
    scroll->setWidget(content);
    m_content = scroll;
    addWidget(scroll);
}

void LoadStateStack::showLoading() { setCurrentWidget(m_progress); }

void LoadStateStack::showFailure(const QString &text)
{
    m_failure->setMessage(text);
    setCurrentWidget(m_failure);
}

void LoadStateStack::showContent()
{
    if (m_content)
        setCurrentWidget(m_content);
}

Text *LoadStateStack::errorView() const { return m_failure->messageText(); }

QPushButton *LoadStateStack::retryButton() const { return m_failure->retryButton(); }
