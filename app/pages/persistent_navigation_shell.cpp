/*
 * Frames the signed-in pages with a full sidebar, an icon rail or a drawer under a top bar,
 * depending on the shell's width. loadNavigationData() fetches the company, then the permission,
 * then starts presence, and stores the results; refresh() sets the help callbacks and has
 * applyLayout() rebuild the entries. Pressed entries end in open() or goHome(), which act on the
 * child when it is a Navigator. Company, permission and loading flag are the shared state: a
 * change to them shows only after refresh(). Without a session or a company the child stands
 * alone.
 */
#include "pages/persistent_navigation_shell.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/activities_page.h"
#include "pages/calendar_page.h"
#include "pages/communications_page.h"
#include "pages/customers_page.h"
#include "pages/documents_page.h"
#include "pages/interventions_page.h"
#include "pages/material_requests_page.h"
#include "pages/rental_contracts_page.h"
#include "pages/safe_page.h"
#include "pages/self_tickets_page.h"
#include "pages/site_surveys_page.h"
#include "pages/statistics_page.h"
#include "pages/support_access_page.h"
#include "pages/systems_page.h"
#include "pages/work_orders_page.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "services/company_service.h"
#include "services/member_permission_service.h"
#include "services/presence_service.h"
#include "widgets/message_host.h"
#include "widgets/morvane_wordmark.h"
#include "widgets/navigator.h"
#include "widgets/safe_shield_button.h"
#include "widgets/section_help_scope.h"
#include "widgets/svg_icon.h"
#include "widgets/text.h"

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

// Outlined icons on a 24-pixel grid, stroked in the entry's text colour.
const char *const kDashboardSvg = "<rect x='3.5' y='3.5' width='7' height='9' rx='1'/><rect x='13.5' y='3.5' width='7' "
                                  "height='5' rx='1'/><rect x='13.5' y='11.5' width='7' height='9' rx='1'/><rect "
                                  "x='3.5' y='15.5' width='7' height='5' rx='1'/>";
const char *const kBuildingSvg = "<path d='M4 20.5V4.5h10v16M14 9.5h6v11M2.5 20.5h19'/><path d='M7 8h1M10 8h1M7 11.5h1M10 "
                                 "11.5h1M7 15h1M10 15h1M17 13h.5M17 16.5h.5'/>";
const char *const kShieldSvg = "<path d='M12 3l7.5 3v5.5c0 4.6-3.2 8.4-7.5 9.5-4.3-1.1-7.5-4.9-7.5-9.5V6z'/>";
const char *const kChecklistSvg = "<path d='M3.5 6.5l1.5 1.5 3-3M3.5 13.5l1.5 1.5 3-3M11 7h9.5M11 14h9.5M11 19.5h9.5M4 "
                                  "19.5h3'/>";
const char *const kClipboardSvg = "<rect x='5' y='4.5' width='14' height='17' rx='1.5'/><rect x='9' y='2.5' width='6' "
                                  "height='4' rx='1'/><path d='M8.5 11h7M8.5 14.5h7M8.5 18h4'/>";
const char *const kCircleTickSvg = "<circle cx='12' cy='12' r='8.5'/><path d='M8 12.2l2.7 2.7L16.2 9.4'/>";
const char *const kHandshakeSvg = "<path d='M2.5 8.5l3-2 3.5 1 3-1.5 3.5 1 3-1 3 2M2.5 8.5v6l5.5 5c.8.7 2 .6 2.6-.2M21.5 "
                                  "8.5v6l-5 4.5c-.8.7-2 .6-2.6-.2M9 7.5l-2.5 3.5c-.5.8.2 1.8 1.1 1.6L12 11l4.5 4.5'/>";
const char *const kWrenchSvg = "<path d='M14.5 3.8a5 5 0 0 0-4.7 6.6L3.6 16.6a2 2 0 0 0 2.8 2.8l6.2-6.2a5 5 0 0 0 "
                               "6.6-4.7l-2.9 2.9-2.8-.6-.6-2.8z'/>";
const char *const kTicketSvg = "<path d='M3.5 6.5h17v3.5a2 2 0 0 0 0 4v3.5h-17V14a2 2 0 0 0 0-4z'/><path d='M14.5 "
                               "7v10' stroke-dasharray='1.5 1.5'/>";
