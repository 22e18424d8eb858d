#include "widgets/controls/load_error_view.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

LoadErrorView::LoadErrorView(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loadError"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(iconLabel(QStringLiteral("error"), palette().color(QPalette::PlaceholderText), 48, this), 0,
                      Qt::AlignHCenter);
    m_text = new Text(QString(), TextStyle{}, Qt::AlignHCenter | Qt::AlignVCenter);
    m_text->setObjectName(QStringLiteral("loadErrorText"));
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_retry = new QPushButton(sectionIcon(SectionIcon::Refresh, palette().color(QPalette::ButtonText)),
                              translateUiLiteral(QStringLiteral("Riprova")), this);
    m_retry->setObjectName(QStringLiteral("loadErrorRetry"));
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void LoadErrorView::setMessage(const QString &message)
{
    m_text->setPlainText(translateErrorMessage(message));
}
