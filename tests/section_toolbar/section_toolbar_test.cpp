/*
 * Checks the section toolbar and its menus on real widgets: which rows a page's actions give and
 * in what order, which handler a click runs, and how find, print, density, help and failures
 * behave. openPage() builds a window with navigator, help scope, message host and a pushed page;
 * cleanup() removes it and puts the printer hook and the language back. Handlers made by record()
 * append their name to a list that the case compares. Results that may arrive after the click are
 * awaited with the QTRY macros.
 */
#include "support/applied_look_kept.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/screenshots.h"

#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "utils/app_exception.h"
#include "screen/message_host.h"
#include "widgets/section/mobile_section_menu.h"
#include "screen/navigator.h"
#include "widgets/section/page_find_dialog.h"
#include "widgets/section/section_help_scope.h"
#include "screen/section_page.h"
#include "widgets/section/section_print_hook.h"
#include "widgets/text/text.h"
#include "theme/morvane_theme.h"
#include "widgets/section/unified_section_actions.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QWidgetAction>
#include <QScrollArea>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <functional>
#include <memory>

using ActionsFactory = std::function<QList<SectionAction>(QStringList *log)>;
// Lets a factory be stored in a test column. The rows are built before a case has its log, so they
// hold a function that takes the log rather than finished actions.
Q_DECLARE_METATYPE(ActionsFactory)

namespace {

// Records which handler ran, so a case can tell the page's entry from the toolbar's.
SectionCallback record(QStringList *log, QString name)
{
    // Only the pointer is captured, so the list has to live as long as the callback can run.
    return [log, name] { log->append(name); };
}

// What the user sees in an open menu: one row per item, "(off)" after a disabled one.
QStringList menuRows(QMenu *menu)
{
    // Keeps menu order and repeated texts, so a comparison also catches wrong places and
    // duplicates.
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return texts;
}

// The first row with exactly this text, or nullptr. A disabled row is found by its bare text,
// without the "(off)" that menuRows() adds.
QAction *menuRow(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Runs the event loop for up to 2 s until a visible top-level widget has this object name. The
// result is nullptr on timeout, and also when the widget found is not a T.
template <typename T> T *openNamedDialog(const QString &name)
{
    T *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Visibility matters because a dialog closed earlier may still exist under the same
            // name.
            if (widget->objectName() == name && widget->isVisible())
                found = qobject_cast<T *>(widget);
        }
        return found != nullptr;
    }, 2000);
    return found;
}

// Held through a shared_ptr that the printer lambda copies, so the hook stays valid after a case
// returns and until cleanup() removes it.
struct PrintRecorder
{
    QList<SectionListPrintJob> jobs;
};

} // namespace

class SectionToolbarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this after each test function and each data row, failed ones included.
    void cleanup();

    void menuEntries_data();
    void menuEntries();
    void firstOfDuplicateLabelsWinsAndDisabledCannotBeChosen();
    void pageEsciReplacesSignOut();
    void controlRowTakesItsOwnInput();
    void controlRowCaption_data();
    void controlRowCaption();
    void helpScopeChangeShowsInNextMenu();
    void failingEntryShowsMessageOnlyWhileShown();
    void searchButton_data();
    void searchButton();
    void findInPage_data();
    void findInPage();
    void findChoiceScrollsToFirstPlace();
    void printCurrentSection_data();
    void printCurrentSection();
    void densityDialog();
    void standaloneStandardActions_data();
    void standaloneStandardActions();
    void mobileMenuItems_data();
    void mobileMenuItems();
    void mobileMenuValues_data();
    void mobileMenuValues();
    void mobileMenuPrint();
    void helpScope_data();
    void helpScope();
    void screenshots();

private:
    // A window with a snack bar host, a help scope around a navigator, and a pushed page whose
    // top bar holds the toolbar above a scrollable body.
    UnifiedSectionActions *openPage(QList<SectionAction> actions, UnifiedSectionActions::Options options = {});

    FakePreferences m_preferences;
    std::unique_ptr<AppLocaleController> m_locale;
    // Built on a raw pointer to m_locale, hence declared after it and released before it.
    std::unique_ptr<AppLocaleScope> m_localeScope;
    std::unique_ptr<QWidget> m_window;
    // This and the raw pointers below belong to the widget tree under m_window. They are valid
    // from openPage() until cleanup() or the next openPage().
    SectionHelpScope *m_scope = nullptr;
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    QWidget *m_page = nullptr;
    QWidget *m_topBar = nullptr;
    QVBoxLayout *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    std::shared_ptr<PrintRecorder> m_printed;
};

void SectionToolbarTest::initTestCase()
{
    Platform::setPreferences(&m_preferences);
    m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
    m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
}

void SectionToolbarTest::cleanupTestCase()
{
    m_localeScope.reset();
    // The platform holds a pointer to a member of this object, so it is cleared before the object
    // goes away.
    Platform::setPreferences(nullptr);
}

void SectionToolbarTest::cleanup()
{
    m_window.reset();
    // The hook is global. The cases that expect "Stampa non disponibile" rely on none being
    // installed at their start.
    setSectionListPrinter({});
    // The row that chooses German leaves the language changed, while the expected menu texts are
    // Italian.
    if (m_locale->languageCode() != u"it")
        awaitTask(m_locale->setLocale(QStringLiteral("it")));
}

