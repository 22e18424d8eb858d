/*
 * Opens a HomeLayoutPage in a real navigator, clicks its rows and buttons, and checks what reaches
 * a preferences store. init() publishes a store on a temporary file and a fake clock through
 * Platform, and open() then builds the window, pushes the page and sets the pointers that check()
 * and ticked() read, so open() has to come first. The value the page returns travels through
 * capture() into m_result, which stays empty while the push is pending.
 */
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/screenshots.h"

#include "pages/account/home_layout_page.h"
#include "platform/platform.h"
#include "platform/settings_preferences.h"
#include "runner/test_entry.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "screen/navigator.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

const QString kKey = QStringLiteral("home_shortcuts_user1_company1");
// In the same order as their rows in shortcutOptions(), so the result of ticked(), which follows
// the rows, can be compared with this list directly.
const QStringList kDefaults = {QStringLiteral("new_customer"), QStringLiteral("interventions")};

// The order here is the order in which ticked() reports. The icon comes from the application's
// style, so this needs a running QApplication and cannot become a namespace constant like the
// lists above.
QList<HomeShortcut> shortcutOptions()
{
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return {
        {QStringLiteral("new_customer"), QStringLiteral("Nuovo cliente"), QStringLiteral("Crea una scheda cliente"), icon, {}},
        {QStringLiteral("interventions"), QStringLiteral("Interventi"), QStringLiteral("Apri gli interventi"), icon, {}},
        {QStringLiteral("calendar"), QStringLiteral("Calendario"), QStringLiteral("Appuntamenti della settimana"), icon, {}},
        {QStringLiteral("documents"), QStringLiteral("Documenti"), QStringLiteral("Archivio documenti"), icon, {}},
    };
}

// A stored list, or absent.
using StoredList = std::optional<QStringList>;

} // namespace

// QTest::addColumn and QFETCH carry row values through Qt's meta-type system, which needs the type
// known to it. The macro specialises a Qt template, so it has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(StoredList)

class HomeLayoutTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row, not just each function, so a row
    // never sees what the previous one stored.
    void init();
    void cleanup();

    void opensWithTheStoredOrDefaultChoice_data();
    void opensWithTheStoredOrDefaultChoice();
    void savesTheChoice_data();
    void savesTheChoice();
    void failedSaveKeepsThePageAndTheChoice_data();
    void failedSaveKeepsThePageAndTheChoice();

private:
    HomeLayoutPage *open(std::optional<QStringList> current, int width = 760);
    QCheckBox *check(const QString &id) const;
    QStringList ticked() const;
    static QCoro::Task<> capture(QCoro::Task<QVariant> push, std::shared_ptr<std::optional<QVariant>> out);

    // cleanup() leaves this alone. The next init() replaces it, which removes the old folder, and
    // by then the store that used its file is gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsPreferences> m_preferences;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // Not owned here. The layout puts the navigator under m_window, so these pointers must not be
    // used once cleanup() has reset the window.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    HomeLayoutPage *m_page = nullptr;
    // The outer optional says whether the push has finished, the QVariant is what it finished
    // with. It is shared because the suspended capture() holds its own copy.
    std::shared_ptr<std::optional<QVariant>> m_result;
};

void HomeLayoutTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_preferences = std::make_unique<SettingsPreferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
    Platform::setPreferences(m_preferences.get());
    m_clock = std::make_unique<FakeClock>();
    Platform::setClock(m_clock.get());
}

// The window goes first, while the clock its message host was given still exists. The globals are
// withdrawn before the objects behind them are destroyed, so Platform is not left pointing at
// freed ones.
void HomeLayoutTest::cleanup()
{
    m_window.reset();
    Platform::setPreferences(nullptr);
    Platform::setClock(nullptr);
    m_preferences.reset();
    m_clock.reset();
}

// Both parameters are taken by value so that they live in the coroutine's frame. open() passes a
// temporary task and returns while this is still suspended, so a reference to that task would
// dangle.
QCoro::Task<> HomeLayoutTest::capture(QCoro::Task<QVariant> push, std::shared_ptr<std::optional<QVariant>> out)
{
    out->emplace(co_await std::move(push));
}

HomeLayoutPage *HomeLayoutTest::open(std::optional<QStringList> current, int width)
{
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get());
    m_window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    // Given the fake clock, so the failed-save test can make a message expire by advancing m_clock
    // instead of waiting.
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    // An empty bottom page, left over when the pushed one closes. That is why savesTheChoice()
    // expects a depth of 1 after a save.
    m_navigator->setFirstPage(new QWidget);
    m_page = new HomeLayoutPage(kKey, shortcutOptions(), kDefaults, std::move(current));
    // A new holder for each page, made before capture() copies the pointer.
    m_result = std::make_shared<std::optional<QVariant>>();
    capture(m_navigator->push(m_page), m_result);
    MorvaneTheme::dark().applyTo(m_page); // as the root view does with the default theme
    m_window->resize(width, 640);
    m_window->show();
    return m_page;
}

