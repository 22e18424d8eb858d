/*
 * Builds the pieces the home page's layouts are put together from: top bars, banners, the figures
 * strip, notices, quick actions, the error view and the scrolling column. A builder reads the
 * model, the host's palette and its theme mode at the moment it runs, and fixes the figures and
 * colours in new widgets, so fresh values need a fresh build. Clicks do nothing here themselves:
 * they go out through the callbacks in m_requests, except the language choice, which goes straight
 * to the locale controller. Some builders return null when there is nothing to show, and pieces
 * made without a parent belong to whoever lays them out.
 */
#include "pages/home/dashboard_parts.h"

#include "backend_client/log.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/app_messages.h"
#include "l10n/translate_ui_literal.h"
#include "pages/home/dashboard_model.h"
#include "screen/section_registry.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/brand/morvane_logo.h"
#include "widgets/brand/morvane_theme_icon_button.h"
#include "widgets/brand/morvane_wordmark.h"
#include "widgets/brand/safe_shield_button.h"
#include "widgets/communications/company_board_panel.h"
#include "widgets/controls/busy_page.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/home/dashboard_banner.h"
#include "widgets/home/dashboard_status_strip.h"
#include "widgets/home/dashboard_top_bar.h"
#include "widgets/home/quick_action_tile.h"
#include "widgets/home/quick_actions_grid.h"
#include "widgets/section/section_help_scope.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <functional>

// The host must not be null: builders dereference it for its palette and use it as the place where
// theme mode, translations and help entries are looked up. `wideHeader` affects workspaceHeader()
// alone.
DashboardParts::DashboardParts(const DashboardModel &model, Requests requests, QWidget *host, bool wideHeader)
    : m_model(model)
    , m_requests(std::move(requests))
    , m_host(host)
    , m_wideHeader(wideHeader)
{
}

// One fixed colour for both themes, where the avatar and the notices take theirs from the theme.
QColor DashboardParts::tileIconColour()
{
    return QColor(0x3b, 0x82, 0xf6);
}

// The model's entries come first and the help scope's after them, in the order each source gives.
// Help items bring no icon of their own, so the icon is picked by value: kHelpValue gets "help",
// any other item "support_agent". An entry with an empty value is a separator to the menu that
// draws this list, so it cannot be chosen.
QList<DashboardModel::MenuEntry> DashboardParts::menuEntries(const DashboardModel &model, const QWidget *place,
                                                             bool web)
{
    QList<DashboardModel::MenuEntry> entries = model.menuEntries(web);
    for (const SectionHelpMenuItem &item : SectionHelpScope::menu(place))
        entries.append({item.value, item.label,
                        item.value == SectionHelpScope::kHelpValue ? QStringLiteral("help")
                                                                   : QStringLiteral("support_agent")});
    return entries;
}

QWidget *DashboardParts::progress() const
{
    return busyPage(QStringLiteral("dashboardLoading"));
}

// Has no top bar and no button; the equal stretches above and below keep the message in the middle
// of the page.
QWidget *DashboardParts::noCompany() const
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardNoCompany"));
    auto *layout = new QVBoxLayout(page);
    auto *text = new Text(QStringLiteral("Nessuna azienda associata a questo utente."), TextStyle{}, Qt::AlignCenter,
                          Text::Overflow::Clip, 0, page);
    text->setObjectName(QStringLiteral("dashboardMessage"));
    text->setWordWrap(true);
    layout->addStretch(1);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