// Returns the toolbar of a page that is already pushed and shown. Callbacks of the help scope and
// widgets of the body are added afterwards through m_scope and m_body.
UnifiedSectionActions *SectionToolbarTest::openPage(QList<SectionAction> actions, UnifiedSectionActions::Options options)
{
    // A second call within a case destroys the earlier window with its widgets, so pointers taken
    // from it must not be used again.
    m_window = std::make_unique<QWidget>();
    // The fixed size leaves the scroll area too short for the sixty-odd labels of
    // findChoiceScrollsToFirstPlace(), so there is something to scroll.
    m_window->resize(720, 480);
    auto *outer = new QVBoxLayout(m_window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    m_scope = new SectionHelpScope(m_navigator, m_window.get());
    outer->addWidget(m_scope);
    m_messages = new MessageHost(m_window.get());
    m_navigator->setFirstPage(new QLabel(QStringLiteral("Prima pagina")));

    m_page = new QWidget;
    SectionPage::markFrame(m_page);
    auto *pageLayout = new QVBoxLayout(m_page);
    m_topBar = new QWidget(m_page);
    SectionPage::markTopBar(m_topBar);
    auto *barLayout = new QHBoxLayout(m_topBar);
    // Expected as the document title when the page is printed, whereas find-in-page must not offer
    // it.
    barLayout->addWidget(new Text(QStringLiteral("Clienti"), m_topBar));
    barLayout->addStretch(1);
    auto *toolbar = new UnifiedSectionActions(std::move(actions), std::move(options), m_topBar);
    barLayout->addWidget(toolbar);
    pageLayout->addWidget(m_topBar);
    m_scroll = new QScrollArea(m_page);
    // Lets the content widget grow with the labels that cases add to m_body later.
    m_scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    m_body = new QVBoxLayout(content);
    // The content needs its layout before it is handed over; QScrollArea does not show a widget
    // whose layout comes later.
    m_scroll->setWidget(content);
    pageLayout->addWidget(m_scroll);
    // Depth is 2 from here on, the number that cases compare with to see whether the page was
    // left.
    m_navigator->push(m_page);
    m_window->show();
    return toolbar;
}

void SectionToolbarTest::menuEntries_data()
{
    QTest::addColumn<ActionsFactory>("actions");
    QTest::addColumn<int>("filters"); // -1 no filter callback, 0 visibility absent, 1 shown, 2 hidden
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("support");
    QTest::addColumn<QStringList>("expected");

    const ActionsFactory none = [](QStringList *) { return QList<SectionAction>(); };
    QTest::newRow("empty page outside help") << none << -1 << false << false << QStringList{"Esci"};
    QTest::newRow("empty page, owner") << none << -1 << true << true << QStringList{"Aiuto", "Assistenza", "Esci"};
    QTest::newRow("empty page, technician") << none << -1 << true << false << QStringList{"Aiuto", "Esci"};
    // The order follows the kind of entry and not the order given: the page's own entry first,
    // then Aggiorna, then the delete.
    QTest::newRow("Elimina with the outlined delete icon between Aggiorna and Aiuto")
        << ActionsFactory([](QStringList *log) {
               return QList<SectionAction>{
                   SectionAction::iconButton(SectionIcon::DeleteOutlined, "Elimina", record(log, "delete")),
                   SectionAction::iconButton(SectionIcon::Refresh, "Aggiorna", record(log, "refresh")),
                   SectionAction::iconButton(SectionIcon::Add, "Nuovo cliente", record(log, "add"))};
           })
        << -1 << true << true << QStringList{"Nuovo cliente", "Aggiorna", "Elimina", "Aiuto", "Assistenza", "Esci"};
    // For "Aggiorna" the label outweighs the icon. "Svuota" has the filled icon and ranks as an
    // ordinary entry, so it comes first although it was given last.
    QTest::newRow("Aggiorna keeps its place with the delete icon; filled delete is no delete")
        << ActionsFactory([](QStringList *log) {
               return QList<SectionAction>{
                   SectionAction::iconButton(SectionIcon::DeleteOutlined, "Aggiorna", record(log, "refresh")),
                   SectionAction::iconButton(SectionIcon::DeleteOutlined, "Rimuovi", record(log, "remove")),
                   SectionAction::iconButton(SectionIcon::Delete, "Svuota", record(log, "clear"))};
           })
        << -1 << false << false << QStringList{"Svuota", "Aggiorna", "Rimuovi", "Esci"};
    // Without a label the text falls back to "Azione". These two are both kept, unlike entries
    // that share a label of their own, where only the first stays.
    QTest::newRow("label-less icon buttons are two Azione entries")
        << ActionsFactory([](QStringList *log) {
               return QList<SectionAction>{SectionAction::iconButton(SectionIcon::Edit, {}, record(log, "a")),
                                           SectionAction::iconButton(SectionIcon::None, {}, record(log, "b"))};
           })
        << -1 << false << false << QStringList{"Azione", "Azione", "Esci"};
    // A delete that may not run is shown disabled rather than left out, and onSearch gives no row
    // at all.
    QTest::newRow("standard actions with a selection that may not be deleted")
        << ActionsFactory([](QStringList *log) {
               StandardSectionActions standard;
               standard.onSearch = record(log, "search");
               standard.onRefresh = record(log, "refresh");
               standard.onDeleteSelected = record(log, "delete");
               standard.canDeleteSelected = false;
               standard.onViewChanged = [](int) {};
               return QList<SectionAction>{standard};
           })
        << -1 << true << false
        << QStringList{"Visualizzazione", "Stampa / Esporta PDF", "Aggiorna", "Elimina selezionati (off)", "Aiuto",
                       "Esci"};
    // Printing is offered without any print handler, while the density and delete rows appear only
    // when their callbacks are set.
    QTest::newRow("standard actions without delete or density")
        << ActionsFactory([](QStringList *log) {
               StandardSectionActions standard;
               standard.onRefresh = record(log, "refresh");
               return QList<SectionAction>{standard};
           })
        << -1 << false << false << QStringList{"Stampa / Esporta PDF", "Aggiorna", "Esci"};
    // The label names what a click will do: filters shown (1) gives "Nascondi filtri", hidden (2)
    // gives "Mostra filtri", and an unknown state (0) the neutral "Filtri".
    for (const auto &[filters, label] : {std::pair{0, "Filtri"}, {1, "Nascondi filtri"}, {2, "Mostra filtri"}}) {
        QTest::newRow(qPrintable(QStringLiteral("filter entry first: ") + label))
            << ActionsFactory([](QStringList *log) {
                   StandardSectionActions standard;
                   standard.onRefresh = record(log, "refresh");
                   standard.onViewChanged = [](int) {};
                   return QList<SectionAction>{SectionAction::iconButton(SectionIcon::Add, "Nuovo", record(log, "add")),
                                               standard};
               })
            << filters << true << false
            << QStringList{label, "Visualizzazione", "Stampa / Esporta PDF", "Nuovo", "Aggiorna", "Aiuto", "Esci"};
    }
    // A Home entry is dropped whether it is known by the marker, by the Home icon under another
    // label, or by the label "Home" with another icon. Groups are flattened, and an empty wrapper
    // gives no row.
    QTest::newRow("home and log markers, groups and wrappers")
        << ActionsFactory([](QStringList *log) {
               return QList<SectionAction>{
                   SectionAction::group({SectionAction::homeButton(),
                                         SectionAction::iconButton(SectionIcon::Home, "Casa", record(log, "home")),
                                         SectionAction::iconButton(SectionIcon::Edit, "Modifica", record(log, "edit"))}),
                   SectionAction::wrapper(SectionAction::iconButton(SectionIcon::Share, "Condividi", record(log, "share"))),
                   SectionAction::wrapper(std::nullopt),
                   SectionAction::logButton(),
                   SectionAction::iconButton(SectionIcon::Custom, "Home", record(log, "home2"))};
           })
        << -1 << false << false << QStringList{"Modifica", "Condividi", "Esci"};
    // The items of the pop-up become rows of the toolbar's own menu. The untitled one shows its
    // value, "export_csv", and the disabled one stays as "(off)".
    QTest::newRow("a page's pop-up menu: selectable items only, value as fallback label")
        << ActionsFactory([](QStringList *log) {
               auto items = [](const QWidget *) {
                   SectionMenuItem untitled;
                   untitled.value = "export_csv";
                   return QList<SectionMenuItem>{SectionMenuItem::item("sort", "Ordina per nome", SectionIcon::Sort),
                                                 SectionMenuItem::divider(), untitled,
                                                 SectionMenuItem::item("archive", "Archivia", SectionIcon::None, false)};
               };
               return QList<SectionAction>{SectionAction::popupMenu(
                   SectionIcon::MoreVert, "Opzioni", items, [log](QString value) { log->append(value); })};
           })
        << -1 << false << false << QStringList{"Ordina per nome", "export_csv", "Archivia (off)", "Esci"};
    // A plain control has no label for the menu, so its own text, "Periodo" or "Tecnico", is not
    // used; both rows are kept under the same name.
    QTest::newRow("styled buttons show their text, other controls are Strumenti")
        << ActionsFactory([](QStringList *log) {
               return QList<SectionAction>{
                   SectionAction::styledButton("Salva", record(log, "save")),
                   SectionAction::styledButton("Annulla", record(log, "cancel")),
                   SectionAction::control([] { return new QLabel("Periodo"); }),
                   SectionAction::control([] { return new QLabel("Tecnico"); })};
           })
        << -1 << false << false << QStringList{"Salva", "Annulla", "Strumenti", "Strumenti", "Esci"};
    // Language and Home are switched on to prove that the toolbar leaves them out, and "Esci"
    // appears once, as the toolbar's own last row.
    QTest::newRow("mobile menu: density, print and actions, never its language, Home or exit")
        << ActionsFactory([](QStringList *log) {
               MobileSectionMenu menu;
               menu.documentTitle = "Elenco interventi";
               menu.showPrint = true;
               menu.showLanguage = true;
               menu.showHome = true;
               menu.onViewChanged = [](int) {};
               menu.actions = {{"Ordina", SectionIcon::Sort, {}, record(log, "sort"), true},
                               {"Esporta", SectionIcon::Download, {}, record(log, "export"), false}};
               return QList<SectionAction>{menu};
           })
        << -1 << true << false
        << QStringList{"Visualizzazione", "Stampa / Esporta PDF", "Ordina", "Esporta (off)", "Aiuto", "Esci"};
    // Both a "Chiudi ricerca" label and a Search icon count as search, which belongs to the
    // toolbar's search button; searchButton() covers that side.
    QTest::newRow("a search icon button is no entry")
        << ActionsFactory([](QStringList *log) {
               return QList<SectionAction>{
                   SectionAction::iconButton(SectionIcon::Close, "Chiudi ricerca", record(log, "search")),
                   SectionAction::iconButton(SectionIcon::Search, {}, record(log, "search2"))};
           })
        << -1 << false << false << QStringList{"Esci"};
}

void SectionToolbarTest::menuEntries()
{
    QFETCH(ActionsFactory, actions);
    QFETCH(int, filters);
    QFETCH(bool, help);
    QFETCH(bool, support);
    QFETCH(QStringList, expected);

    QStringList log;
    UnifiedSectionActions::Options options;
    if (filters >= 0) {
        options.onToggleFilters = record(&log, "filters");
        // With 0 the optional stays unset, which is a state of its own; 1 stores true and 2 stores
        // false.
        if (filters > 0)
            options.filtersVisible = filters == 1;
    }
    UnifiedSectionActions *toolbar = openPage(actions(&log), options);
    // A null callback means that the entry is not offered. The technician's row passes help and a
    // null support, so "Assistenza" is missing there.
    if (help || support)
        m_scope->setCallbacks(help ? SectionHelpScope::Callback([&log] { log.append("help"); }) : nullptr,
                              support ? SectionHelpScope::Callback([&log] { log.append("support"); }) : nullptr);
    // popup() returns at once, unlike exec(), so the rows can be read while the menu is open.
    toolbar->overflowMenu()->popup(QPoint(0, 0));
    QCOMPARE(menuRows(toolbar->overflowMenu()), expected);
    toolbar->overflowMenu()->hide();
}

void SectionToolbarTest::firstOfDuplicateLabelsWinsAndDisabledCannotBeChosen()
{
    QStringList log;
    StandardSectionActions standard;
    standard.onRefresh = record(&log, "standard refresh");
    standard.onDeleteSelected = record(&log, "delete");
    standard.canDeleteSelected = false;
    // Three entries claim "Aggiorna": one before the standard actions, theirs, and one after. Only
    // the first may appear and run.
    const QList<SectionAction> actions{
        SectionAction::iconButton(SectionIcon::Refresh, "Aggiorna", record(&log, "page refresh")), standard,
        SectionAction::iconButton(SectionIcon::Refresh, "Aggiorna", record(&log, "late refresh"))};
    UnifiedSectionActions *toolbar = openPage(actions);
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    QCOMPARE(menuRows(menu).count("Aggiorna"), 1);
    menuRow(menu, "Aggiorna")->trigger();
    // Triggering a disabled QAction does nothing, so "delete" must not reach the log.
    menuRow(menu, "Elimina selezionati")->trigger();
    QTRY_COMPARE(log, QStringList{"page refresh"});

    standard.canDeleteSelected = true;
    // The new actions are set while the menu is open; it is closed and opened again before its
    // rows are read.
    toolbar->setActions({standard});
    menu->hide();
    menu->popup(QPoint(0, 0));
    QVERIFY(menuRow(menu, "Elimina selezionati")->isEnabled());
    menuRow(menu, "Elimina selezionati")->trigger();
    QTRY_COMPARE(log, (QStringList{"page refresh", "delete"}));
    menu->hide();
}

void SectionToolbarTest::pageEsciReplacesSignOut()
{
    QStringList log;
    UnifiedSectionActions *toolbar =
        openPage({SectionAction::iconButton(SectionIcon::Logout, "Esci", record(&log, "page exit")),
                  SectionAction::iconButton(SectionIcon::Add, "Nuovo", record(&log, "add"))});
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    // Given first by the page, "Esci" still comes last, and there is one row and not two.
    QCOMPARE(menuRows(menu), (QStringList{"Nuovo", "Esci"}));
    // The toolbar's own sign-out would need a backend client; the page's handler runs instead.
    menuRow(menu, "Esci")->trigger();
    QTRY_COMPARE(log, QStringList{"page exit"});
    // The page is still there, so the toolbar's own sign-out did not run as well.
    QCOMPARE(m_navigator->depth(), 2);
    menu->hide();
}

// A control shown as a menu row (the theme switch, say) answers a click: its row is not disabled
// for lack of a handler of its own.
void SectionToolbarTest::controlRowTakesItsOwnInput()
{
    QStringList log;
    // The toolbar gets a factory and not a widget: the button comes into being when the row is
    // built.
    UnifiedSectionActions *toolbar = openPage({SectionAction::control([&log]() -> QWidget * {
        auto *button = new QPushButton(QStringLiteral("Tema"));
        QObject::connect(button, &QPushButton::clicked, button, [&log] { log.append("theme"); });
        return button;
    })});
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    // The row is a QWidgetAction named "Strumenti" like any other control, and the button is its
    // default widget.
    auto *control = qobject_cast<QWidgetAction *>(menuRow(menu, "Strumenti"));
    QVERIFY(control);
    auto *button = qobject_cast<QPushButton *>(control->defaultWidget());
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    // A real click on the button, since triggering the row would not show that input reaches the
    // control.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(log, QStringList{"theme"});
    menu->hide();
}

// A control's row in a top bar's menu says what it does in the menu's ink, in both themes (the
// bar's white ink reached it and left it blank on the light menu), and its words answer a click.
void SectionToolbarTest::controlRowCaption_data()
{
    QTest::addColumn<bool>("light");
    QTest::newRow("light") << true;
    QTest::newRow("dark") << false;
}

void SectionToolbarTest::controlRowCaption()
{
    QFETCH(bool, light);
    const MorvaneThemeData theme = light ? MorvaneTheme::light() : MorvaneTheme::dark();
    const AppliedLookKept kept;
    theme.applyToApplication();
    QStringList log;
    UnifiedSectionActions *toolbar = openPage({SectionAction::control([&log]() -> QWidget * {
        auto *button = new QToolButton;
        // The button has no text, so the words in its row can only come from this tooltip.
        button->setToolTip(QStringLiteral("Tema chiaro"));
        QObject::connect(button, &QToolButton::clicked, button, [&log] { log.append("theme"); });
        return button;
    })});
    m_topBar->setProperty("morvaneRole", QStringLiteral("topBar"));
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    auto *caption = menu->findChild<Text *>(QStringLiteral("sectionMenuControlCaption"));
    QVERIFY(caption);
    QTRY_VERIFY(caption->isVisible());
    QCOMPARE(caption->text(), QStringLiteral("Tema chiaro"));

    const QImage shot = menu->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QRect words(caption->mapTo(menu, QPoint(0, 0)), caption->size());
    // Sampled 4 px inside the right edge at the caption's height, away from the words. Widget
    // coordinates are multiplied by the pixel ratio because the grabbed image is in device pixels:
    // at ratio 2, point (10, 20) is pixel (20, 40).
    const QColor background = shot.pixelColor(QPoint(menu->width() - 4, words.center().y()) * ratio);
    // Relative luminance as WCAG defines it: each channel is made linear, then weighted. Black
    // gives 0 and white gives 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double ground = luminance(background);
    // Starts at 1, the contrast of a colour with itself. The best pixel is taken because smoothed
    // letter edges blend with the ground and only the core of a stroke has the full ink.
    double best = 1;
    for (int y = words.top(); y <= words.bottom(); ++y)
        for (int x = words.left(); x <= words.right(); ++x) {
            const double l = luminance(shot.pixelColor(QPoint(x, y) * ratio));
            // The lighter value goes on top, so the formula serves both themes: white against
            // black gives 1.05 / 0.05, or 21, either way round.
            best = std::max(best, (std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05));
        }
    // 4.5 is the WCAG AA minimum for text of normal size. Words in nearly the colour of the menu
    // would stay close to 1.
    QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("caption at %1:1 on %2").arg(best).arg(background.name())));

    // The click lands on the caption and not on the button, yet the button's handler has to run.
    QTest::mouseClick(caption, Qt::LeftButton);
    QCOMPARE(log, QStringList{"theme"});
    menu->hide();
}

