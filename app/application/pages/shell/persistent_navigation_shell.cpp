#include "pages/shell/persistent_navigation_shell.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "pages/log.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "screen/message_host.h"
#include "widgets/brand/morvane_wordmark.h"
#include "screen/navigator.h"
#include "widgets/brand/safe_shield_button.h"
#include "widgets/section/section_help_scope.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace {


// One sidebar entry: the whole row reacts to a press. Compact shows the icon alone with the
// Italian label as tooltip after 250 ms; full shows the icon and the translated label in bold.
class SidebarEntry final : public QAbstractButton
{
public:
    // Whether this entry's section is the one showing: drawn filled, beyond the hover look.
    void setCurrent(bool current)
    {
        if (m_current == current)
            return;
        m_current = current;
        setProperty("current", current);
        update();
    }
    bool isCurrent() const { return m_current; }

    SidebarEntry(QString iconName, const QString &label, bool compact, QWidget *parent)
        : QAbstractButton(parent)
        , m_iconName(std::move(iconName))
        , m_label(label)
        , m_compact(compact)
    {
        setObjectName(QStringLiteral("sidebarEntry"));
        setProperty("entryLabel", label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(compact ? 48 : 44);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(compact ? 0 : 14, 0, compact ? 0 : 10, 0);
        layout->setSpacing(14);
        auto *icon = new QLabel(this);
        m_icon = icon;
        icon->setObjectName(QStringLiteral("sidebarEntryIcon"));
        icon->setPixmap(iconPixmap(m_iconName, palette().color(QPalette::WindowText), 22));
        icon->setFixedSize(22, 22);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (compact) {
            layout->addStretch(1);
            layout->addWidget(icon);
            layout->addStretch(1);
            // Kept as written: the rail's tooltips stay Italian in every language.
            setToolTip(label);
            m_tipTimer.setSingleShot(true);
            m_tipTimer.setInterval(250);
            QObject::connect(&m_tipTimer, &QTimer::timeout, this, [this] {
                if (underMouse())
                    QToolTip::showText(mapToGlobal(QPoint(width(), height() / 2)), m_label, this);
            });
        } else {
            layout->addWidget(icon);
            TextStyle style;
            style.weight = QFont::Bold;
            style.pixelSize = 14;
            auto *text = new Text(label, style, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, this);
            text->setObjectName(QStringLiteral("sidebarEntryText"));
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(text, 1);
        }
    }

    QSize sizeHint() const override { return {m_compact ? 56 : 220, m_compact ? 48 : 44}; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true; // our own 250 ms timer shows it
        if (event->type() == QEvent::PaletteChange) // the theme reached us: redraw the icon in its colour
            m_icon->setPixmap(iconPixmap(m_iconName, palette().color(QPalette::WindowText), 22));
        return QAbstractButton::event(event);
    }
    void enterEvent(QEnterEvent *event) override
    {
        if (m_compact)
            m_tipTimer.start();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_tipTimer.stop();
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const bool hovered = underMouse() || isDown() || hasFocus();
        if (!hovered && !m_current)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRect box = rect().adjusted(4, 2, -4, -2);
        if (m_current) {
            QColor fill = palette().color(QPalette::Highlight);
            fill.setAlphaF(0.22);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 10, 10);
        }
        if (hovered) {
            QColor fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(isDown() ? 0.16 : 0.08);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 10, 10);
        }
    }

private:
    QString m_iconName;
    QLabel *m_icon = nullptr;
    QString m_label;
    bool m_compact;
    bool m_current = false;
    QTimer m_tipTimer;
};

constexpr int kFullWidth = PersistentNavigationShell::kFullWidth;

// `text` wrapped at `width` into at most two lines, the second cut with an ellipsis.
QString twoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.isEmpty())
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        else
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

struct SidebarActions
{
    std::function<void()> home;
    std::function<void(QWidget *)> open;
};

