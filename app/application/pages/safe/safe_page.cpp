/*
 * Hosts the whole safe section: an app bar with its menu, a status row and one scrolling column in
 * which a single view is visible at a time. User actions go to SafeScreen, which holds the state
 * and emits changed(); place() answers by choosing the view, enabling the buttons and restoring
 * the scroll position. The page also reports mouse presses to the screen as activity and connects
 * it to the navigator and the snack bar. The session comes from the caller or, if that one does
 * not fit the company, is created and owned here.
 */
#include "pages/safe/safe_page.h"

#include "models/platform/running_version.h"
#include "pages/safe/safe_areas_view.h"
#include "pages/safe/safe_change_pin_view.h"
#include "pages/safe/safe_devices_view.h"
#include "pages/safe/safe_entry_list_view.h"
#include "pages/safe/safe_entry_view.h"
#include "pages/safe/safe_import_view.h"
#include "pages/safe/safe_link_view.h"
#include "pages/safe/safe_pin_view.h"
#include "pages/safe/safe_recovery_view.h"
#include "pages/safe/safe_screen.h"
#include "pages/safe/safe_widgets.h"

#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/safe/safe_session.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace std::chrono_literals;

// With an empty Environment there is no session to share, so the page creates its own.
SafePage::SafePage(Company company, QWidget *parent)
    : SafePage(std::move(company), Environment{}, parent)
{}

SafePage::SafePage(Company company, Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("SafePage"));
    SectionPage::markFrame(this);
    SafeSession *safe = environment.session;
    // A session begun for another company must not be shown here, so it is ignored just like a
    // missing one.
    if (!safe || safe->companyId() != m_company.id()) {
        m_ownSafe =
            std::make_unique<SafeSession>(SafeSession::Environment{environment.client, environment.storage, nullptr});
        // The session is begun before the screen is built on it.
        m_ownSafe->begin(m_company.id());
        safe = m_ownSafe.get();
    }
    m_screen = std::make_unique<SafeScreen>(m_company, *safe, *this);
    connect(m_screen.get(), &SafeScreen::notice, this, [this](const QString &text) {
        // Looked up for each notice rather than stored, as the page may not have been placed in
        // its window yet. Without a host the notice is dropped.
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(text, 2s);
    });
    // Needs m_screen: the views, the search field and several connections are taken from it.
    build();
    // After the views' own connections: the view shown and the one leaving follow the change
    // first, the one coming reads the screen as it shows.
    connect(m_screen.get(), &SafeScreen::changed, this, &SafePage::place);
    // Installed on the application because a press goes to the child widget under the pointer and
    // would not reach a filter on the page alone.
    qApp->installEventFilter(this);
    Navigator::setBackHandler(this, [this] {
        // The handler returns true even when back() stayed on the page, since the step was then
        // used up inside the safe.
        back();
        return true;
    });
    // Comes last, so that changes it announces find all views built and place() connected.
    m_screen->retry();
}

// The signals are cut before dispose(), so that a change announced while closing cannot run
// place() on a page half torn down. The views are child widgets, deleted by the base class after
// m_screen is gone, so their destructors must not use the screen.
SafePage::~SafePage()
{
    qApp->removeEventFilter(this);
    disconnect(m_screen.get(), nullptr, this, nullptr);
    m_screen->dispose();
}