void SectionToolbarTest::helpScopeChangeShowsInNextMenu()
{
    QStringList log;
    UnifiedSectionActions *toolbar = openPage({});
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    QCOMPARE(menuRows(menu), QStringList{"Esci"});
    menu->hide();
    // The shell loads the company of an owner: support appears without the page rebuilding.
    m_scope->setCallbacks([&log] { log.append("help"); }, [&log] { log.append("support"); });
    // The same menu object is opened again, so its rows must be made up at each opening and not
    // once with the toolbar.
    menu->popup(QPoint(0, 0));
    QCOMPARE(menuRows(menu), (QStringList{"Aiuto", "Assistenza", "Esci"}));
    menuRow(menu, "Assistenza")->trigger();
    QTRY_COMPARE(log, QStringList{"support"});
    menu->hide();
}

void SectionToolbarTest::failingEntryShowsMessageOnlyWhileShown()
{
    // Kept here as well as in the handler, so the timer still fires after popping the page has
    // dropped the toolbar and its actions.
    auto release = std::make_shared<QTimer>();
    release->setSingleShot(true);
    UnifiedSectionActions *toolbar = openPage(
        {SectionAction::iconButton(SectionIcon::Add, "Nuovo", []() -> QCoro::Task<> {
             // The co_return after the throw is never reached, but it makes the lambda a
             // coroutine. The exception then arrives through the task; without it, the call itself
             // would throw.
             throw AppException("Cliente già presente");
             co_return;
         }),
         SectionAction::iconButton(SectionIcon::Sort, "Ordina", [release]() -> QCoro::Task<> {
             release->start(50);
             co_await qCoro(release.get()).waitForTimeout();
             throw AppException("troppo tardi");
         })});
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    menuRow(menu, "Nuovo")->trigger();
    // The toolbar puts "Operazione non riuscita: " in front, and "Exception: " stands before the
    // handler's own text.
    QTRY_COMPARE(m_messages->visibleTexts(), QStringList{"Operazione non riuscita: Exception: Cliente già presente"});
    m_messages->removeAll();

    menuRow(menu, "Ordina")->trigger();
    menu->hide();
    m_navigator->pop(); // the page, and its toolbar, go before the handler fails
    // Three times the handler's 50 ms, so its failure has happened by the time of the check. A
    // QTRY would prove nothing here, because the list is empty from the start.
    QTest::qWait(150);
    QCOMPARE(m_messages->visibleTexts(), QStringList());
}