// The sidebar's column: header, the entries the permission allows, the company's name (full only).
QWidget *buildSidebar(const SessionContext &context, bool compact, const SidebarActions &actions, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(compact ? QStringLiteral("sidebarCompact") : QStringLiteral("sidebarFull"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(compact ? 4 : 12, 16, compact ? 4 : 12, 14);
    layout->setSpacing(0);

    const Company company = *context.company();
    const auto openSafe = [open = actions.open, company] {
        if (QWidget *page = SectionRegistry::instance().create(QStringLiteral("safe"), company))
            open(page);
    };
    if (compact) {
        layout->addWidget(new SafeShieldButton(company, 38, openSafe, column), 0, Qt::AlignHCenter);
        layout->addSpacing(14);
    } else {
        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(new SafeShieldButton(company, 40, openSafe, column));
        header->addWidget(new MorvaneWordmark(22, false, Qt::AlignLeft, false, column), 1, Qt::AlignVCenter);
        layout->addLayout(header);
        layout->addSpacing(18);
    }

    auto *scroll = new QScrollArea(column);
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(2);
    const auto add = [&](const QString &icon, const QString &label, const QString &key, std::function<void()> action) {
        auto *entry = new SidebarEntry(icon, label, compact, list);
        entry->setProperty("sectionKey", key);
        QObject::connect(entry, &QAbstractButton::clicked, entry, std::move(action));
        entries->addWidget(entry);
    };
    add(QStringLiteral("dashboard"), QStringLiteral("Home"), QStringLiteral("home"), actions.home);
    if (context.isLoading()) {
        auto *progress = new QProgressBar(list);
        progress->setObjectName(QStringLiteral("sidebarProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(2);
        entries->addWidget(progress);
    }
    for (const SectionEntry *entry : SectionRegistry::instance().sidebarEntries(context)) {
        const QString key = entry->key;
        add(entry->icon, entry->label, key, [open = actions.open, company, key] {
            if (QWidget *page = SectionRegistry::instance().create(key, company))
                open(page);
        });
    }
    entries->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on; the column's colour shows through
    layout->addWidget(scroll, 1);

    if (!compact) {
        layout->addSpacing(10);
        // The company's own name, shown as it is: never looked up for translation.
        auto *name = new QLabel(column);
        name->setObjectName(QStringLiteral("sidebarCompanyName"));
        QFont font = name->font();
        font.setPixelSize(13);
        name->setFont(font);
        name->setTextFormat(Qt::PlainText);
        name->setText(twoLines(company.name(), font, kFullWidth - 24));
        layout->addWidget(name);
    }
    return column;
}

} // namespace

QUrl PersistentNavigationShell::documentationUrl()
{
    return QUrl(QStringLiteral("https://docs.morvane.it/"));
}

PersistentNavigationShell::PersistentNavigationShell(QWidget *child, QWidget *parent, SessionContext *context)
    : QWidget(parent)
    , m_context(context)
{
    init();
    setChild(child);
}

PersistentNavigationShell::~PersistentNavigationShell() = default;

void PersistentNavigationShell::init()
{
    setObjectName(QStringLiteral("PersistentNavigationShell"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *frame = new QWidget;
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);

    m_topBar = new QFrame(frame);
    m_topBar->setObjectName(QStringLiteral("shellTopBar"));
    m_topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    m_topBar->setAutoFillBackground(true);
    QPalette barPalette = m_topBar->palette();
    barPalette.setColor(QPalette::Window, QColor(0xFF111318u));
    barPalette.setColor(QPalette::WindowText, Qt::white);
    m_topBar->setPalette(barPalette);
    m_topBar->setFixedHeight(kTopBarHeight);
    m_topBarLayout = new QHBoxLayout(m_topBar);
    m_topBarLayout->setContentsMargins(4, 0, 12, 0);
    m_topBarLayout->setSpacing(0);
    frameLayout->addWidget(m_topBar);

    auto *row = new QWidget(frame);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    m_sidebarHost = new QFrame(row);
    m_sidebarHost->setObjectName(QStringLiteral("shellSidebar"));
    m_sidebarHost->setProperty("morvaneRole", QStringLiteral("drawer"));
    m_sidebarLayout = new QVBoxLayout(m_sidebarHost);
    m_sidebarLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(m_sidebarHost);
    m_content = new QWidget(row);
    m_content->setObjectName(QStringLiteral("shellContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    rowLayout->addWidget(m_content, 1);
    frameLayout->addWidget(row, 1);

    m_scope = new SectionHelpScope(frame, this);
    outer->addWidget(m_scope);

    // The drawer lies over everything, behind a dimmed backdrop that closes it.
    m_scrim = new QWidget(this);
    m_scrim->setObjectName(QStringLiteral("shellDrawerScrim"));
    m_scrim->setAutoFillBackground(true);
    QPalette scrimPalette = m_scrim->palette();
    scrimPalette.setColor(QPalette::Window, QColor(0, 0, 0, 0x8A));
    m_scrim->setPalette(scrimPalette);
    m_scrim->installEventFilter(this);
    m_scrim->hide();
    m_drawer = new QFrame(this);
    m_drawer->setObjectName(QStringLiteral("shellDrawer"));
    m_drawer->setProperty("morvaneRole", QStringLiteral("drawer"));
    m_drawer->setAutoFillBackground(true);
    m_drawerLayout = new QVBoxLayout(m_drawer);
    m_drawerLayout->setContentsMargins(0, 0, 0, 0);
    m_drawer->hide();

    if (!m_context)
        m_context = SessionContext::current();
    if (m_context) {
        // Whoever reloads the context (a sign-in, the feature gate's fresh read) redraws the sidebar.
        connect(m_context, &SessionContext::changed, this, &PersistentNavigationShell::refresh);
    }
    refresh();
}

void PersistentNavigationShell::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    delete m_child.data();
    m_child = child;
    disconnect(m_pageConnection);
    if (child) {
        m_contentLayout->addWidget(child);
        child->show();
    }
    if (Navigator *pages = navigator())
        m_pageConnection = connect(pages, &Navigator::currentPageChanged, this, &PersistentNavigationShell::markCurrentSection);
    markCurrentSection();
}

void PersistentNavigationShell::markCurrentSection()
{
    if (const Navigator *pages = navigator()) {
        QWidget *page = pages->currentPage();
        const QString key = SectionRegistry::sectionOf(page);
        if (!page || page == pages->firstPage())
            m_currentSection = QStringLiteral("home");
        else if (!key.isEmpty())
            m_currentSection = key;
        // Any other page was opened from within the section already marked.
    }
    for (SidebarEntry *entry : findChildren<SidebarEntry *>(QStringLiteral("sidebarEntry")))
        entry->setCurrent(entry->property("sectionKey").toString() == m_currentSection);
}

QWidget *PersistentNavigationShell::takeChild(QWidget *holder)
{
    QWidget *child = m_child;
    m_child = nullptr;
    disconnect(m_pageConnection);
    if (child) {
        m_contentLayout->removeWidget(child);
        child->hide();
        child->setParent(holder);
    }
    return child;
}

Navigator *PersistentNavigationShell::navigator() const
{
    return qobject_cast<Navigator *>(m_child.data());
}

bool PersistentNavigationShell::hasSession() const
{
    return BackendClient::isInitialized() && BackendClient::instance().currentSession().has_value();
}

bool PersistentNavigationShell::isDrawerOpen() const
{
    return !m_drawer->isHidden();
}

QCoro::Task<> PersistentNavigationShell::loadNavigationData()
{
    const QPointer<SessionContext> context = m_context;
    if (!context)
        co_return;
    try {
        auto reloading = context->reload();
        co_await std::move(reloading);
    } catch (const std::exception &error) {
        // Quietly for the user: the progress bar goes and the previous sidebar stays.
        qCWarning(lcShell).noquote() << "navigation data not loaded:" << logText(error);
    }
}

void PersistentNavigationShell::open(QWidget *page)
{
    Navigator *target = navigator();
    if (!page)
        return;
    if (!target) {
        delete page;
        return;
    }
    target->push(page);
}

void PersistentNavigationShell::goHome()
{
    if (Navigator *target = navigator())
        target->goHome();
}

QCoro::Task<> PersistentNavigationShell::openDocumentation()
{
    const auto self = m_tasks.self(this);
    const QUrl url = documentationUrl();
    bool opened = false;
    try {
        opened = url.isValid() && co_await Platform::urlLauncher().launchUrl(url);
    } catch (const std::exception &error) {
        // The snack bar names the site; the launcher's reason is only here.
        qCWarning(lcShell).noquote() << "documentation not opened:" << logText(error);
        opened = false;
    }
    if (opened || !self)
        co_return;
    const QWidget *place = navigator() ? static_cast<QWidget *>(navigator()) : self.data();
    if (MessageHost *host = MessageHost::of(place))
        host->showSnackBar(QStringLiteral("Impossibile aprire i manuali. Visita ") + url.host() + QLatin1Char('.'),
                           std::chrono::seconds(4));
}

void PersistentNavigationShell::openDrawer()
{
    if (m_layout != Layout::drawer)
        return;
    placeDrawer();
    m_scrim->show();
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
}

void PersistentNavigationShell::closeDrawer()
{
    m_drawer->hide();
    m_scrim->hide();
}

void PersistentNavigationShell::placeDrawer()
{
    m_scrim->setGeometry(rect());
    m_drawer->setGeometry(0, 0, qMin(kDrawerWidth, width()), height());
}

void PersistentNavigationShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeDrawer();
    applyLayout(false);
}

bool PersistentNavigationShell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrim && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PersistentNavigationShell::refresh()
{
    updateHelpScope();
    applyLayout(true);
    emit navigationChanged();
}

void PersistentNavigationShell::updateHelpScope()
{
    const bool session = hasSession();
    SectionHelpScope::Callback onHelp;
    SectionHelpScope::Callback onSupport;
    const auto self = m_tasks.self(this);
    if (session)
        onHelp = [self] {
            if (self)
                self->openDocumentation();
        };
    if (session && company() && company()->isAdministrator()) {
        const Company company = *this->company();
        onSupport = [self, company] {
            if (self)
                self->open(SectionRegistry::instance().create(QStringLiteral("support_access"), company));
        };
    }
    m_scope->setCallbacks(std::move(onHelp), std::move(onSupport));
}

void PersistentNavigationShell::applyLayout(bool force)
{
    Layout wanted = Layout::bare;
    if (hasSession() && company())
        wanted = width() >= kFullMinWidth ? Layout::full : width() >= kRailMinWidth ? Layout::rail : Layout::drawer;
    if (wanted == m_layout && m_layoutApplied && !force)
        return;
    const bool changed = wanted != m_layout || !m_layoutApplied;
    m_layout = wanted;
    m_layoutApplied = true;
    if (wanted != Layout::drawer)
        closeDrawer();
    m_topBar->setVisible(wanted == Layout::drawer);
    m_sidebarHost->setVisible(wanted == Layout::rail || wanted == Layout::full);
    m_sidebarHost->setFixedWidth(wanted == Layout::full ? kFullWidth : kRailWidth);
    rebuildSidebars();
    if (changed && !force)
        emit navigationChanged();
}

void PersistentNavigationShell::rebuildSidebars()
{
    const auto clear = [](QLayout *layout) {
        // Hidden at once, deleted later: a press may still be on its way out of one.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
    };
    clear(m_sidebarLayout);
    clear(m_drawerLayout);
    clear(m_topBarLayout);
    if (m_layout == Layout::bare || !company() || !m_context)
        return;
    // Shown now rather than on the next pass of the event loop, so no frame lacks the entries.
    const auto showAll = [](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *widget = layout->itemAt(i)->widget())
                widget->show();
    };

    const auto self = m_tasks.self(this);
    if (m_layout == Layout::drawer) {
        // Drawer entries close the drawer first and act after the next frame.
        const auto later = [self](std::function<void()> action) {
            if (!self)
                return;
            self->closeDrawer();
            QTimer::singleShot(0, self, std::move(action));
        };
        SidebarActions actions;
        actions.home = [self, later] { later([self] { self->goHome(); }); };
        actions.open = [self, later](QWidget *page) {
            QPointer<QWidget> guarded(page);
            later([self, guarded] {
                if (guarded)
                    self->open(guarded);
            });
        };
        m_drawerLayout->addWidget(buildSidebar(*m_context, false, actions, m_drawer));
        markCurrentSection();

        auto *menu = new QToolButton(m_topBar);
        menu->setObjectName(QStringLiteral("shellMenuButton"));
        menu->setAutoRaise(true);
        menu->setIcon(QIcon(iconPixmap(QStringLiteral("menu"), Qt::white, 24)));
        menu->setIconSize(QSize(24, 24));
        menu->setMinimumSize(48, 48);
        menu->setCursor(Qt::PointingHandCursor);
        menu->setToolTip(translateUiLiteral(QStringLiteral("Menu")));
        connect(menu, &QToolButton::clicked, this, &PersistentNavigationShell::openDrawer);
        m_topBarLayout->addWidget(menu);
        const Company company = *this->company();
        m_topBarLayout->addWidget(new SafeShieldButton(company, 30, [self, company] {
            if (self)
                self->open(SectionRegistry::instance().create(QStringLiteral("safe"), company));
        }, m_topBar));
        m_topBarLayout->addSpacing(9);
        m_topBarLayout->addWidget(new MorvaneWordmark(18, true, Qt::AlignLeft, true, m_topBar), 0, Qt::AlignVCenter);
        m_topBarLayout->addStretch(1);
        showAll(m_drawerLayout);
        showAll(m_topBarLayout);
        return;
    }
    SidebarActions actions;
    actions.home = [self] {
        if (self)
            self->goHome();
    };
    actions.open = [self](QWidget *page) {
        if (self)
            self->open(page);
        else
            delete page;
    };
    m_sidebarLayout->addWidget(
        buildSidebar(*m_context, m_layout == Layout::rail, actions, m_sidebarHost));
    showAll(m_sidebarLayout);
    markCurrentSection();
}