// Creates all widgets once and leaves every view hidden. Which one is seen, and which buttons are
// enabled, is decided only in place().
void SafePage::build()
{
    using namespace safe_widgets;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("safeAppBar"));
    SectionPage::markTopBar(bar);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    const QColor ink = palette().color(QPalette::WindowText);
    const auto tool = [bar, ink](const QString &icon, const QString &tip, const QString &name) {
        auto *button = new QToolButton(bar);
        button->setObjectName(name);
        button->setIcon(QIcon(iconPixmap(icon, ink, 24)));
        button->setProperty(safe_widgets::kIconProperty, icon);
        button->setIconSize(QSize(24, 24));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setMinimumSize(44, 44);
        button->setAutoRaise(true);
        return button;
    };
    m_backButton = tool(QStringLiteral("arrow_back"), QStringLiteral("Indietro"), QStringLiteral("safeBack"));
    connect(m_backButton, &QToolButton::clicked, this, &SafePage::back);
    barRow->addWidget(m_backButton);
    QLabel *title = label(QStringLiteral("Cassaforte"), Kind::Heading, bar);
    barRow->addWidget(title, 1);
    QToolButton *homeButton = tool(QStringLiteral("house"), QStringLiteral("Home"), QStringLiteral("safeHome"));
    connect(homeButton, &QToolButton::clicked, this, &SafePage::home);
    barRow->addWidget(homeButton);
    m_searchButton = tool(QStringLiteral("search"), QStringLiteral("Cerca"), QStringLiteral("safeSearchButton"));
    connect(m_searchButton, &QToolButton::clicked, this, &SafePage::toggleSearch);
    barRow->addWidget(m_searchButton);
    QToolButton *menuButton =
        tool(QStringLiteral("menu"), QStringLiteral("Menu Cassaforte"), QStringLiteral("safeMenu"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("safeMenuList"));
    // The value serves three times: as the action's data, as the key for menuEnabled() and as the
    // command for menu(). A new entry must be added to both functions, or it stays disabled.
    const auto entry = [this, menu](const QString &value, const QString &text) {
        QAction *action = menu->addAction(text);
        action->setData(value);
        // The explicit this-> is needed because the local variable menu hides the method of the
        // same name.
        connect(action, &QAction::triggered, this, [this, value] { this->menu(value); });
    };
    entry(QStringLiteral("import"), QStringLiteral("Importa password"));
    entry(QStringLiteral("export"), QStringLiteral("Esporta password e note"));
    menu->addSeparator();
    entry(QStringLiteral("version"), QStringLiteral("Versione"));
    entry(QStringLiteral("help"), QStringLiteral("Aiuto"));
    menu->addSeparator();
    entry(QStringLiteral("recover"), QStringLiteral("Recupera PIN con file e codice"));
    entry(QStringLiteral("prepare"), QStringLiteral("Prepara recupero del PIN"));
    entry(QStringLiteral("verify"), QStringLiteral("Codice di verifica"));
    entry(QStringLiteral("lock"), QStringLiteral("Blocca Cassaforte"));
    // The entries are brought up to date each time the menu opens, so place() need not track them.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions()) {
            const QString value = action->data().toString();
            // Separators are actions too, but carry no data.
            if (value.isEmpty())
                continue;
            action->setEnabled(menuEnabled(value));
            if (value == QLatin1String("recover"))
                action->setText(m_screen->accountMode() ? QStringLiteral("Recupera PIN con codice")
                                                        : QStringLiteral("Recupera PIN con file e codice"));
        }
    });
    menuButton->setMenu(menu);
    barRow->addWidget(menuButton);
    outer->addWidget(bar);

    m_scroll = seeThroughScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("safeScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll, 1);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 20, 16, 20);
    auto *body = new QWidget(content);
    body->setObjectName(QStringLiteral("safeBody"));
    // The body takes the width up to 720 pixels and the empty stretches share what is left: in a
    // space of 944 pixels, about 112 on each side.
    body->setMaximumWidth(720);
    centre->addStretch(0);
    centre->addWidget(body, 1);
    centre->addStretch(0);
    QVBoxLayout *items = column(body, 14);

    // The progress and the message share the row of "Cambia PIN", beside it: below it they
    // pushed the view down as they came and went (the PIN pad moved under the user's finger).
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(14);
    auto *notes = new QVBoxLayout;
    notes->setSpacing(4);
    m_progress = new QProgressBar(body);
    // An empty range makes Qt show a moving bar without a percentage, as the length of the work is
    // not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(4);
    notes->addWidget(m_progress);
    m_message = label(QString(), Kind::Large, body);
    m_message->setObjectName(QStringLiteral("safeMessage"));
    notes->addWidget(m_message);
    statusRow->addLayout(notes, 1);
    m_changePinButton = outlined(QStringLiteral("Cambia PIN"), QStringLiteral("dialpad"), body);
    m_changePinButton->setObjectName(QStringLiteral("safeChangePin"));
    connect(m_changePinButton, &QPushButton::clicked, m_screen.get(), &SafeScreen::openChangePin);
    statusRow->addWidget(m_changePinButton, 0, Qt::AlignRight | Qt::AlignTop);
    items->addLayout(statusRow);
    // The search field belongs to the screen's interface but is displayed here. Changing its
    // parent also hides it, and place() shows it when the search is open.
    m_screen->searchField()->setParent(body);
    items->addWidget(m_screen->searchField());
    m_retry = outlined(QStringLiteral("Riprova"), QStringLiteral("restart"), body);
    m_retry->setObjectName(QStringLiteral("safeRetry"));
    connect(m_retry, &QPushButton::clicked, m_screen.get(), &SafeScreen::retry);
    items->addWidget(m_retry, 0, Qt::AlignLeft);

    // Only the current view is shown, so the column is as tall as that view alone.
    auto *views = new QWidget(body);
    QVBoxLayout *viewColumn = column(views, 0);
    SafeScreen &screen = *m_screen;
    m_pinView = new SafePinView(screen, this);
    m_changePinView = new SafeChangePinView(screen);
    m_recoveryView = new SafeRecoveryView(screen);
    m_linkView = new SafeLinkView(screen);
    m_areasView = new SafeAreasView(screen);
    m_devicesView = new SafeDevicesView(screen);
    m_entryView = new SafeEntryView(screen);
    m_entryListView = new SafeEntryListView(screen);
    m_importView = new SafeImportView(screen);
    m_views = {m_pinView,    m_changePinView, m_recoveryView, m_linkView,     m_areasView,
               m_importView, m_devicesView,   m_entryView,    m_entryListView};
    for (QWidget *view : std::as_const(m_views)) {
        // An explicitly hidden child stays hidden when its parent is shown; without this, all
        // views would appear together with the page.
        view->hide();
        viewColumn->addWidget(view);
    }
    items->addWidget(views);
    items->addStretch(1);
    // The scroll area takes ownership of content, which was created without a parent.
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
}