void SectionToolbarTest::searchButton_data()
{
    QTest::addColumn<int>("setup"); // 0 none, 1 page close button, 2 standard open, 3 options.onSearch
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QStringList>("pressed"); // what the click ran; empty: the find dialog opened
    QTest::newRow("no search of the page: find in page") << 0 << "Cerca" << QStringList();
    // In this row the page also has a plain "Cerca" button, which must give way.
    QTest::newRow("page's Chiudi ricerca button is kept") << 1 << "Chiudi ricerca" << QStringList{"page"};
    QTest::newRow("standard actions with the search open") << 2 << "Chiudi ricerca" << QStringList{"standard"};
    QTest::newRow("onSearch of the toolbar") << 3 << "Cerca" << QStringList{"options"};
}

void SectionToolbarTest::searchButton()
{
    QFETCH(int, setup);
    QFETCH(QString, tooltip);
    QFETCH(QStringList, pressed);

    QStringList log;
    QList<SectionAction> actions;
    UnifiedSectionActions::Options options;
    if (setup == 1) {
        // "earlier" must never reach the log: of the page's two search buttons, only "Chiudi
        // ricerca" may be shown and run.
        actions.append(SectionAction::iconButton(SectionIcon::Search, "Cerca", record(&log, "earlier")));
        actions.append(SectionAction::iconButton(SectionIcon::Close, "Chiudi ricerca", record(&log, "page")));
    } else if (setup == 2) {
        StandardSectionActions standard;
        standard.searchOpen = true;
        standard.onSearch = record(&log, "standard");
        actions.append(standard);
    } else if (setup == 3) {
        options.onSearch = record(&log, "options");
    }
    UnifiedSectionActions *toolbar = openPage(actions, options);
    // However many sources offer a search, the toolbar shows one button for it.
    QCOMPARE(toolbar->findChildren<QToolButton *>("sectionSearchButton").size(), 1);
    QCOMPARE(toolbar->searchButton()->toolTip(), tooltip);
    QTest::mouseClick(toolbar->searchButton(), Qt::LeftButton);
    if (pressed.isEmpty()) {
        auto *dialog = openNamedDialog<PageFindDialog>("PageFindDialog");
        QVERIFY(dialog);
        dialog->reject();
    } else {
        QTRY_COMPARE(log, pressed);
        // Passes only after openNamedDialog() has waited its full 2 s, so each of these rows takes
        // at least that long.
        QVERIFY(!openNamedDialog<PageFindDialog>("PageFindDialog"));
    }
}

