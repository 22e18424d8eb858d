#include "widgets/section/section_top_bar.h"

#include "l10n/translate_ui_literal.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/unified_section_actions.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace {

// The page in `navigator`'s stack that holds `widget`.
QWidget *pageHolding(const Navigator *navigator, QWidget *widget)
{
    QWidget *page = widget;
    while (page && page->parentWidget() != navigator)
        page = page->parentWidget();
    return page;
}

// The title bar's back arrow: shown while its page lies above another one in a navigator, and
// closes it. Decided each time the bar shows, since a page is built before it is pushed.
class SectionBackButton final : public QToolButton
{
public:
    explicit SectionBackButton(QWidget *bar) : QToolButton(bar)
    {
        setObjectName(QStringLiteral("sectionBackButton"));
        setAutoRaise(true);
        setIcon(QIcon(iconPixmap(QStringLiteral("arrow_back"), Qt::white, 24)));
        setIconSize(QSize(24, 24));
        setMinimumSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setToolTip(translateUiLiteral(QStringLiteral("Indietro")));
        setAccessibleName(toolTip());
        hide();
        bar->installEventFilter(this);
        connect(this, &QToolButton::clicked, this, [this] {
            if (Navigator *navigator = Navigator::of(this); navigator && canGoBack(navigator))
                navigator->goBack();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            Navigator *navigator = Navigator::of(this);
            setVisible(navigator && canGoBack(navigator));
            // A bar may show before its page becomes the current one (a slow build, a page
            // shown while it is pushed): decide again whenever the navigator's page changes.
            if (navigator && navigator != m_watched) {
                if (m_watched)
                    disconnect(m_watched, nullptr, this, nullptr);
                m_watched = navigator;
                connect(navigator, &Navigator::currentPageChanged, this, [this] {
                    const Navigator *current = Navigator::of(this);
                    if (current && parentWidget() && parentWidget()->isVisible())
                        setVisible(canGoBack(current));
                });
            }
        }
        return QToolButton::eventFilter(watched, event);
    }

private:
    QPointer<Navigator> m_watched;

    bool canGoBack(const Navigator *navigator)
    {
        QWidget *page = pageHolding(navigator, this);
        return navigator->canPop() && page && page == navigator->currentPage() && page != navigator->firstPage();
    }
};

} // namespace

QWidget *sectionTopBar(QWidget *title, QWidget *parent)
{
    return sectionTopBar(title, new UnifiedSectionActions(), parent);
}

QWidget *sectionTopBar(QWidget *title, UnifiedSectionActions *actions, QWidget *parent)
{
    auto *topBar = new QWidget(parent);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(16, 8, 8, 8);
    topLayout->addWidget(new SectionBackButton(topBar));
    topLayout->addWidget(title, 1);
    topLayout->addWidget(actions);
    SectionPage::markTopBar(topBar);
    return topBar;
}

void addSectionBackButton(QWidget *topBar)
{
    auto *layout = qobject_cast<QBoxLayout *>(topBar->layout());
    Q_ASSERT(layout);
    if (layout)
        layout->insertWidget(0, new SectionBackButton(topBar));
}