const char *const kBoxSvg = "<path d='M12 2.8l8.5 4.6v9.2L12 21.2l-8.5-4.6V7.4zM3.5 7.4L12 12l8.5-4.6M12 12v9.2'/>";
const char *const kChatSvg = "<path d='M3.5 4.5h12v8.5h-7l-3.5 3v-3H3.5z'/><path d='M15.5 8.5h5v8.5h-1.5v3l-3.5-3H10.5v-4'/>";
const char *const kChartSvg = "<path d='M3.5 20.5h17M5.5 17v-5M9 17V8M12.5 17v-3'/><circle cx='16.5' cy='9' "
                              "r='3.5'/><path d='M19 11.5l2.5 2.5'/>";
const char *const kCalendarSvg = "<rect x='3.5' y='5' width='17' height='15.5' rx='1.5'/><path d='M3.5 9.5h17M8 "
                                 "3v4M16 3v4M7 13h1.5M11.25 13h1.5M15.5 13h1.5M7 16.5h1.5M11.25 16.5h1.5'/>";
const char *const kFolderSvg = "<path d='M3 6.5v12a1.5 1.5 0 0 0 1.5 1.5h15a1.5 1.5 0 0 0 1.5-1.5v-9A1.5 1.5 0 0 0 "
                               "19.5 8H12l-2-2.5H4.5A1.5 1.5 0 0 0 3 6.5z'/>";
const char *const kMenuSvg = "<path d='M4 7h16M4 12h16M4 17h16'/>";

// Wraps the shapes in one group, so that the icons share an unfilled 1.7 stroke with round ends
// and joins. `outlined` has to live until the call returns, because constData() points into it.
QPixmap outlinedIcon(const char *body, const QColor &color, int size)
{
    const QByteArray outlined = QByteArrayLiteral("<g fill='none' stroke='C' stroke-width='1.7' stroke-linecap='round' "
                                                  "stroke-linejoin='round'>")
                              + body + "</g>";
    return svgIconPixmap(outlined.constData(), color, size);
}