void SectionToolbarTest::findInPage_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing typed") << "" << QStringList() << "Inserisci un testo.";
    QTest::newRow("blanks only") << "   " << QStringList() << "Inserisci un testo.";
    QTest::newRow("no match") << "caldaia" << QStringList() << "Nessuna corrispondenza.";
    // The query is trimmed and letter case is ignored. "Impianto Nord" stands on the page twice
    // but is listed once, and "Bozza impianto" is missing because it is the content of an input.
    QTest::newRow("letter case ignored, each text once, found order")
        << "  IMPIANTO " << QStringList{"Impianto Nord", "impianto sud"} << "";
    // The label is "<b>Cliente</b> Rossi"; the match runs across the closing tag, so the search
    // sees the text without its markup.
    QTest::newRow("styled label by its plain text") << "cliente rossi" << QStringList{"Cliente Rossi"} << "";
    QTest::newRow("read-only notes are offered") << "allarme" << QStringList{"Allarme testato"} << "";
    // "Clienti" stands only in the top bar, and "Cliente Rossi" in the body does not contain it,
    // so no result is right.
    QTest::newRow("top bar and inputs are not") << "clienti" << QStringList() << "Nessuna corrispondenza.";
    QTest::newRow("input text is not") << "bozza" << QStringList() << "Nessuna corrispondenza.";
    QTest::newRow("hidden text is not") << "nascosto" << QStringList() << "Nessuna corrispondenza.";
}

void SectionToolbarTest::findInPage()
{
    QFETCH(QString, query);
    QFETCH(QStringList, results);
    QFETCH(QString, message);

    UnifiedSectionActions *toolbar = openPage({});
    m_body->addWidget(new QLabel("Impianto Nord"));
    m_body->addWidget(new QLabel("<b>Cliente</b> Rossi"));
    m_body->addWidget(new QLineEdit("Bozza impianto"));
    auto *draft = new QTextEdit; // being typed: an input, not page text
    draft->setPlainText("Bozza di verbale");
    m_body->addWidget(draft);
    // Hidden explicitly below, so it stays hidden when the other added widgets are shown.
    auto *hidden = new QLabel("Nascosto");
    m_body->addWidget(hidden);
    hidden->hide();
    m_body->addWidget(new Text("impianto sud"));
    m_body->addWidget(new QLabel("Impianto Nord"));
    auto *notes = new QTextEdit;
    notes->setPlainText("Allarme testato");
    notes->setReadOnly(true);
    m_body->addWidget(notes);

    QCoreApplication::processEvents(); // widgets added to a shown page show on the next turn
    QTest::mouseClick(toolbar->searchButton(), Qt::LeftButton);
    auto *dialog = openNamedDialog<PageFindDialog>("PageFindDialog");
    QVERIFY(dialog);
    // The results are read right after the last key with no wait, so the dialog has to search as
    // the text changes. With an empty query nothing is typed, and the message checked is the one
    // it opens with.
    QTest::keyClicks(dialog->findChild<QLineEdit *>("findQuery"), query);
    QCOMPARE(dialog->visibleResults(), results);
    QCOMPARE(dialog->message(), message);
    dialog->reject();
}

void SectionToolbarTest::findChoiceScrollsToFirstPlace()
{
    UnifiedSectionActions *toolbar = openPage({});
    // Forty rows put the target well below the visible part, so choosing it cannot succeed without
    // scrolling.
    for (int i = 0; i < 40; ++i)
        m_body->addWidget(new QLabel(QStringLiteral("Riga %1").arg(i)));
    auto *first = new QLabel("Centrale Est");
    m_body->addWidget(first);
    for (int i = 40; i < 60; ++i)
        m_body->addWidget(new QLabel(QStringLiteral("Riga %1").arg(i)));
    m_body->addWidget(new QLabel("Centrale Est"));
    // Laid out: on a loaded machine that takes more than one short pass of the event loop.
    QTRY_VERIFY(m_scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(m_scroll->verticalScrollBar()->value(), 0);

    QTest::mouseClick(toolbar->searchButton(), Qt::LeftButton);
    auto *dialog = openNamedDialog<PageFindDialog>("PageFindDialog");
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("findQuery"), "centrale");
    auto *list = dialog->findChild<QListWidget *>("findResults");
    // The two "Centrale Est" labels give one result, and choosing it must lead to the upper one.
    QCOMPARE(list->count(), 1);
    // Emits the list's signal directly, so no click position inside the list has to be worked out.
    emit list->itemClicked(list->item(0));
    // Measured within the scrolled content, so the value does not change with the scroll position.
    const int top = first->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    // The target should end up 30% of the viewport below its top edge: at 1000 in a viewport of
    // 400 that is 1000 - 120 = 880, or the end of the scroll range if that is less.
    const int expected = qMin(top - int(m_scroll->viewport()->height() * 0.3), m_scroll->verticalScrollBar()->maximum());
    // The bar starts at 0, so an expected value of 0 would pass without any scrolling.
    QVERIFY(expected > 0);
    QTRY_COMPARE(m_scroll->verticalScrollBar()->value(), expected);
}

void SectionToolbarTest::printCurrentSection_data()
{
    QTest::addColumn<QStringList>("texts");   // Text controls of the body, "" = a plain label
    QTest::addColumn<bool>("printer");
    QTest::addColumn<QString>("title");       // empty: nothing printed
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("snack");

    // The top bar's "Clienti" is a Text too: printing skips nothing.
    QTest::newRow("page texts, repeated ones once")
        << QStringList{"Mario Rossi", "  Via Roma 1 ", "Mario Rossi", "", "   "} << true << "Clienti"
        << QStringList{"Mario Rossi", "Via Roma 1"} << "";
    QTest::newRow("printing unavailable is reported, not pretended")
        << QStringList{"Mario Rossi"} << false << "" << QStringList()
        << "Errore stampa: Exception: Stampa non disponibile in questa versione.";
}