// Finds the box by its object name, such as "shortcut-calendar". An identifier without a row gives
// null, so callers pass those listed in shortcutOptions().
QCheckBox *HomeLayoutTest::check(const QString &id) const
{
    return m_page->findChild<QCheckBox *>(QStringLiteral("shortcut-") + id);
}

// Walks the options, so the result is in row order, not in the order of ticking. The page's own
// order comes from selected().
QStringList HomeLayoutTest::ticked() const
{
    QStringList ids;
    for (const HomeShortcut &shortcut : shortcutOptions()) {
        if (check(shortcut.id)->isChecked())
            ids.append(shortcut.id);
    }
    return ids;
}

void HomeLayoutTest::opensWithTheStoredOrDefaultChoice_data()
{
    QTest::addColumn<StoredList>("current");
    QTest::addColumn<QStringList>("expectedTicked");
    // An absent list and an empty one are different cases: the first gives the defaults, the
    // second leaves all rows unticked.
    QTest::newRow("nothing stored: the defaults") << StoredList() << kDefaults;
    QTest::newRow("stored empty list: none") << StoredList(QStringList()) << QStringList();
    // Stored as documents, calendar but expected as calendar, documents, because ticked() follows
    // the rows.
    QTest::newRow("stored list, not the defaults")
        << StoredList(QStringList{QStringLiteral("documents"), QStringLiteral("calendar")})
        << QStringList{QStringLiteral("calendar"), QStringLiteral("documents")};
    QTest::newRow("stale identifier has no row")
        << StoredList(QStringList{QStringLiteral("old_module"), QStringLiteral("calendar")})
        << QStringList{QStringLiteral("calendar")};
}

void HomeLayoutTest::opensWithTheStoredOrDefaultChoice()
{
    QFETCH(StoredList, current);
    QFETCH(QStringList, expectedTicked);
    open(current);
    QCOMPARE(ticked(), expectedTicked);
    // Four options must give four boxes; one made for "old_module" would bring the count to five.
    QCOMPARE(m_page->findChildren<QCheckBox *>().size(), shortcutOptions().size());
    // The text must match the row's tag exactly, otherwise the screenshots and the narrow check
    // are skipped without a failure.
    if (QTest::currentDataTag() == QByteArray("nothing stored: the defaults")) {
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("home_layout_page")));
        m_window->resize(420, 640);
        // Lets the layout settle at the new width before visibility is read and the picture taken.
        QCoreApplication::processEvents();
        // Narrow, every option is still there to tick.
        for (const QCheckBox *option : m_page->findChildren<QCheckBox *>())
            QVERIFY2(option->isVisible(), qPrintable(option->text()));
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("home_layout_page_narrow")));
    }
}

// Steps: "tick:<id>" and "untick:<id>" click the row, "reset" presses "Ripristina pulsanti standard".
void HomeLayoutTest::savesTheChoice_data()
{
    QTest::addColumn<StoredList>("current");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<StoredList>("expectedStored");

    // A value has to be there beforehand, or the removal in the first row could not be told from a
    // save that did nothing.
    const QStringList somethingStored = {QStringLiteral("documents")};
    QTest::newRow("reset then save removes the key")
        << StoredList(somethingStored) << QStringList{QStringLiteral("reset")} << StoredList();
    // Reset drops documents and brings back new_customer and interventions; calendar is then added
    // after them.
    QTest::newRow("reset, tick one more: defaults plus it, as a list")
        << StoredList(somethingStored) << QStringList{QStringLiteral("reset"), QStringLiteral("tick:calendar")}
        << StoredList(kDefaults + QStringList{QStringLiteral("calendar")});
    QTest::newRow("reset then untick clears the reset")
        << StoredList() << QStringList{QStringLiteral("reset"), QStringLiteral("untick:interventions")}
        << StoredList(QStringList{QStringLiteral("new_customer")});
    QTest::newRow("everything unticked: an empty list, not no list")
        << StoredList() << QStringList{QStringLiteral("untick:new_customer"), QStringLiteral("untick:interventions")}
        << StoredList(QStringList());
    // documents is the fourth row and new_customer the first, yet documents stays in front.
    QTest::newRow("ticked last is stored last, whatever its row")
        << StoredList(QStringList{QStringLiteral("documents")}) << QStringList{QStringLiteral("tick:new_customer")}
        << StoredList(QStringList{QStringLiteral("documents"), QStringLiteral("new_customer")});
    QTest::newRow("untick then tick again moves it to the end")
        << StoredList() << QStringList{QStringLiteral("untick:new_customer"), QStringLiteral("tick:new_customer")}
        << StoredList(QStringList{QStringLiteral("interventions"), QStringLiteral("new_customer")});
    // Compare with the first row: the same choice reached by reset removes the key, here it is
    // written out.
    QTest::newRow("unchanged defaults are stored as a list") << StoredList() << QStringList() << StoredList(kDefaults);
    // Options follow the member's rights: an identifier without a row now may have one again later.
    QTest::newRow("stale identifier is kept")
        << StoredList(QStringList{QStringLiteral("old_module"), QStringLiteral("calendar")})
        << QStringList{QStringLiteral("tick:documents")}
        << StoredList(
               QStringList{QStringLiteral("old_module"), QStringLiteral("calendar"), QStringLiteral("documents")});
}