// One sidebar entry: the whole row reacts to a press. Compact shows the icon alone with the
// Italian label as tooltip after 250 ms; full shows the icon and the translated label in bold.
class SidebarEntry final : public QAbstractButton
{
public:
    // Icon and text are child widgets laid over the button, which itself paints only the
    // highlight. The label also goes into a property and the accessible name, so a compact entry
    // can still be told apart without visible text.
    SidebarEntry(const char *iconBody, const QString &label, bool compact, QWidget *parent)
        : QAbstractButton(parent)
        , m_iconBody(iconBody)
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
        icon->setPixmap(outlinedIcon(iconBody, palette().color(QPalette::WindowText), 22));
        icon->setFixedSize(22, 22);
        // The pointer passes through the label, so presses and hovering land on the row itself.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (compact) {
            layout->addStretch(1);
            layout->addWidget(icon);
            layout->addStretch(1);
            // Kept as written: the rail's tooltips stay Italian in every language.
            setToolTip(label);
            // Single shot: entering starts the wait anew and leaving cancels it, so a pointer that
            // only brushes past the rail raises no tip.
            m_tipTimer.setSingleShot(true);
            m_tipTimer.setInterval(250);
            QObject::connect(&m_tipTimer, &QTimer::timeout, this, [this] {
                // The tip is placed at the entry's right edge, half way down: an entry of 56 by 48
                // asks for its own point (56, 24), turned into screen coordinates.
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
    // The icon is a pixmap with its colour already drawn in, so a new palette alone would not
    // change it. Apart from the tooltip event, everything still goes on to the base class, which
    // the button needs for presses and keys.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true; // our own 250 ms timer shows it
        if (event->type() == QEvent::PaletteChange) // the theme reached us: redraw the icon in its colour
            m_icon->setPixmap(outlinedIcon(m_iconBody, palette().color(QPalette::WindowText), 22));
        return QAbstractButton::event(event);
    }
    void enterEvent(QEnterEvent *event) override
    {
        // A full row has its label in view and needs no tip.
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
        // At rest nothing is painted, and the column's own colour shows through.
        if (!underMouse() && !isDown() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        // A press is twice as strong as hover or focus.
        fill.setAlphaF(isDown() ? 0.16 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Inset by 4 at the sides and 2 above and below: a row of 220 by 44 gets a shape of 212 by
        // 40.
        painter.drawRoundedRect(rect().adjusted(4, 2, -4, -2), 10, 10);
    }

private:
    // Kept as a bare pointer for redrawing the icon, so the text must outlive the entry; the
    // string literals above do.
    const char *m_iconBody;
    QLabel *m_icon = nullptr;
    QString m_label;
    bool m_compact;
    QTimer m_tipTimer;
};

constexpr int kFullWidth = PersistentNavigationShell::kFullWidth;

// `text` wrapped at `width` into at most two lines, the second cut with an ellipsis.
QString twoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // A word is broken only when it does not fit on a line of its own, so a long name without
    // spaces still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // A text that fits on one line makes the second createLine() invalid and ends the loop early.
    // Otherwise the second pass takes all the remaining text, not just the layout's second line,
    // so that a text needing three lines ends in an ellipsis.
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line ends, so it has to be set before textLength() is read.
        line.setLineWidth(width);
        if (lines.isEmpty())
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        else
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// What a sidebar's entries can do, supplied by rebuildSidebars(), so that buildSidebar() need not
// know whether it fills a drawer or a fixed column. `open` is given a freshly made page without a
// parent and takes charge of it.
struct SidebarActions
{
    std::function<void()> home;
    std::function<void(QWidget *)> open;
};

// Decides whether support access is offered and what the tickets page is told about the member.
// The comparison is exact: "admin" counts, "Admin" does not.
bool managesCompany(const Company &company)
{
    return company.role() == QLatin1String("owner") || company.role() == QLatin1String("admin");
}

// The sidebar's column: header, the entries the permission allows, the company's name (full only).
QWidget *buildSidebar(const Company &company, const std::optional<MemberPermission> &permission, bool loading,
                      bool compact, const SidebarActions &actions, QWidget *parent)
{
    // The column is built from scratch each time and not updated in place, which is why its
    // closures may hold copies of the company: a change of company brings a new column.
    auto *column = new QWidget(parent);
    column->setObjectName(compact ? QStringLiteral("sidebarCompact") : QStringLiteral("sidebarFull"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(compact ? 4 : 12, 16, compact ? 4 : 12, 14);
    layout->setSpacing(0);

    // Captured by value, because the button keeps this callback after `actions`, a local of
    // rebuildSidebars(), is gone.
    const auto openSafe = [open = actions.open, company] { open(new SafePage(company)); };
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

    // Only the entries scroll; the header above and the company's name below keep their places in
    // a low window.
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
    // The captures by reference hold because add() is called only while this function runs;
    // `action` itself moves into the connection. The entry is both sender and context, so the
    // connection ends with it.
    const auto add = [&](const char *icon, const QString &label, std::function<void()> action) {
        auto *entry = new SidebarEntry(icon, label, compact, list);
        QObject::connect(entry, &QAbstractButton::clicked, entry, std::move(action));
        entries->addWidget(entry);
    };
    // Turns a page factory into a click action. The page is made at the press and not with the
    // sidebar, so building the entries creates no pages and each press gets a new one.
    const auto opening = [open = actions.open](std::function<QWidget *()> make) {
        return [open, make = std::move(make)] { open(make()); };
    };

    // Home depends on neither the permission nor the loading state.
    add(kDashboardSvg, QStringLiteral("Home"), actions.home);
    // Seen while navigation data is loaded again: on the first load no company is known yet, so
    // there is no sidebar to hold the bar. The earlier entries stay listed beneath it.
    if (loading) {
        auto *progress = new QProgressBar(list);
        progress->setObjectName(QStringLiteral("sidebarProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(2);
        entries->addWidget(progress);
    }
    // Without a permission Home stays the only entry. A module that is not allowed is left out,
    // not shown disabled.
    if (permission) {
        const MemberPermission &p = *permission;
        // The factories below capture this copy by value, since they run long after the caller's
        // reference may have ended.
        const Company c = company;
        if (p.canViewCustomers())
            add(kBuildingSvg, QStringLiteral("Clienti"), opening([c] { return new CustomersPage(c); }));
        if (p.canViewSystems())
            add(kShieldSvg, QStringLiteral("Impianti"), opening([c] { return new SystemsPage(c, false); }));
        if (p.canViewSiteSurveys())
            add(kChecklistSvg, QStringLiteral("Sopralluoghi"), opening([c] { return new SiteSurveysPage(c, false); }));
        if (p.canViewWorkOrders())
            add(kClipboardSvg, QStringLiteral("Commesse"), opening([c] { return new WorkOrdersPage(c, false); }));
        if (p.canViewActivities())
            add(kCircleTickSvg, QStringLiteral("Attività"), opening([c] { return new ActivitiesPage(c); }));
        if (p.canViewRentalContracts())
            add(kHandshakeSvg, QStringLiteral("Noleggi"), opening([c] { return new RentalContractsPage(c); }));
        if (p.canViewInterventions())
            add(kWrenchSvg, QStringLiteral("Interventi"), opening([c] {
                    return new InterventionsPage(c, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                 std::nullopt);
                }));
        // From here on most modules are asked for by a text key, where the compiler cannot catch a
        // misspelling as it would with the methods above.
        if (p.allows(QStringLiteral("tickets.view")))
            add(kTicketSvg, QStringLiteral("Ticket"),
                opening([c] { return new SelfTicketsPage(c.id(), std::nullopt, managesCompany(c)); }));
        if (p.allows(QStringLiteral("materials.view")))
            add(kBoxSvg, QStringLiteral("Richiesta materiale"),
                opening([c] { return new MaterialRequestsPage(c); }));
        if (p.allows(QStringLiteral("chat.view")))
            add(kChatSvg, QStringLiteral("Chat"),
                opening([c] { return new CommunicationsPage(c, std::nullopt, false); }));
        if (p.allows(QStringLiteral("statistics.view")))
            add(kChartSvg, QStringLiteral("Statistiche"), opening([c] { return new StatisticsPage(c); }));
        if (p.allows(QStringLiteral("calendar.view")))
            add(kCalendarSvg, QStringLiteral("Calendario"), opening([c] { return new CalendarPage(c); }));
        if (p.canViewDocuments())
            add(kFolderSvg, QStringLiteral("Documenti"), opening([c] {
                    return new DocumentsPage(c, std::nullopt, std::nullopt, false, std::nullopt, false, false);
                }));
    }
    // Takes up the spare height, so that a short list stays at the top.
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
        // Keeps a name that contains markup characters from being read as rich text.
        name->setTextFormat(Qt::PlainText);
        // The wrap width is that of the full sidebar less the column's margin of 12 on each side.
        // The drawer uses the same figure, whatever its own width.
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

PersistentNavigationShell::PersistentNavigationShell(QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    // Before setChild(), which adds the child to a layout that init() creates.
    init();
    setChild(child);
}

// Uses the given reporter in place of the shared one. Only its address is kept, so it must outlive
// the shell, whose destructor still calls it.
PersistentNavigationShell::PersistentNavigationShell(QWidget *child, PresenceService &presence, QWidget *parent)
    : QWidget(parent)
    , m_presence(&presence)
{
    init();
    setChild(child);
}

PersistentNavigationShell::~PersistentNavigationShell()
{
    // Not awaited: the reporter outlives the shell, and its failures are dropped.
    presence().stop(true);
}

// Builds the fixed widgets once; later changes only refill their layouts. Top bar, sidebar and
// content sit in a frame inside the help scope, while scrim and drawer are direct children of the
// shell and in no layout, so that they can overlap the rest. placeDrawer() therefore has to size
// them by hand.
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
    // The scrim is a plain widget without a click signal, so eventFilter() watches for presses on
    // it.
    m_scrim->installEventFilter(this);
    m_scrim->hide();
    m_drawer = new QFrame(this);
    m_drawer->setObjectName(QStringLiteral("shellDrawer"));
    m_drawer->setProperty("morvaneRole", QStringLiteral("drawer"));
    m_drawer->setAutoFillBackground(true);
    m_drawerLayout = new QVBoxLayout(m_drawer);
    m_drawerLayout->setContentsMargins(0, 0, 0, 0);
    m_drawer->hide();

    // Comes after all widgets exist: loadNavigationData() runs inside the call up to its first
    // wait and, with a session, reaches refresh() before that, which uses the scope, both sidebars
    // and the top bar.
    if (BackendClient::isInitialized()) {
        BackendClient &client = BackendClient::instance();
        m_companyService = std::make_shared<CompanyService>(client);
        m_permissionService = std::make_shared<MemberPermissionService>(client);
        loadNavigationData();
        connect(&client, &BackendClient::authStateChanged, this, [this] { loadNavigationData(); });
    }
    // Gives the shell its first layout even when no backend is initialized and nothing was loaded.
    refresh();
}

// The shell owns its child and deletes the one it replaces. Passing the current child again must
// change nothing, as the delete would otherwise destroy the very widget to be shown. Null leaves
// the content area empty.
void PersistentNavigationShell::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    delete m_child.data();
    m_child = child;
    if (child) {
        m_contentLayout->addWidget(child);
        child->show();
    }
}

// Gives the child away alive, under `holder`. Clearing m_child first means a later setChild() will
// not delete it. With a null `holder` the child has no parent, and the caller must see to its
// deletion.
QWidget *PersistentNavigationShell::takeChild(QWidget *holder)
{
    QWidget *child = m_child;
    m_child = nullptr;
    if (child) {
        m_contentLayout->removeWidget(child);
        child->hide();
        child->setParent(holder);
    }
    return child;
}

// Null when there is no child or when it is some other kind of widget; open() and goHome() both
// rely on that answer.
Navigator *PersistentNavigationShell::navigator() const
{
    return qobject_cast<Navigator *>(m_child.data());
}

PresenceService &PersistentNavigationShell::presence() const
{
    return m_presence ? *m_presence : PresenceService::instance();
}

bool PersistentNavigationShell::hasSession() const
{
    // The order matters: instance() is asked only once the backend is known to be initialized.
    return BackendClient::isInitialized() && BackendClient::instance().currentSession().has_value();
}

bool PersistentNavigationShell::isDrawerOpen() const
{
    // Asks for the drawer's own hidden flag and not isVisible(), which would also be false while
    // the shell itself is not shown.
    return !m_drawer->isHidden();
}

// Brings company, permission and presence in line with the current session. The shell may be
// deleted during any wait, so `self` is checked after each one before a member is touched.
QCoro::Task<> PersistentNavigationShell::loadNavigationData()
{
    const QPointer<PersistentNavigationShell> self(this);
    if (!m_companyService)
        co_return;
    // Copies held by the coroutine's frame keep both services alive for calls still running when
    // the shell goes.
    const std::shared_ptr<CompanyService> companies = m_companyService;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissionService;
    // Signed out: once presence has stopped, dropping the company makes applyLayout() choose the
    // bare layout, and the sidebar disappears.
    if (!hasSession()) {
        co_await presence().stop(true);
        if (!self)
            co_return;
        m_company.reset();
        m_permission.reset();
        m_loading = false;
        refresh();
        co_return;
    }
    m_loading = true;
    refresh();
    try {
        const std::optional<Company> company = co_await companies->getCurrentCompany();
        if (!self)
            co_return;
        // A user without a company is no error: company and permission are cleared together, and
        // the child is shown without navigation.
        if (!company) {
            m_company.reset();
            m_permission.reset();
            m_loading = false;
            refresh();
            co_return;
        }
        MemberPermission permission = co_await permissions->getCurrentPermission(company->id(), company->role());
        if (!self)
            co_return;
        co_await presence().start(company->id());
        if (!self)
            co_return;
        // Stored only after all three calls have succeeded, so company and permission change
        // together. If, say, the permission lookup throws, the earlier pair stays in use.
        m_company = *company;
        m_permission = std::move(permission);
        m_loading = false;
        refresh();
    } catch (const std::exception &) {
        // Quietly: the progress bar goes and the previous sidebar stays.
        if (!self)
            co_return;
        m_loading = false;
        refresh();
    }
}

// Takes charge of `page` in either case: the navigator receives it, or it is deleted here because
// nothing else would own it.
void PersistentNavigationShell::open(QWidget *page)
{
    Navigator *target = navigator();
    if (!target) {
        delete page;
        return;
    }
    target->push(page);
}

// Returns to the navigator's first page; without a navigator the press has no effect.
void PersistentNavigationShell::goHome()
{
    if (Navigator *target = navigator())
        target->popToFirst();
}

QCoro::Task<> PersistentNavigationShell::openDocumentation()
{
    const QPointer<PersistentNavigationShell> self(this);
    const QUrl url = documentationUrl();
    bool opened = false;
    try {
        // An invalid address skips the launch. That, a launcher answering false and an exception
        // all count as not opened and lead to the same message.
        opened = url.isValid() && co_await Platform::urlLauncher().launchUrl(url);
    } catch (const std::exception &) {
        opened = false;
    }
    if (opened || !self)
        co_return;
    // The search for a message host starts at the navigator when there is one, otherwise at the
    // shell.
    const QWidget *place = navigator() ? static_cast<QWidget *>(navigator()) : self.data();
    if (MessageHost *host = MessageHost::of(place))
        host->showSnackBar(QStringLiteral("Impossibile aprire i manuali. Visita ") + url.host() + QLatin1Char('.'),
                           std::chrono::seconds(4));
}

void PersistentNavigationShell::openDrawer()
{
    // The other layouts have no drawer contents to show.
    if (m_layout != Layout::drawer)
        return;
    placeDrawer();
    m_scrim->show();
    // The scrim is raised first and the drawer second, so the scrim covers the page while the
    // drawer stays on top and receives its own presses.
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
}

void PersistentNavigationShell::closeDrawer()
{
    m_drawer->hide();
    m_scrim->hide();
}

// The scrim covers the whole shell; the drawer spans its full height and is narrowed when the
// shell is less wide than kDrawerWidth.
void PersistentNavigationShell::placeDrawer()
{
    m_scrim->setGeometry(rect());
    m_drawer->setGeometry(0, 0, qMin(kDrawerWidth, width()), height());
}

void PersistentNavigationShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeDrawer();
    // Not forced: the entries are rebuilt only when the new width crosses into another layout, not
    // at each step of a resize.
    applyLayout(false);
}

bool PersistentNavigationShell::eventFilter(QObject *watched, QEvent *event)
{
    // The press is used up here, so it closes the drawer without also reaching the page beneath.
    if (watched == m_scrim && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// To be called after any change of session, company, permission or loading flag. The rebuild is
// forced, because the entries can differ while the layout stays the same.
void PersistentNavigationShell::refresh()
{
    updateHelpScope();
    applyLayout(true);
    emit navigationChanged();
}

// Decides which of the two callbacks the help scope gets; one left empty stands for an action not
// on offer. Any session brings help, while support also needs a company that the member manages:
// an "owner" gets both, a member with another role only help.
void PersistentNavigationShell::updateHelpScope()
{
    const bool session = hasSession();
    SectionHelpScope::Callback onHelp;
    SectionHelpScope::Callback onSupport;
    const QPointer<PersistentNavigationShell> self(this);
    if (session)
        onHelp = [self] {
            if (self)
                self->openDocumentation();
        };
    if (session && m_company && managesCompany(*m_company)) {
        // The callback keeps its own copy, so it opens the company it was made for; refresh()
        // replaces it when the company changes.
        const Company company = *m_company;
        onSupport = [self, company] {
            if (self)
                self->open(new SupportAccessPage(company));
        };
    }
    m_scope->setCallbacks(std::move(onHelp), std::move(onSupport));
}

void PersistentNavigationShell::applyLayout(bool force)
{
    // Bare unless both a session and a company are present; only then does the width count. It is
    // tested from the widest layout down, and each limit belongs to the wider one: a width of
    // exactly kRailMinWidth gives the rail, one pixel less the drawer.
    Layout wanted = Layout::bare;
    if (hasSession() && m_company)
        wanted = width() >= kFullMinWidth ? Layout::full : width() >= kRailMinWidth ? Layout::rail : Layout::drawer;
    // m_layoutApplied lets the first call through even if the wanted layout equals the member's
    // initial value.
    if (wanted == m_layout && m_layoutApplied && !force)
        return;
    const bool changed = wanted != m_layout || !m_layoutApplied;
    m_layout = wanted;
    m_layoutApplied = true;
    // A drawer left open while the window grows would otherwise remain over the new sidebar.
    if (wanted != Layout::drawer)
        closeDrawer();
    m_topBar->setVisible(wanted == Layout::drawer);
    m_sidebarHost->setVisible(wanted == Layout::rail || wanted == Layout::full);
    m_sidebarHost->setFixedWidth(wanted == Layout::full ? kFullWidth : kRailWidth);
    rebuildSidebars();
    // A forced call comes from refresh(), which emits the signal itself; without this test a
    // change of layout would be announced twice.
    if (changed && !force)
        emit navigationChanged();
}

// Empties all three places and fills only those the current layout uses, so nothing from the
// previous layout remains. The drawer layout fills the drawer and the top bar, rail and full fill
// the fixed column, and bare fills none.
void PersistentNavigationShell::rebuildSidebars()
{
    const auto clear = [](QLayout *layout) {
        // Hidden at once, deleted later: a press may still be on its way out of one.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            // The layout item does not own its widget, so the two are disposed of separately; a
            // spacing item has no widget at all.
            delete item;
        }
    };
    clear(m_sidebarLayout);
    clear(m_drawerLayout);
    clear(m_topBarLayout);
    if (m_layout == Layout::bare || !m_company)
        return;
    // Shown now rather than on the next pass of the event loop, so no frame lacks the entries.
    const auto showAll = [](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *widget = layout->itemAt(i)->widget())
                widget->show();
    };

    const QPointer<PersistentNavigationShell> self(this);
    if (m_layout == Layout::drawer) {
        // Drawer entries close the drawer first and act after the next frame.
        const auto later = [self](std::function<void()> action) {
            if (!self)
                return;
            self->closeDrawer();
            // The shell is the timer's context, so an action still waiting is dropped if the shell
            // is deleted first.
            QTimer::singleShot(0, self, std::move(action));
        };
        SidebarActions actions;
        // The inner call needs no check of `self`, because the timer runs it only while the shell
        // exists.
        actions.home = [self, later] { later([self] { self->goHome(); }); };
        actions.open = [self, later](QWidget *page) {
            QPointer<QWidget> guarded(page);
            later([self, guarded] {
                if (guarded)
                    self->open(guarded);
            });
        };
        // The drawer takes the full form with labels, never the compact one.
        m_drawerLayout->addWidget(buildSidebar(*m_company, m_permission, m_loading, false, actions, m_drawer));

        auto *menu = new QToolButton(m_topBar);
        menu->setObjectName(QStringLiteral("shellMenuButton"));
        menu->setAutoRaise(true);
        menu->setIcon(QIcon(outlinedIcon(kMenuSvg, Qt::white, 24)));
        menu->setIconSize(QSize(24, 24));
        menu->setMinimumSize(48, 48);
        menu->setCursor(Qt::PointingHandCursor);
        menu->setToolTip(translateUiLiteral(QStringLiteral("Menu")));
        connect(menu, &QToolButton::clicked, this, &PersistentNavigationShell::openDrawer);
        m_topBarLayout->addWidget(menu);
        const Company company = *m_company;
        // Stands outside the drawer, so it opens its page at once and does not go through `later`.
        m_topBarLayout->addWidget(new SafeShieldButton(company, 30, [self, company] {
            if (self)
                self->open(new SafePage(company));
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
    // The page has no parent yet, so it must be deleted here when the shell is gone.
    actions.open = [self](QWidget *page) {
        if (self)
            self->open(page);
        else
            delete page;
    };
    // Rail and full share this column and differ only in the compact flag.
    m_sidebarLayout->addWidget(
        buildSidebar(*m_company, m_permission, m_loading, m_layout == Layout::rail, actions, m_sidebarHost));
    showAll(m_sidebarLayout);
}