void SectionToolbarTest::printCurrentSection()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, printer);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QFETCH(QString, snack);

    auto printed = std::make_shared<PrintRecorder>();
    // Without a printer the hook stays as cleanup() left it, empty, and the second row expects
    // that to be reported.
    if (printer)
        setSectionListPrinter([printed](SectionListPrintJob job) -> QCoro::Task<> {
            printed->jobs.append(job);
            co_return;
        });
    // No onPrint is set, so the job has to be put together from the texts on the page.
    StandardSectionActions standard;
    UnifiedSectionActions *toolbar = openPage({standard});
    // An empty string stands for a plain QLabel, whose text must not be printed; only Text
    // controls count. The blank Text, three spaces, must not leave an empty line either.
    for (const QString &text : texts)
        m_body->addWidget(text.isEmpty() ? new QLabel("Etichetta semplice") : new Text(text));
    // Gives the added widgets a turn of the event loop to be shown before the page's texts are
    // collected.
    QCoreApplication::processEvents();
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(QPoint(0, 0));
    menuRow(menu, "Stampa / Esporta PDF")->trigger();
    menu->hide();
    if (!snack.isEmpty()) {
        QTRY_COMPARE(m_messages->visibleTexts(), QStringList{snack});
        return;
    }
    QTRY_COMPARE(printed->jobs.size(), 1);
    QCOMPARE(printed->jobs.first().companyName, QStringLiteral("Morvane"));
    QCOMPARE(printed->jobs.first().documentTitle, title);
    // The lines are trimmed and the second "Mario Rossi" is gone, so five body controls come down
    // to two lines.
    QCOMPARE(printed->jobs.first().lines, lines);
    // The page names no company, so the job carries a default company name and no id.
    QVERIFY(!printed->jobs.first().companyId);
    QCOMPARE(m_messages->visibleTexts(), QStringList());
}

void SectionToolbarTest::densityDialog()
{
    QList<int> chosen;
    SectionViewAction view{3, [&chosen](int rows) { chosen.append(rows); }};
    MobileSectionMenu mobile;
    // Adds 10 so that the two handlers can be told apart: 3 rows chosen here would be logged as
    // 13.
    mobile.onViewChanged = [&chosen](int rows) { chosen.append(10 + rows); };
    UnifiedSectionActions *toolbar = openPage({view});
    QMenu *menu = toolbar->overflowMenu();

    // Choosing a density passes it on.
    menu->popup(QPoint(0, 0));
    menuRow(menu, "Visualizzazione")->trigger();
    menu->hide();
    auto *dialog = openNamedDialog<QDialog>("sectionDensityDialog");
    QVERIFY(dialog);
    // The dialog marks the density that the action was created with, here 3.
    QVERIFY(dialog->findChild<QPushButton *>("density3")->property("current").toBool());
    QCOMPARE(dialog->findChild<QPushButton *>("density1")->text(), QStringLiteral("1 riga"));
    QCOMPARE(dialog->findChild<QPushButton *>("density2")->text(), QStringLiteral("2 righe"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("density1"), Qt::LeftButton);
    QTRY_COMPARE(chosen, QList<int>{1});

    // Closed without a choice: nothing.
    menu->popup(QPoint(0, 0));
    menuRow(menu, "Visualizzazione")->trigger();
    menu->hide();
    dialog = openNamedDialog<QDialog>("sectionDensityDialog");
    QVERIFY(dialog);
    dialog->reject();
    // Leaves time for a choice wrongly passed on; the list is already right, so a QTRY would
    // return at once.
    QTest::qWait(50);
    QCOMPARE(chosen, QList<int>{1});

    // A mobile menu without viewRows shows 2 as current; a choice after the page left is dropped.
    toolbar->setActions({mobile});
    menu->popup(QPoint(0, 0));
    menuRow(menu, "Visualizzazione")->trigger();
    menu->hide();
    dialog = openNamedDialog<QDialog>("sectionDensityDialog");
    QVERIFY(dialog);
    // `mobile` sets no viewRows, so 2 must come from a default. That 3 is not marked shows that
    // nothing remained of the first action.
    QVERIFY(dialog->findChild<QPushButton *>("density2")->property("current").toBool());
    QVERIFY(!dialog->findChild<QPushButton *>("density3")->property("current").toBool());
    QPushButton *three = dialog->findChild<QPushButton *>("density3");
    // Popping the page leaves the dialog open, so its button can still be clicked when nobody is
    // there to take the choice.
    m_navigator->pop();
    QTest::mouseClick(three, Qt::LeftButton);
    QTest::qWait(50);
    // A choice that got through would have added 13.
    QCOMPARE(chosen, QList<int>{1});
}

void SectionToolbarTest::standaloneStandardActions_data()
{
    QTest::addColumn<bool>("withDelete");
    QTest::addColumn<bool>("canDelete");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("ran"); // after choosing every row and a density
    QTest::newRow("no delete") << false << false << QStringList{"Stampa / Esporta PDF", "Aggiorna"}
                               << QStringList{"print", "refresh", "rows 3"};
    // The stand-alone group says "Cancella selezionati" where the toolbar's menu says "Elimina
    // selezionati".
    QTest::newRow("delete without a selection")
        << true << false << QStringList{"Stampa / Esporta PDF", "Aggiorna", "Cancella selezionati (off)"}
        << QStringList{"print", "refresh", "rows 3"};
    QTest::newRow("delete with a selection")
        << true << true << QStringList{"Stampa / Esporta PDF", "Aggiorna", "Cancella selezionati"}
        << QStringList{"print", "refresh", "delete", "rows 3"};
}

void SectionToolbarTest::standaloneStandardActions()
{
    QFETCH(bool, withDelete);
    QFETCH(bool, canDelete);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, ran);

    QStringList log;
    StandardSectionActions standard;
    standard.onRefresh = record(&log, "refresh");
    // With a handler of its own, the print row runs this instead of collecting the page's texts.
    standard.onPrint = record(&log, "print");
    if (withDelete)
        standard.onDeleteSelected = record(&log, "delete");
    standard.canDeleteSelected = canDelete;
    standard.viewRows = 1;
    standard.onViewChanged = [&log](int rows) { log.append(QStringLiteral("rows %1").arg(rows)); };
    openPage({});
    // Built without a parent; adding it to the body's layout makes the page its owner.
    QWidget *group = standard.build();
    m_body->addWidget(group);

    QCOMPARE(group->findChild<QToolButton *>("sectionSearchButton")->toolTip(), QStringLiteral("Cerca"));
    QMenu *menu = group->findChild<QToolButton *>("sectionMoreButton")->menu();
    menu->popup(QPoint(0, 0));
    QCOMPARE(menuRows(menu), expected);
    const QList<QAction *> items = menu->actions();
    // Every row is triggered, the disabled delete too. It runs nothing, which is why "delete" is
    // missing from that row's expected log.
    for (QAction *item : items)
        item->trigger();
    menu->hide();

    // Density is a button with its own menu here, and not a row of the "more" menu as in the
    // toolbar.
    auto *view = group->findChild<QToolButton *>("SectionViewAction");
    QCOMPARE(view->toolTip(), QStringLiteral("Visualizzazione (1/2/3 righe)"));
    view->menu()->popup(QPoint(0, 0));
    QCOMPARE(menuRows(view->menu()), (QStringList{"1 riga", "2 righe", "3 righe"}));
    QVERIFY(view->menu()->actions().at(0)->property("current").toBool());
    QVERIFY(!view->menu()->actions().at(2)->property("current").toBool());
    // Index 2 is "3 righe", logged as "rows 3".
    view->menu()->actions().at(2)->trigger();
    view->menu()->hide();
    QTRY_COMPARE(log, ran);
}