// One card for both layouts: on the web layout it has the card look and a fixed width of 560, on
// the classic one it is a bare frame under a top bar. The stretches around it, vertical in `outer`
// and horizontal in `row`, keep it centred.
QWidget *DashboardParts::errorView(bool web) const
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardError"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Passing false gives the bar its wordmark alone, so a page that failed to load offers neither
    // the actions menu nor the account, only the retry.
    if (!web)
        outer->addWidget(classicTopBar(false));
    outer->addStretch(1);
    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("dashboardErrorCard"));
    if (web) {
        card->setProperty("morvaneRole", QStringLiteral("card"));
        card->setFixedWidth(560);
    }
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 26, 28, 26);
    column->setSpacing(14);
    column->addWidget(iconLabel(QStringLiteral("error"), QColor(0xe5, 0x48, 0x4d), 40, card), 0, Qt::AlignHCenter);
    auto *message = new Text(QString(), TextStyle{}, Qt::AlignCenter, Text::Overflow::Clip, 0, card);
    message->setObjectName(QStringLiteral("dashboardErrorText"));
    message->setWordWrap(true);
    // The error is passed apart from the prefix rather than joined to it. Without an error text
    // the second part is empty and the label shows just the prefix.
    message->setText(QStringLiteral("Errore: "), model().errorText().value_or(QString()));
    column->addWidget(message);
    auto *retry = new QPushButton(sectionIcon(SectionIcon::Refresh, QColor(Qt::white)),
                                  translateUiLiteral(QStringLiteral("Riprova")), card);
    retry->setObjectName(QStringLiteral("dashboardRetry"));
    retry->setDefault(true);
    // The button is also the context object, so the connection ends with it when the view is
    // replaced.
    QObject::connect(retry, &QPushButton::clicked, retry, m_requests.retry);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return page;
}

// `onDark` tells what the chip is drawn on, not which theme is active: the classic bar asks for
// white in both themes, while the web bar passes true only in the dark one. Otherwise the colour
// is the host's text colour at build time.
QWidget *DashboardParts::languageSelector(bool onDark) const
{
    auto *chip = new QToolButton;
    chip->setObjectName(QStringLiteral("languageSelector"));
    chip->setToolTip(translateUiLiteral(QStringLiteral("Language")));
    chip->setAccessibleName(chip->toolTip());
    const QColor colour = onDark ? QColor(Qt::white) : m_host->palette().color(QPalette::WindowText);
    chip->setIcon(QIcon(iconPixmap(QStringLiteral("globe"), colour, 20)));
    chip->setIconSize(QSize(20, 20));
    chip->setText(QStringLiteral("▾"));
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setAutoRaise(true);
    chip->setPopupMode(QToolButton::InstantPopup);
    // The "▾" in the button's text already marks the menu, so the style's own indicator is hidden;
    // without this there would be two arrows.
    chip->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    chip->setCursor(Qt::PointingHandCursor);
    auto *menu = new QMenu(chip);
    menu->setObjectName(QStringLiteral("languageMenu"));
    const QList<std::pair<QString, QString>> languages{{QStringLiteral("Italiano"), QStringLiteral("it")},
                                                       {QStringLiteral("English"), QStringLiteral("en")},
                                                       {QStringLiteral("Français"), QStringLiteral("fr")},
                                                       {QStringLiteral("Deutsch"), QStringLiteral("de")}};
    for (const auto &[name, code] : languages) {
        QAction *action = menu->addAction(name); // each language's own name, never translated
        action->setData(code);
        // `code` is captured by value because the list of languages is local and gone by the time
        // an action is triggered. With the host as context, nothing runs once the page is
        // destroyed.
        QObject::connect(action, &QAction::triggered, m_host, [code] {
            if (AppLocaleController *controller = AppLocaleScope::current()) {
                // Not awaited: the controller switches at once and keeps its own failure.
                [](AppLocaleController *target, QString language) -> QCoro::Task<> {
                    // The controller and the language reach this coroutine as parameters, not
                    // captures. Parameters are copied into the coroutine's frame, while captures
                    // would stay in the temporary lambda object, which is destroyed at the end of
                    // the statement, possibly with setLocale() still suspended.
                    try {
                        co_await target->setLocale(language);
                    } catch (const std::exception &error) {
                        // Nobody awaits this task, so an exception let through here would reach no
                        // caller; it ends as a log line and the user sees no message.
                        qCInfo(lcSession).noquote() << "language not saved:" << logText(error);
                    }
                }(controller, code);
            }
        });
    }
    chip->setMenu(menu);
    return chip;
}

