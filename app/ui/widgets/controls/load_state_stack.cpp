#include "widgets/controls/load_state_stack.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/section/section_icon.h"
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

    m_failure = new QWidget(this);
    auto *failureLayout = new QVBoxLayout(m_failure);
    failureLayout->addStretch(1);
    m_errorText = new Text(QString(), TextStyle{}, Qt::AlignHCenter | Qt::AlignVCenter);
    m_errorText->setObjectName(names.error);
    m_errorText->setWordWrap(true);
    failureLayout->addWidget(m_errorText);
    m_retry = new QPushButton(sectionIcon(SectionIcon::Refresh, palette().color(QPalette::ButtonText)),
                              translateUiLiteral(QStringLiteral("Riprova")), m_failure);
    m_retry->setObjectName(names.retry);
    connect(m_retry, &QPushButton::clicked, this, &LoadStateStack::retryRequested);
    failureLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    addWidget(m_failure);
}

void LoadStateStack::setContent(QWidget *content)
{
    Q_ASSERT(!m_content);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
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
    m_errorText->setPlainText(text);
    setCurrentWidget(m_failure);
}

void LoadStateStack::showContent()
{
    if (m_content)
        setCurrentWidget(m_content);
}