void SectionToolbarTest::mobileMenuItems_data()
{
    QTest::addColumn<bool>("firstPage");
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("language");
    QTest::addColumn<bool>("home");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing asked still offers Esci") << true << false << false << false << QStringList{"Esci"};
    // The languages stand between the page's actions and Home, each under its own name, and are
    // offered only where the menu is on the first page.
    QTest::newRow("all on the first page")
        << true << true << true << true
        << QStringList{"Stampa / Esporta PDF", "Ordina", "Ricarica (off)", "Italiano", "English", "Français", "Deutsch",
                       "Home", "Esci"};
    QTest::newRow("no languages on a later page")
        << false << true << true << true << QStringList{"Stampa / Esporta PDF", "Ordina", "Ricarica (off)", "Home", "Esci"};
}

void SectionToolbarTest::mobileMenuItems()
{
    QFETCH(bool, firstPage);
    QFETCH(bool, print);
    QFETCH(bool, language);
    QFETCH(bool, home);
    QFETCH(QStringList, expected);

    MobileSectionMenu mobile;
    mobile.showPrint = print;
    mobile.showLanguage = language;
    mobile.showHome = home;
    // The first data row asks for nothing and so gets no actions either, which leaves "Esci" alone
    // in the menu.
    if (print || language || home)
        mobile.actions = {{"Ordina", SectionIcon::Sort, {}, [] {}, true}, {"Ricarica", SectionIcon::Refresh, {}, [] {}, false}};
    openPage({});
    QWidget *standalone = mobile.build();
    // The page pushed by openPage() stays on top, yet the languages are expected: what counts is
    // the page that holds the menu, not the one being shown.
    if (firstPage)
        m_navigator->setFirstPage(standalone);
    else
        m_body->addWidget(standalone);
    auto *button = standalone->findChild<QToolButton *>("mobileSectionMenuButton");
    QCOMPARE(button->toolTip(), QStringLiteral("Altre azioni"));
    // No onViewChanged is set, so there must be no density button; screenshots() checks the
    // opposite.
    QVERIFY(!standalone->findChild<QToolButton *>("SectionViewAction"));
    button->menu()->popup(QPoint(0, 0));
    QCOMPARE(menuRows(button->menu()), expected);
    button->menu()->hide();
}

void SectionToolbarTest::mobileMenuValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("firstPage");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("depth"); // navigator depth afterwards (page pushed: 2)
    // The number is an index from 0 into `actions`, so 1 is "Esporta".
    QTest::newRow("second action") << "__action_1" << false << QStringList{"export"} << "it" << 2;
    QTest::newRow("disabled action") << "__action_2" << false << QStringList() << "it" << 2;
    // Three actions have the indexes 0 to 2, so 3 is the first one past the end.
    QTest::newRow("out of range") << "__action_3" << false << QStringList() << "it" << 2;
    QTest::newRow("negative") << "__action_-1" << false << QStringList() << "it" << 2;
    QTest::newRow("not a number") << "__action_x" << false << QStringList() << "it" << 2;
    // The menu offers no language here, and the value is refused as well when it arrives all the
    // same.
    QTest::newRow("language on a later page") << "__lang_en" << false << QStringList() << "it" << 2;
    QTest::newRow("language on the first page") << "__lang_de" << true << QStringList() << "de" << 1;
    // Home goes back to the first page, so the depth drops from 2 to 1.
    QTest::newRow("home") << "__home" << false << QStringList() << "it" << 1;
    // Ignored: the language, the depth and the log stay as they were.
    QTest::newRow("unknown value") << "logout" << false << QStringList() << "it" << 2;
}

void SectionToolbarTest::mobileMenuValues()
{
    QFETCH(QString, value);
    QFETCH(bool, firstPage);
    QFETCH(QStringList, ran);
    QFETCH(QString, language);
    QFETCH(int, depth);

    QStringList log;
    MobileSectionMenu mobile;
    mobile.actions = {{"Ordina", SectionIcon::Sort, {}, record(&log, "sort"), true},
                      {"Esporta", SectionIcon::Download, {}, record(&log, "export"), true},
                      {"Archivia", SectionIcon::None, {}, record(&log, "archive"), false}};
    openPage({});
    auto *place = new QLabel("menu");
    if (firstPage) {
        m_navigator->setFirstPage(place);
        // Removes the pushed page, so `place` is on the page being shown and the depth is already
        // 1 before the value is handled.
        m_navigator->popToFirst();
    } else {
        m_body->addWidget(place);
    }
    QCoreApplication::processEvents();
    // Passes the value straight to the handler, so values that no menu row carries can be tried
    // too.
    awaitTask(MobileSectionMenu::handle(place, mobile, value));
    QCOMPARE(log, ran);
    QCOMPARE(m_locale->languageCode(), language);
    QCOMPARE(m_navigator->depth(), depth);
}