void SafePage::changeEvent(QEvent *event)
{
    // The theme arrives once the page is placed, and changes while it is open.
    if (event->type() == QEvent::PaletteChange)
        safe_widgets::recolourIcons(this);
    QWidget::changeEvent(event);
}

bool SafePage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees events of all kinds of objects, so the type is checked before the cast.
    // Presses in other windows do not count as activity. A press that a child ignores is passed to
    // its parents and comes through here again, so activity() must tolerate repeated calls. The
    // event itself is never held back.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && (watched == this || isAncestorOf(static_cast<QWidget *>(watched))))
        m_screen->activity();
    return QWidget::eventFilter(watched, event);
}

void SafePage::back()
{
    // False means that the screen has used the step itself, for instance to leave an inner view;
    // only on true does the page close.
    if (!m_screen->back())
        return;
    // The check for the current page keeps a late call from removing another page that lies on top
    // of this one.
    if (Navigator *navigator = Navigator::of(this);
        navigator && navigator->currentPage() == this && navigator->canPop())
        navigator->pop();
}

void SafePage::home()
{
    // Locks first, so the safe is not left open behind the first page.
    m_screen->lock();
    if (Navigator *navigator = Navigator::of(this))
        navigator->popToFirst();
}

void SafePage::toggleSearch()
{
    m_screen->toggleSearch();
    // The flag is read after the toggle, so focus moves to the field only when the search has just
    // been opened.
    if (m_screen->state().searchOpen)
        m_screen->searchField()->setFocus();
}