// The button holds no menu between clicks. Its handler makes one, runs it, and passes the chosen
// value with the `web` flag to chooseMenuEntry, so that the receiver knows which of the two menus
// the value came from.
QWidget *DashboardParts::actionsButton(bool web, bool onDark) const
{
    auto *button = new QToolButton;
    button->setObjectName(web ? QStringLiteral("webActions") : QStringLiteral("classicActions"));
    // The web bar's tooltip follows the language; the classic one reads "Azioni" in every language.
    button->setToolTip(web ? translateUiLiteral(QStringLiteral("Azioni")) : QStringLiteral("Azioni"));
    button->setAccessibleName(button->toolTip());
    const QColor colour = onDark ? QColor(Qt::white) : m_host->palette().color(QPalette::WindowText);
    button->setIcon(QIcon(iconPixmap(QStringLiteral("more_vert"), colour, 22)));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    // Guarded because the menu runs its own event loop: the page can be destroyed between the
    // click and the choice.
    const QPointer<QWidget> page = m_host;
    QObject::connect(button, &QToolButton::clicked, button, [model = &m_model, choose = m_requests.chooseMenuEntry,
                                                             page, button, web] {
        // Built at each opening, so it follows the company, the rights and the help scope.
        // On the heap: a rebuild while it is open deletes the button, and the menu with it.
        const QPointer<QMenu> menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("dashboardActionsMenu"));
        const QColor iconColour = menu->palette().color(QPalette::WindowText);
        for (const DashboardModel::MenuEntry &entry : menuEntries(*model, page, web)) {
            // An empty value means a divider, whatever the entry's label or icon; such an entry
            // never becomes an action.
            if (entry.value.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            // Labels from the help scope are shown as they come, and only the model's own labels
            // go through the translation.
            const bool help = entry.value == SectionHelpScope::kHelpValue ||
                              entry.value == SectionHelpScope::kSupportValue;
            QAction *action = menu->addAction(QIcon(iconPixmap(entry.icon, iconColour, 20)),
                                              help ? entry.label : translateUiLiteral(entry.label));
            action->setData(entry.value);
        }
        // exec() blocks in a nested event loop until the menu closes, so timers, network replies
        // and resizes are handled meanwhile. After it returns, `button` may be gone and must not
        // be used before the menu has been checked.
        QAction *chosen = menu->exec(button->mapToGlobal(QPoint(0, button->height())));
        // A null menu means the button was deleted while it was open. `chosen` would then point to
        // an action deleted with the menu, so this check has to come before it is read; the choice
        // is dropped.
        if (!menu)
            return;
        // The value is copied out before the menu is scheduled for deletion. Closing the menu
        // without choosing gives a null action, hence an empty string, and the handler stops
        // below.
        const QString value = chosen ? chosen->data().toString() : QString();
        menu->deleteLater();
        if (!page || value.isEmpty())
            return;
        choose(web, value);
    });
    return button;
}

// The web layout shows the avatar with a "▾" beside it, the classic one the avatar alone, since a
// tool button shows only its icon by default. The avatar is painted here, from the model's initial
// and the theme's primary colours.
QWidget *DashboardParts::accountButton(bool web, QWidget *bar) const
{
    auto *account = new QToolButton(bar);
    account->setObjectName(web ? QStringLiteral("accountChip") : QStringLiteral("accountButton"));
    account->setToolTip(model().currentUserName()); // the account's own name, shown as it is
    account->setAccessibleName(account->toolTip());
    account->setAutoRaise(true);
    account->setCursor(Qt::PointingHandCursor);
    if (web)
        account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QString initial = model().accountInitial();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(m_host));
    // Painted at 64 and shown at 32, so there are pixels to spare on a display with a scale of 2.
    QPixmap avatar(64, 64);
    avatar.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so ends the painting, before the pixmap is
        // handed to the icon.
        QPainter painter(&avatar);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.primary);
        painter.drawEllipse(QRectF(0, 0, 64, 64));
        QFont font = painter.font();
        font.setPixelSize(30);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(theme.onPrimary);
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, initial);
    }
    account->setIcon(QIcon(avatar));
    account->setIconSize(QSize(32, 32));
    if (web)
        account->setText(QStringLiteral("▾"));
    // The letter exists only as pixels in the icon; the property keeps it readable from outside.
    account->setProperty("accountInitial", initial);
    QObject::connect(account, &QToolButton::clicked, account, m_requests.openAccount);
    return account;
}