void HomeLayoutTest::savesTheChoice()
{
    QFETCH(StoredList, current);
    QFETCH(QStringList, steps);
    QFETCH(StoredList, expectedStored);
    // Stored before the page opens, so page and store start from the same state.
    if (current)
        m_preferences->setStringList(kKey, *current);
    open(current);
    for (const QString &step : std::as_const(steps)) {
        if (step == u"reset") {
            m_page->findChild<QPushButton *>(QStringLiteral("resetLayout"))->click();
            continue;
        }
        // Takes what follows the first colon: "untick:calendar" gives "calendar".
        const QString id = step.section(QLatin1Char(':'), 1);
        // A click only toggles, so the starting state is checked first: an "untick" step needs a
        // ticked box. "untick" does not begin with "tick", so the check after the click expects
        // the opposite state.
        QCOMPARE(check(id)->isChecked(), step.startsWith(u"untick"));
        auto *row = m_page->findChild<QFrame *>(QStringLiteral("shortcutRow-") + id);
        // The click goes to the row's frame, not to the checkbox, so the row itself has to pass it
        // on.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
        QCOMPARE(check(id)->isChecked(), step.startsWith(u"tick"));
    }
    // Negating both sides compares them as plain booleans: the key is present exactly when the row
    // stored one.
    QVERIFY(!m_preferences->contains(kKey) == !current); // nothing written before the save
    m_page->findChild<QPushButton *>(QStringLiteral("saveLayout"))->click();

    QTRY_VERIFY(m_result->has_value());
    QCOMPARE(**m_result, QVariant(true));
    QCOMPARE(m_navigator->depth(), 1);
    // Read back through a fresh store on the same file: what the dashboard will find.
    SettingsPreferences reread(m_dir->filePath(QStringLiteral("prefs.ini")));
    QCOMPARE(reread.contains(kKey), expectedStored.has_value());
    // The optional keeps "no key" apart from "key with an empty list", as the reset and the
    // everything-unticked rows need.
    QCOMPARE(reread.getStringList(kKey), expectedStored);
}

void HomeLayoutTest::failedSaveKeepsThePageAndTheChoice_data()
{
    QTest::addColumn<bool>("storeMissing");
    QTest::newRow("write refused") << false;
    QTest::newRow("store cannot be opened") << true;
}

void HomeLayoutTest::failedSaveKeepsThePageAndTheChoice()
{
    QFETCH(bool, storeMissing);
    FakePreferences failing;
    failing.failNextWrite = true;
    // Replaces the store from init(), either with nothing or with one whose next write fails.
    Platform::setPreferences(storeMissing ? nullptr : &failing);
    open(std::nullopt);
    check(QStringLiteral("calendar"))->click();
    auto *save = m_page->findChild<QPushButton *>(QStringLiteral("saveLayout"));
    save->click();

    // Read straight after the click without waiting, so the message must already be up when
    // click() returns.
    QCOMPARE(m_messages->visibleTexts(), QStringList{QStringLiteral("Impossibile salvare il layout. Riprova.")});
    QCOMPARE(m_navigator->currentPage(), m_page);
    QVERIFY(!m_result->has_value());
    QVERIFY(save->isEnabled());
    QCOMPARE(save->text(), QStringLiteral("Salva layout"));
    QVERIFY(check(QStringLiteral("calendar"))->isEnabled());
    QCOMPARE(m_page->selected(), kDefaults + QStringList{QStringLiteral("calendar")});
    QVERIFY(failing.keys().isEmpty());
    // The two steps bracket the message's lifetime: still shown at 3900 ms, gone by 4100 ms.
    m_clock->advance(std::chrono::milliseconds(3900));
    QCOMPARE(m_messages->visibleTexts().size(), 1);
    m_clock->advance(std::chrono::milliseconds(200));
    QVERIFY(m_messages->visibleTexts().isEmpty());

    // The next try goes through with the same choice.
    failing.failNextWrite = false;
    // In the missing-store row this store is published for the first time; no write had reached
    // it, so its failure flag was still set and had to be cleared by hand.
    Platform::setPreferences(&failing);
    save->click();
    QTRY_VERIFY(m_result->has_value());
    QCOMPARE(failing.getStringList(kKey), StoredList(kDefaults + QStringList{QStringLiteral("calendar")}));
    // The fake is a local, so it is withdrawn before it goes out of scope.
    Platform::setPreferences(nullptr);
}

MORVANE_TEST_MAIN(HomeLayoutTest)
#include "home_layout_test.moc"