// The single rule for both the look of the menu and the execution in menu(). Recovery needs a
// locked safe with a store, preparing and verifying an unlocked one. Locking is possible even
// while busy; version and help are always available, and an unknown value is refused.
bool SafePage::menuEnabled(const QString &value) const
{
    const SafeScreen &screen = *m_screen;
    const SafeSession &safe = screen.session();
    const bool free = !screen.state().busy;
    if (value == QLatin1String("recover"))
        return free && safe.store() && screen.locked();
    if (value == QLatin1String("prepare") || value == QLatin1String("verify"))
        return free && !screen.locked();
    if (value == QLatin1String("lock"))
        return !screen.locked();
    // Import and export need an open area and no entry in the editor. Because this includes the
    // test for an open area, the import line below can use openArea() directly.
    const bool areaFree = free && !screen.locked() && safe.openArea() && !screen.entries().editing();
    if (value == QLatin1String("export"))
        return areaFree && !screen.entries().list().isEmpty();
    if (value == QLatin1String("import"))
        return areaFree && safe.openArea()->writable();
    return value == QLatin1String("version") || value == QLatin1String("help");
}

void SafePage::menu(const QString &value)
{
    // Checked again here, because the state can change between opening the menu and choosing an
    // entry.
    if (!menuEnabled(value))
        return;
    if (value == QLatin1String("version")) {
        const RunningVersion running = RunningVersion::current();
        showInformation(QStringLiteral("Versione Morvane"),
                        running.version + QStringLiteral(" (") + running.buildText + QStringLiteral(")"));
    } else if (value == QLatin1String("help")) {
        showInformation(
            QStringLiteral("Aiuto Cassaforte"),
            QStringLiteral(
                "Scegli l’area personale o aziendale. La ricerca filtra titoli e nomi utente nell’area aperta. "
                "Esporta salva tutte le voci dell’area in un file JSON compatibile con Importa password. Il "
                "file contiene password e note leggibili: conservalo in un luogo protetto. ")
                + (m_screen->accountMode()
                       ? QStringLiteral("Usa lo stesso PIN su tutti i dispositivi collegati al tuo account. Il codice "
                                        "di recupero permette di impostare un nuovo PIN.")
                       : QStringLiteral("Il file e il codice di recupero servono invece per recuperare l’accesso.")));
    } else if (value == QLatin1String("recover")) {
        m_screen->pickRecovery();
    } else if (value == QLatin1String("prepare")) {
        m_screen->prepareRecovery();
    } else if (value == QLatin1String("verify")) {
        showInformation(QStringLiteral("Codice di verifica"), m_screen->session().fingerprint());
    } else if (value == QLatin1String("lock")) {
        m_screen->lock();
    } else if (value == QLatin1String("import")) {
        m_screen->chooseImport();
    } else if (value == QLatin1String("export")) {
        m_screen->armExport();
    }
}

void SafePage::showInformation(const QString &title, const QString &body)
{
    // Created anew for each call, with the page as parent. The text sits in a read-only editor
    // rather than a label, so a long text scrolls and a code can be selected.
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("safeInformation"));
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(safe_widgets::label(title, safe_widgets::Kind::Title, dialog));
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("safeInformationBody"));
    text->setReadOnly(true);
    text->setPlainText(body);
    text->setMinimumSize(360, 120);
    layout->addWidget(text);
    QPushButton *close = safe_widgets::outlined(QStringLiteral("Chiudi"), {}, dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    showInWindowDialog(dialog);
}

// ---- Frame -------------------------------------------------------------------------------------

void SafePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The padding depends on the size of the page, so it is recomputed on each resize as well as
    // in place().
    fitPadding();
}

void SafePage::fitPadding()
{
    // Width and height are judged separately: a page of 800 by 600 gets 28 pixels at the sides and
    // 8 above and below.
    const int sidePadding = width() >= 600 ? 28 : 16;
    // A short window keeps the PIN pad's last button in view.
    const int endPadding = height() >= 640 ? 20 : 8;
    if (auto *centre = qobject_cast<QHBoxLayout *>(m_scroll->widget()->layout()))
        centre->setContentsMargins(sidePadding, endPadding, sidePadding, endPadding);
}