// `compactHeight` lowers the bar from 72 to 58 and changes nothing else. The wordmark has the only
// stretch in the row, which pushes the controls to the right edge.
QWidget *DashboardParts::webTopBar(bool compactHeight) const
{
    const bool dark = MorvaneTheme::modeAt(m_host) == ThemeMode::Dark;
    auto *bar = new DashboardTopBar(false, dark);
    bar->setObjectName(QStringLiteral("webTopBar"));
    bar->setFixedHeight(compactHeight ? 58 : 72);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(new MorvaneWordmark(21, true, Qt::AlignLeft | Qt::AlignVCenter, dark, bar), 1);
    // White is forced only on the dark bar; in the light theme no colour is given and the choice
    // is left to the button.
    row->addWidget(new MorvaneThemeIconButton(dark ? std::optional<QColor>(Qt::white) : std::nullopt, bar));
    row->addWidget(languageSelector(dark));
    row->addWidget(actionsButton(true, dark));
    row->addWidget(accountButton(true, bar));
    return bar;
}

// Without `withCompany` the bar is the wordmark alone, as errorView() needs. With it, the shield
// is added only if the model has a company, while the theme, language, actions and account buttons
// appear either way. The icons are white in both themes, unlike those of webTopBar().
QWidget *DashboardParts::classicTopBar(bool withCompany) const
{
    auto *bar = new DashboardTopBar(true, true);
    bar->setObjectName(QStringLiteral("classicTopBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(6);
    if (withCompany && model().company())
        row->addWidget(new SafeShieldButton(*model().company(), 34, {}, bar));
    row->addWidget(new MorvaneWordmark(21, true, Qt::AlignLeft | Qt::AlignVCenter, true, bar), 1);
    if (!withCompany)
        return bar;
    row->addWidget(new MorvaneThemeIconButton(QColor(Qt::white), bar));
    row->addWidget(languageSelector(true));
    row->addWidget(actionsButton(false, true));
    row->addWidget(accountButton(false, bar));
    return bar;
}

QString DashboardParts::tagline() const
{
    return ::tr(m_host, QStringLiteral("dashboardTagline"));
}

// The height is fixed, so the contents must fit in it. Wide: 215 less the margins of 20 and 22
// leaves 173 for a shield of 118; narrow: 170 less 42 leaves 128 for one of 78. Change the shield
// or the wordmark together with the height. With no company the shield is left out and the text
// column takes the whole row.
QWidget *DashboardParts::workspaceHeader() const
{
    auto *banner = new DashboardBanner;
    banner->setObjectName(QStringLiteral("workspaceHeader"));
    banner->setProperty("wide", m_wideHeader);
    banner->setFixedHeight(m_wideHeader ? 215 : 170);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(m_wideHeader ? 34 : 24, 20, 28, 22);
    row->setSpacing(m_wideHeader ? 28 : 20);
    if (model().company())
        row->addWidget(new SafeShieldButton(*model().company(), m_wideHeader ? 118 : 78, {}, banner), 0,
                       Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(new MorvaneWordmark(m_wideHeader ? 50 : 34, false, Qt::AlignLeft, true, banner), 0,
                      Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    TextStyle style;
    style.pixelSize = 12.5;
    style.weight = QFont::DemiBold;
    style.letterSpacing = 2.2;
    style.color = QColor(0xe8, 0xf0, 0xff);
    auto *line = Text::plain(tagline().toUpper(), style, Qt::AlignLeft | Qt::AlignBottom, Text::Overflow::Ellipsis, 1,
                             banner);
    line->setObjectName(QStringLiteral("dashboardTagline"));
    column->addWidget(line);
    row->addLayout(column, 1);
    return banner;
}

// The narrow counterpart of workspaceHeader(): it shows the logo instead of the company's shield,
// so it never reads the company, and keeps the tagline in its own case, wrapped. The fixed 148
// less the margins of 16 and 14 leaves 118 for the logo of 82.
QWidget *DashboardParts::mobileHero() const
{
    auto *banner = new DashboardBanner;
    banner->setObjectName(QStringLiteral("mobileHero"));
    banner->setFixedHeight(148);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(18, 16, 18, 14);
    row->setSpacing(16);
    row->addWidget(new MorvaneLogo(82, banner), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new MorvaneWordmark(31, false, Qt::AlignLeft, true, banner), 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    TextStyle style;
    style.pixelSize = 12.5;
    style.color = QColor(0xe8, 0xf0, 0xff);
    auto *line = Text::plain(tagline(), style, Qt::AlignLeft | Qt::AlignBottom, Text::Overflow::Ellipsis, 2, banner);
    line->setObjectName(QStringLiteral("dashboardTagline"));
    line->setWordWrap(true);
    column->addWidget(line);
    row->addLayout(column, 1);
    return banner;
}

// The button has only an icon, so its accessible name and tooltip carry the meaning. Height 52
// plus the margins of 8 and 12 makes a bar of 72.
QWidget *DashboardParts::mobileBottomBar() const
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("mobileBottomBar"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 8, 16, 12);
    auto *button = new QPushButton(holder);
    button->setObjectName(QStringLiteral("mobileMenuButton"));
    button->setAccessibleName(translateUiLiteral(QStringLiteral("Apri menu sezioni")));
    button->setToolTip(button->accessibleName());
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(m_host));
    // Filled in the primary colour in both themes, the icon in its on-primary colour.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 14px; }")
                              .arg(theme.primary.name()));
    button->setIcon(QIcon(iconPixmap(QStringLiteral("menu"), theme.onPrimary, 24)));
    button->setIconSize(QSize(24, 24));
    button->setFixedHeight(52);
    button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, m_requests.openMobileMenu);
    row->addWidget(button);
    return holder;
}

// Returns the strip itself when the figures are current, or a holder with the strip and a warning
// line below it when they are stale, so callers should rely only on getting some widget.
QWidget *DashboardParts::status() const
{
    const std::optional<DashboardStats> &stats = model().stats();
    // Takes the field as a pointer to member, so one lambda serves all three figures. Without
    // stats it gives a dash, not "0": a count of 0 is a real result and shows as "0".
    const auto value = [&stats](int DashboardStats::*field) {
        return stats ? QString::number((*stats).*field) : QStringLiteral("—");
    };
    auto *strip = new DashboardStatusStrip(
        {{QStringLiteral("Clienti attivi"), QStringLiteral("people"), QStringLiteral("Clienti"),
          value(&DashboardStats::activeCustomers)},
         {QStringLiteral("Interventi non chiusi"), QStringLiteral("list_clock"), QStringLiteral("Da chiudere"),
          value(&DashboardStats::interventionsToClose)},
         {QStringLiteral("Utenti connessi"), QStringLiteral("online"), QStringLiteral("Online"),
          value(&DashboardStats::usersOnline)}});
    if (!model().statsStale())
        return strip;
    // The last count failed: the figures are what was counted before, or none.
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(strip);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(m_host));
    auto *stale = new Text(QStringLiteral("Dati non aggiornati: il server non risponde."),
                           textStyleOf(12, QFont::Normal, theme.hintText));
    stale->setObjectName(QStringLiteral("dashboardStatsStale"));
    column->addWidget(stale);
    return holder;
}