void SectionToolbarTest::mobileMenuPrint()
{
    auto printed = std::make_shared<PrintRecorder>();
    MobileSectionMenu mobile;
    mobile.companyName = "Sicurezza Treviso";
    mobile.documentTitle = "Elenco interventi";
    mobile.lines = {"Intervento 1", "Intervento 2"};
    mobile.companyId = QStringLiteral("c-1");
    openPage({});
    auto *place = new QLabel("menu");
    m_body->addWidget(place);
    QCoreApplication::processEvents();

    // No printer is installed yet. handle() reports this itself, as a print error, and does not
    // let the failure out to its caller.
    awaitTask(MobileSectionMenu::handle(place, mobile, MobileSectionMenu::kPrintValue));
    QCOMPARE(m_messages->visibleTexts(),
             QStringList{"Errore stampa: Exception: Stampa non disponibile in questa versione."});
    // Cleared so that the old message cannot be taken for one from the next print.
    m_messages->removeAll();

    setSectionListPrinter([printed](SectionListPrintJob job) -> QCoro::Task<> {
        printed->jobs.append(job);
        co_return;
    });
    // awaitTask() returns when the task has ended, so the job can be read without waiting.
    awaitTask(MobileSectionMenu::handle(place, mobile, MobileSectionMenu::kPrintValue));
    QCOMPARE(printed->jobs.size(), 1);
    QCOMPARE(printed->jobs.first().companyName, mobile.companyName);
    QCOMPARE(printed->jobs.first().documentTitle, mobile.documentTitle);
    QCOMPARE(printed->jobs.first().lines, mobile.lines);
    // Unlike the toolbar's print of a bare page, a job from a mobile menu carries the company and
    // the lines it was given.
    QCOMPARE(printed->jobs.first().companyId, mobile.companyId);

    // From the toolbar the same failure is the toolbar's message.
    setSectionListPrinter([](SectionListPrintJob) -> QCoro::Task<> {
        throw AppException("Stampante occupata");
        co_return;
    });
    // Builds a new window: `place` is gone, and m_messages now points to a new host without
    // messages.
    UnifiedSectionActions *toolbar = openPage({mobile});
    toolbar->overflowMenu()->popup(QPoint(0, 0));
    menuRow(toolbar->overflowMenu(), "Stampa / Esporta PDF")->trigger();
    toolbar->overflowMenu()->hide();
    QTRY_COMPARE(m_messages->visibleTexts(), QStringList{"Operazione non riuscita: Exception: Stampante occupata"});
}

void SectionToolbarTest::helpScope_data()
{
    QTest::addColumn<int>("scope"); // 0 none, 1 signed out, 2 help only, 3 help and support
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QStringList>("ran");
    // Handled although nothing runs: the help values are taken here even without a scope, so a
    // page does not mistake them for its own.
    QTest::newRow("outside any scope") << 0 << "section_help" << QStringList() << true << QStringList();
    QTest::newRow("signed out") << 1 << "section_support" << QStringList() << true << QStringList();
    QTest::newRow("office member asks for help") << 2 << "section_help" << QStringList{"Aiuto"} << true
                                                 << QStringList{"help"};
    // The value is accepted but the log stays empty, because this scope has no support callback.
    QTest::newRow("office member has no support") << 2 << "section_support" << QStringList{"Aiuto"} << true
                                                  << QStringList();
    QTest::newRow("owner asks for support") << 3 << "section_support" << QStringList{"Aiuto", "Assistenza"} << true
                                            << QStringList{"support"};
    // False hands the value back to the page, which knows what to do with it.
    QTest::newRow("the page's own value") << 3 << "logout" << QStringList{"Aiuto", "Assistenza"} << false
                                          << QStringList();
}

void SectionToolbarTest::helpScope()
{
    QFETCH(int, scope);
    QFETCH(QString, value);
    QFETCH(QStringList, menu);
    QFETCH(bool, handled);
    QFETCH(QStringList, ran);

    QStringList log;
    QWidget outside;
    auto *label = new QLabel("pagina");
    std::unique_ptr<SectionHelpScope> holder;
    if (scope == 0) {
        // The label sits under a plain widget, so no help scope is among its ancestors.
        label->setParent(&outside);
    } else {
        holder = std::make_unique<SectionHelpScope>(new QWidget);
        // The label hangs below the scope's child and not directly below the scope, so the scope
        // has to be found further up.
        label->setParent(holder->child());
        // Scope 1 sets no callbacks at all, which stands for the signed-out state and gives an
        // empty menu.
        if (scope >= 2)
            holder->setCallbacks([&log] { log.append("help"); },
                                 scope == 3 ? SectionHelpScope::Callback([&log] { log.append("support"); }) : nullptr);
    }
    QStringList labels;
    QStringList values;
    for (const SectionHelpMenuItem &item : SectionHelpScope::menu(label)) {
        labels.append(item.label);
        values.append(item.value);
    }
    QCOMPARE(labels, menu);
    // The labels and values come from the same items; when there are entries, help is the first of
    // them.
    QCOMPARE(values.size(), labels.size());
    if (!values.isEmpty())
        QCOMPARE(values.first(), QStringLiteral("section_help"));
    QCOMPARE(SectionHelpScope::handle(label, value), handled);
    QCOMPARE(log, ran);
}

void SectionToolbarTest::screenshots()
{
    StandardSectionActions standard;
    standard.onRefresh = [] {};
    standard.onDeleteSelected = [] {};
    standard.onViewChanged = [](int) {};
    UnifiedSectionActions *toolbar =
        openPage({standard, SectionAction::iconButton(SectionIcon::Add, "Nuovo cliente", [] {})},
                 {nullptr, [] {}, false});
    m_scope->setCallbacks([] {}, [] {});
    m_body->addWidget(new QLabel("Mario Rossi — Via Roma 1, Treviso"));
    m_body->addStretch(1);
    QMenu *menu = toolbar->overflowMenu();
    menu->popup(toolbar->mapToGlobal(QPoint(0, toolbar->height())));
    QTest::qWait(50);
    // The menu is a window of its own and would be missing from a picture of m_window, so the two
    // are put together in one image.
    QImage shot(m_window->size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&shot);
        m_window->render(&painter);
        // Lines up the menu's right edge with the toolbar's: a toolbar 300 wide and a menu 240
        // wide give x = 60. It does not depend on where the desktop really placed the menu.
        const QPoint at = toolbar->mapTo(m_window.get(), QPoint(toolbar->width() - menu->width(), toolbar->height()));
        painter.drawPixmap(at, menu->grab());
    }
    QVERIFY(menu->isVisible());
    QVERIFY(saveScreenshot(shot, QStringLiteral("section_toolbar_menu")));
    QVERIFY(menu->width() >= 220 && menu->width() <= 320);
    menu->hide();

    MobileSectionMenu mobile;
    mobile.showLanguage = true;
    mobile.showHome = true;
    mobile.onViewChanged = [](int) {};
    mobile.actions = {{"Ordina per data", SectionIcon::Sort, {}, [] {}, true},
                      {"Ricarica", SectionIcon::Refresh, {}, [] {}, false}};
    QWidget *standalone = mobile.build();
    m_navigator->setFirstPage(standalone);
    // The pushed page goes, so the menu is shown on the first page, the only place where it offers
    // the languages.
    m_navigator->popToFirst();
    auto *button = standalone->findChild<QToolButton *>("mobileSectionMenuButton");
    // onViewChanged is set, so the density button is there beside the menu button.
    QVERIFY(standalone->findChild<QToolButton *>("SectionViewAction"));
    button->menu()->popup(QPoint(0, 0));
    QTest::qWait(50);
    QVERIFY(button->menu()->isVisible());
    QVERIFY(saveScreenshot(button->menu(), QStringLiteral("mobile_section_menu")));
    QVERIFY(button->menu()->width() >= 220 && button->menu()->width() <= 300);
    button->menu()->hide();
}

MORVANE_TEST_MAIN(SectionToolbarTest)
#include "section_toolbar_test.moc"