// Runs on every change of the screen and derives everything from its current state, so repeated
// calls with the same state do no harm. The signal's argument is not used.
void SafePage::place(bool)
{
    const SafeScreen &screen = *m_screen;
    const SafeScreen::State &s = screen.state();
    const SafeSession &safe = screen.session();
    const bool unlocked = !screen.locked();
    QWidget *view = nullptr;
    // The order is a ranking, and the first match wins. The PIN comes before everything, so a
    // locked safe never shows another view, whatever else is still set. A PIN change and a
    // recovery package come before any area; within an open area, an import table comes before the
    // devices, and those before an entry.
    if (!unlocked)
        view = m_pinView;
    else if (s.changePinOpen)
        view = m_changePinView;
    else if (screen.recovery().package())
        view = m_recoveryView;
    else if (s.awaitingLink && !safe.openArea())
        view = m_linkView;
    else if (!safe.openArea())
        view = m_areasView;
    else if (screen.importing().table())
        view = m_importView;
    else if (screen.devices().rows())
        view = m_devicesView;
    else if (screen.entries().selected() || screen.entries().editing())
        view = m_entryView;
    else
        view = m_entryListView;
    QString key;
    // The editor is tested first because a new entry has no id and perhaps no selection; it gets
    // "safe-editor-new". The detail branch may use selected() directly, since m_entryView without
    // editing was chosen for that very reason.
    if (view == m_entryView && screen.entries().editing())
        key = QStringLiteral("safe-editor-")
              + (screen.entries().edited() ? screen.entries().edited()->id() : QStringLiteral("new"));
    else if (view == m_entryView)
        key = QStringLiteral("safe-detail-") + screen.entries().selected()->id();
    else
        key = QStringLiteral("safe-list-") + (safe.openArea() ? safe.openArea()->id() : QStringLiteral("areas"));

    const bool account = screen.accountMode();
    m_backButton->setEnabled(!s.busy);
    m_searchButton->setEnabled(unlocked && safe.openArea() && !s.busy);
    m_changePinButton->setEnabled(account && unlocked && !s.busy);
    m_changePinButton->setToolTip(account ? QStringLiteral("Cambia il PIN su tutti i dispositivi")
                                          : QStringLiteral("Disponibile con il nuovo PIN unico dell’account"));
    screen.searchField()->setVisible(s.searchOpen && unlocked && safe.openArea());
    m_progress->setVisible(s.busy);
    m_message->setText(s.message);
    m_message->setVisible(!s.message.isEmpty());
    // Offered only when the session has no store and no attempt is running.
    m_retry->setVisible(!safe.store() && !s.busy);
    fitPadding();

    // Only a new key moves the scroll bar; an ordinary refresh of the same view leaves the user
    // where they were.
    if (key != m_scrollKey) {
        // The bar still shows the old view's position here, so it is saved under the old key
        // before that is replaced. On the first call there is no key and nothing to save.
        if (!m_scrollKey.isEmpty())
            m_scrollPositions.insert(m_scrollKey, m_scroll->verticalScrollBar()->value());
        m_scrollKey = key;
        // A key not seen before gives 0, so a new view starts at the top.
        const int position = m_scrollPositions.value(key);
        // Delayed until control returns to the event loop, because the new view is only shown
        // below and the bar clamps values to its present range: 300 set while the maximum is still
        // 100 would end as 100.
        QTimer::singleShot(0, m_scroll, [scroll = QPointer<QScrollArea>(m_scroll), position] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(position);
        });
    }
    // Each view reads the screen itself, when it shows and while it is shown.
    if (view != m_shownView) {
        // The old view is hidden before the new one is shown, so the column never has to hold both
        // heights at once.
        if (m_shownView)
            m_shownView->hide();
        view->show();
        m_shownView = view;
    }
}