// The company is dereferenced without a check, so call this only when the model has one. A missing
// permission counts as not being allowed to see the board.
QWidget *DashboardParts::boardPanel() const
{
    const bool board = model().permission() && model().permission()->allows(QStringLiteral("board.view"));
    CompanyBoardPanel::FrameSource source;
    // The chat's board, in the one line of ticker mode.
    source.build = [](const Company &company, QWidget *parent) -> QWidget * {
        SectionRequest request;
        request.board = true;
        request.embedded = true;
        // The registry may return null; that is passed on as it is, and only a real frame is given
        // the parent.
        QWidget *frame = SectionRegistry::instance().create(QStringLiteral("chat"), company, request);
        if (frame)
            frame->setParent(parent);
        return frame;
    };
    // The closures in `source` are moved into the panel and can run long after this function, so
    // they hold the context through a guarded pointer.
    const QPointer<SessionContext> context = model().context();
    // Asked at each call instead of fixed here, so a change of user is noticed. A destroyed
    // context and a session with no user both give an empty id.
    source.userId = [context] {
        const std::optional<User> user = context ? context->user() : std::nullopt;
        return user ? user->id : QString();
    };
    auto *panel = new CompanyBoardPanel(*model().company(), board, std::move(source));
    // Another user gets a line of their own.
    if (context)
        QObject::connect(context, &SessionContext::stateChanged, panel, &CompanyBoardPanel::updateFrame);
    return panel;
}

// Returns null when no shortcut is visible, so that no heading stands over an empty grid; callers
// must check before adding it to a layout.
QWidget *DashboardParts::quickActions() const
{
    const QList<DashboardModel::Tile> tiles = model().visibleShortcuts();
    if (tiles.isEmpty())
        return nullptr;
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("quickActions"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 18, 0, 0);
    column->setSpacing(12);
    TextStyle headingStyle;
    headingStyle.pixelSize = 18;
    headingStyle.weight = QFont::Bold;
    auto *heading = new Text(QStringLiteral("Azioni rapide"), headingStyle, Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Clip, 1, section);
    heading->setObjectName(QStringLiteral("quickActionsHeading"));
    column->addWidget(heading);
    auto *grid = new QuickActionsGrid(section);
    const QColor colour = tileIconColour();
    for (const DashboardModel::Tile &item : tiles) {
        auto *tile = new QuickActionTile(item.id, item.title, item.subtitle, QIcon(iconPixmap(item.icon, colour, 24)));
        // The id is copied into the handler because `tiles` is local to this call. Sending the id
        // rather than the tile lets the receiver look it up among the shortcuts valid at the time
        // of the click.
        QObject::connect(tile, &QuickActionTile::clicked, tile, [open = m_requests.openTile, id = item.id] { open(id); });
        grid->addTile(tile);
    }
    column->addWidget(grid);
    return section;
}

// Gives null, a single frame, or a column of two, depending on how many of the counts are above
// zero; callers must handle the null.
QWidget *DashboardParts::pendingDevicesNotice() const
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(m_host));
    // `name`: "pendingDevices" gives the notice "pendingDevicesNotice", its text and its button.
    const auto notice = [&theme](const QString &name, const QString &text, const QString &icon,
                                 std::function<void()> open) {
        auto *frame = new QFrame;
        frame->setObjectName(name + QStringLiteral("Notice"));
        frame->setProperty("morvaneRole", QStringLiteral("card"));
        auto *row = new QHBoxLayout(frame);
        row->setContentsMargins(16, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(iconLabel(icon, theme.primary, 24, frame));
        auto *label = new Text(QString(), textStyleOf(14, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter,
                               Text::Overflow::Clip, 0, frame);
        label->setObjectName(name + QStringLiteral("Text"));
        label->setWordWrap(true);
        // The text arrives already translated and with its number filled in, so it is set as plain
        // text.
        label->setPlainText(text);
        row->addWidget(label, 1);
        auto *button = new QPushButton(translateUiLiteral(QStringLiteral("Autorizzazioni")), frame);
        button->setObjectName(name + QStringLiteral("Open"));
        button->setCursor(Qt::PointingHandCursor);
        // The frame is the context, so the connection ends with the notice. `open` is this
        // lambda's own copy and can be moved.
        QObject::connect(button, &QPushButton::clicked, frame, std::move(open));
        row->addWidget(button);
        return frame;
    };
    const std::optional<int> &devices = model().pendingDevices();
    const std::optional<int> &vault = model().pendingVaultDevices();
    QList<QFrame *> notices;
    // A count not yet known and a count of 0 both give no notice. One device has a sentence of its
    // own; for 3, the text with "%1" is translated first and the number put in afterwards, so the
    // translation is looked up by one constant string whatever the count.
    if (devices && *devices > 0)
        notices.append(notice(QStringLiteral("pendingDevices"),
                              *devices == 1
                                  ? translateUiLiteral(QStringLiteral("Un dispositivo attende la tua autorizzazione."))
                                  : translateUiLiteral(QStringLiteral("%1 dispositivi attendono la tua autorizzazione."))
                                        .arg(*devices),
                              QStringLiteral("devices"), m_requests.openDeviceAccess));
    if (vault && *vault > 0)
        notices.append(notice(QStringLiteral("pendingVaultDevices"),
                              *vault == 1
                                  ? translateUiLiteral(QStringLiteral("Un dispositivo attende l’accesso al Vault."))
                                  : translateUiLiteral(QStringLiteral("%1 dispositivi attendono l’accesso al Vault."))
                                        .arg(*vault),
                              QStringLiteral("key"), m_requests.openVaultDevices));
    // value(0) on an empty list returns a null pointer instead of failing, so this line covers
    // both no notice and one; a single notice needs no wrapper.
    if (notices.size() < 2)
        return notices.value(0);
    auto *both = new QWidget;
    auto *column = new QVBoxLayout(both);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // as_const keeps the loop from detaching, and so copying, the shared list. Adding the frames
    // to the layout makes `both` their parent.
    for (QFrame *frame : std::as_const(notices))
        column->addWidget(frame);
    return both;
}

// Hands back the scroll area and, through `body`, a widget that is not yet its content. The caller
// must give the body a layout and then call setWidget(), as webColumn() does. The body follows the
// width of the viewport, so the horizontal bar is switched off and contents too wide for it are
// cut.
QScrollArea *DashboardParts::scrollBody(QWidget *view, QWidget **body)
{
    auto *scroll = new QScrollArea(view);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    *body = new QWidget(scroll);
    (*body)->setObjectName(QStringLiteral("dashboardBody"));
    return scroll;
}

// Returns the empty column to fill; `centring` receives the row around it, for callers that place
// something beside the content. `view` must not have a layout yet. A non-null `fixedBar` is put
// above the scroll area and stays in place while the rest scrolls; with null the scroll area takes
// the whole height.
QVBoxLayout *DashboardParts::webColumn(QWidget *view, QWidget *fixedBar, QHBoxLayout **centring)
{
    auto *outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (fixedBar)
        outer->addWidget(fixedBar);
    QWidget *body = nullptr;
    QScrollArea *scroll = scrollBody(view, &body);
    *centring = new QHBoxLayout(body);
    (*centring)->setContentsMargins(24, 20, 24, 0);
    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("dashboardContent"));
    // Limits the content on wide windows: at 1700 the side margins of 24 leave 1652, the content
    // stops at 1500 and the other 152 stay empty. AlignTop below keeps short content at its own
    // height instead of stretching it to the viewport.
    content->setMaximumWidth(1500);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    (*centring)->addWidget(content, 1, Qt::AlignTop);
    // Called once the body has its layout, because QScrollArea needs the layout in place before
    // setWidget() for the body to be shown at its proper size. Widgets added to `column` later are
    // picked up through that layout.
    scroll->setWidget(body);
    // Must follow setWidget(), which turns this property on; set earlier it would be undone, and
    // the body would paint over the page's background.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    return column;
}
