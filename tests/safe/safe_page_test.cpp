/*
 * Exercises a password safe's user interface end to end: helpers press its buttons and keys, its
 * requests go to a local backend, and checks read the widgets, the fake platform objects and the
 * stored data. initTestCase installs the fakes, creates one company with prepared owner and
 * technician devices, and leaves their records in two storages that many tests open with the same
 * PIN. A test calls open, then unlock or create, then openArea, because each step needs the state
 * the one before it leaves. Tests that alter the shared company's rows put them back, while those
 * needing a fresh start create their own company. cleanup destroys the pages before the session
 * objects they point to.
 */
#include "backend_client/backend_client.h"
#include "pages/safe/safe_page.h"
#include "pages/safe/safe_screen.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_service.h"
#include "services/session/session_context.h"
#include "services/session/session_services.h"
#include "support/await.h"
#include "support/fake_clipboard.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "utils/secret_clipboard.h"

#include "safe/safe_test_support.h"

#include "reserved_content.h"
#include "runner/test_entry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Milliseconds, and an upper bound rather than a delay: the QTRY macros poll and go on as soon as
// their condition holds.
constexpr int kWait = 40000;
// Default PIN of unlock and create, and the one both shared storages are prepared with, so a test
// on those storages must not leave another PIN behind. It has six digits, the length at which the
// pad stops accepting more.
const QString kPin = QStringLiteral("246810");

// Counts the requests that pass, and among them the reads of the safe's areas.
class SafeCountingGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;
    // Counted from the gateway's creation; a test that signs in through the gateway sets it back
    // to 0 afterwards so that the sign-in is left out. The figure is printed, not checked.
    int requests = 0;
    // Not reset after the sign-in, so the check on it covers the gateway's whole life.
    int areaReads = 0;

protected:
    // Sees a request's target and body; the first argument is not needed and stays unnamed. Both
    // are only read here.
    void observe(const QByteArray &, const QByteArray &target, const QByteArray &body) override
    {
        // Before the filter below, so requests that have nothing to do with the safe are counted
        // too.
        ++requests;
        // Built once, since it is static. It allows blanks around the colon, so the count does not
        // depend on how the JSON is spaced: {"action" : "spaces"} matches, while "action":"space"
        // does not, because the closing quote belongs to the pattern.
        static const QRegularExpression spaces(QStringLiteral("\"action\"\\s*:\\s*\"spaces\""));
        // The path alone does not tell an area read from other commands sent to the same endpoint,
        // so the body decides. The path is compared as a prefix: /rest/v1/rpc/safe_command passes.
        if (target.startsWith("/rest/v1/rpc/safe") && spaces.match(QString::fromUtf8(body)).hasMatch())
            ++areaReads;
    }
};

} // namespace

// The safe page offscreen on the local backend: the PIN screen, every way it locks, entries and
// the editor, linking a second device, recovery and the account-wide PIN change.
class SafePageTest : public QObject
{
    Q_OBJECT

private:
    // One opened page with its surroundings. The unique_ptr is the single owner: destroying the
    // window takes the navigator and the page with it. The other pointers only look into that
    // tree.
    struct Window
    {
        std::unique_ptr<QWidget> window;
        Navigator *navigator = nullptr;
        MessageHost *messages = nullptr;
        // A QPointer, since the page can go before its window does: Home and the last Escape
        // remove it from the navigator, and this then reads as null instead of dangling.
        QPointer<SafePage> page;
    };

    // The four fakes are handed to Platform by address in initTestCase, so they must stay at the
    // same place until cleanupTestCase takes them out again.
    FakePreferences m_preferences;
    // Time moves for the idle limit, the access check and the clipboard when a test calls advance.
    // It is not set back between tests; they rely on differences, not on absolute times.
    FakeClock m_clock;
    FakeClipboard m_clipboard;
    FakeFileSelector m_files;
    // Declared before the clients, so it is destroyed after them.
    std::unique_ptr<TestBackend> m_backend;
    // Device mode, prepared once: the owner's device with both areas and two entries; the
    // technician's device linked read-only to the company area.
    TestCompany m_device;
    // Holds the owner's device record made in initTestCase. Tests open pages on it again and
    // again, each like a new start of the same installation.
    FakeSecureStorage m_ownerStorage;
    FakeSecureStorage m_technicianStorage;
    // Acts beside the page under test: it prepares the entries, plays the other device that
    // changes one, and reads the stored entries an export is compared with.
    std::shared_ptr<SafeService> m_ownerService;
    std::optional<SafeDevice> m_ownerDevice;
    std::vector<std::unique_ptr<BackendClient>> m_keptClients; // destroyed after the windows
    // A vector, so opening another page may move its elements: a reference got from windowOf must
    // not be kept across a call to open.
    std::vector<Window> m_windows;
    // A member session some tests run; it outlives their pages.
    std::unique_ptr<SessionContext> m_context;
    // Declared after the context it is built on, so it is destroyed first; cleanup resets the two
    // in the same order.
    std::unique_ptr<SessionServices> m_services;

    // Tells the two kinds of area apart by their owner: a personal area has an owner id, the
    // company area has none. A missing area throws, so the caller fails at once instead of working
    // on an empty value.
    static SafeSpace areaOf(SafeService &service, bool personal)
    {
        for (const SafeSpace &space : awaitTask(service.spaces()))
            if (space.ownerId().has_value() == personal)
                return space;
        throw std::runtime_error("no such area");
    }

    // Builds a window with a navigator and the safe page, shows it and waits until the page has
    // finished getting ready. The returned pointer belongs to the window, so closeAll makes it
    // invalid. The client and the storage are passed on by address and must outlive the page. Only
    // everyLockWipes hands in a session; the other tests leave it null.
    SafePage *open(const Company &company, BackendClient &client, SecureStorage &storage,
                   ThemeMode theme = ThemeMode::Dark, SafeSession *session = nullptr)
    {
        Window w;
        w.window = std::make_unique<QWidget>();
        (theme == ThemeMode::Dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyTo(w.window.get());
        auto *layout = new QVBoxLayout(w.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        w.navigator = new Navigator;
        layout->addWidget(w.navigator);
        // Uses the fake clock, so messages live by the time a test sets.
        w.messages = new MessageHost(w.window.get(), &m_clock);
        // An empty page lies underneath, so the safe page has something to go back to: leaving it
        // brings the navigator's depth from 2 to 1.
        w.navigator->setFirstPage(new QWidget);
        // Created without a parent; the push below gives it to the navigator.
        w.page = new SafePage(company, SafePage::Environment{&client, &storage, session});
        w.navigator->push(w.page);
        w.window->resize(760, 1000);
        w.window->show();
        // Taken before w is moved into the vector, since w must not be read after that.
        SafePage *page = w.page;
        m_windows.push_back(std::move(w));
        // The QTRY macro fails with a plain return, which does not compile in a function returning
        // a pointer, so it runs inside a lambda that returns nothing. A timeout marks the test as
        // failed, and open still returns the page.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->screen().state().busy, kWait); }();
        return page;
    }

    // Finds the window by its page, so it must be called while the page is alive: the QPointer of
    // a destroyed page is null and matches no live pointer. Callers that need the navigator
    // afterwards fetch it first.
    Window &windowOf(SafePage *page)
    {
        for (Window &w : m_windows)
            if (w.page == page)
                return w;
        throw std::runtime_error("no window");
    }

    // Looks a widget up by object name and type: a widget with the right name but another class is
    // not found. The default is QPushButton; labels, lists and tool buttons need the type spelled
    // out. The warning puts the missing name into the log before the null result is used.
    template <typename T = QPushButton> static T *child(SafePage *page, const QString &name)
    {
        T *found = page->findChild<T *>(name);
        if (!found)
            qWarning("no child %s", qPrintable(name));
        return found;
    }

    // Presses a button as a user could: it must be enabled and shown first. The check matters
    // because click() on a disabled button does nothing and reports nothing, which would let a
    // test go on from the wrong state. isVisibleTo asks about the widgets up to the page, not
    // about the window.
    static void click(SafePage *page, const QString &name)
    {
        QPushButton *button = child(page, name);
        QVERIFY(button);
        // A layout shows a new widget once the event loop has run.
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && button->isVisibleTo(page), 2000);
        QVERIFY2(button->isEnabled() && button->isVisibleTo(page),
                 qPrintable(name
                            + QStringLiteral(" locked=%1 busy=%2 editing=%3 area=%4: ")
                                  .arg(page->screen().locked())
                                  .arg(page->screen().state().busy)
                                  .arg(page->screen().entries().editing())
                                  .arg(page->screen().session().openArea().has_value())
                            + page->screen().state().message));
        button->click();
    }

    // Presses the keypad keys one by one, '2' being the button "safeKey2". The text must hold
    // digits, as there is no such button for anything else. Digits beyond the sixth are pressed as
    // well; the screen drops them. The main button is left to the caller.
    static void typePin(SafePage *page, const QString &pin)
    {
        for (const QChar digit : pin)
            child(page, QStringLiteral("safeKey") + digit)->click();
    }

    // Waits for the end of the running work, whatever its result; the caller then checks the
    // message or the state.
    static void idle(SafePage *page) { QTRY_VERIFY_WITH_TIMEOUT(!page->screen().state().busy, kWait); }

    // Opens an existing record with the PIN and requires success. Tests that expect a refusal type
    // and click by themselves and look at the message instead.
    static void unlock(SafePage *page, const QString &pin = kPin)
    {
        typePin(page, pin);
        click(page, QStringLiteral("safeUnlock"));
        // Ends as soon as the page is unlocked or the attempt is over. After a wrong PIN the page
        // stays locked and merely stops being busy, so waiting for the unlocking alone would use
        // up the whole timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!page->screen().locked() || !page->screen().state().busy, kWait);
        idle(page);
        QVERIFY2(!page->screen().locked(), qPrintable(page->screen().state().message));
    }

    // Chooses a PIN on an installation without one: the first round ends with "Continua", the
    // second repeats the PIN. On a storage that already holds a record the first round would be an
    // unlock attempt.
    static void create(SafePage *page, const QString &pin = kPin)
    {
        typePin(page, pin);
        click(page, QStringLiteral("safeUnlock"));
        typePin(page, pin);
        click(page, QStringLiteral("safeUnlock"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->screen().state().busy, kWait);
        QVERIFY2(!page->screen().locked(), qPrintable(page->screen().state().message));
    }

    // Opens an area from the list of areas and requires that it really opened. A device still
    // waiting to be linked ends without an open area, so such tests click the area button
    // directly.
    static void openArea(SafePage *page, bool personal)
    {
        click(page, personal ? QStringLiteral("safeAreaPersonal") : QStringLiteral("safeAreaCompany"));
        idle(page);
        QVERIFY2(page->screen().session().openArea().has_value(), qPrintable(page->screen().state().message));
    }

    // Titles the user can see now, in the order of the list. The search hides rows instead of
    // removing them, so hidden rows are skipped. The title is the item's text up to its first line
    // break: "Router" from "Router\nadmin".
    static QStringList visibleEntries(SafePage *page)
    {
        auto *list = child<QListWidget>(page, QStringLiteral("safeEntries"));
        QStringList titles;
        // A list that is itself out of view gives the same empty result as a search without hits.
        if (!list->isVisibleTo(page))
            return titles;
        for (int i = 0; i < list->count(); ++i)
            if (!list->isRowHidden(i))
                titles.append(list->item(i)->text().section(QLatin1Char('\n'), 0, 0));
        return titles;
    }

    // Selects the first row whose text starts with the title, so a title that is the beginning of
    // another one could pick the wrong row. Rows hidden by the search are not left out.
    static void selectEntry(SafePage *page, const QString &title)
    {
        auto *list = child<QListWidget>(page, QStringLiteral("safeEntries"));
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().startsWith(title)) {
                // Emitted by hand: the connected slots run as after a real click, without
                // depending on where the row is drawn or whether it is scrolled into view.
                emit list->itemClicked(list->item(i));
                QVERIFY(page->screen().entries().selected().has_value());
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no entry ") + title));
    }

    // True when the page is locked and nothing of an opened area is left: the editor's fields, the
    // entries in memory, the area's key and the rows of the list widget. The PIN view must be
    // showing as well. A new field that can hold entry data belongs in this condition, since the
    // lock tests rely on it.
    static bool wiped(SafePage *page)
    {
        return page->screen().locked() && page->screen().titleField()->text().isEmpty() && page->screen().usernameField()->text().isEmpty()
               && page->screen().passwordField()->text().isEmpty() && page->screen().notesField()->toPlainText().isEmpty()
               && page->screen().entries().list().isEmpty() && !page->screen().session().areaKey()
               && child<QListWidget>(page, QStringLiteral("safeEntries"))->count() == 0
               && child<QWidget>(page, QStringLiteral("safePinView"))->isVisibleTo(page);
    }

    // aboutToShow is what QMenu sends before it opens. Emitting it lets the connected slots bring
    // the entries up to date without a popup on the screen.
    static QMenu *menuOf(SafePage *page)
    {
        auto *menu = page->findChild<QMenu *>(QStringLiteral("safeMenuList"));
        emit menu->aboutToShow();
        return menu;
    }

    // Finds a menu entry by the value in its data, such as "import" or "lock", so a changed
    // wording does not break the lookup. Each call refreshes the menu first; the result is null
    // when no entry has that value.
    static QAction *menuAction(SafePage *page, const QString &value)
    {
        for (QAction *action : menuOf(page)->actions())
            if (action->data().toString() == value)
                return action;
        return nullptr;
    }

    // Destroys the pages with their windows. Opening the same storage afterwards stands for
    // starting the application again, as the storage and the backend keep what was saved.
    void closeAll() { m_windows.clear(); }

    // A new company's owner on a fresh installation, PIN chosen, with the personal area open.
    SafePage *openNewPersonalArea(const TestCompany &company, BackendClient &client, SecureStorage &storage)
    {
        // The role is fixed to owner, so the client passed in must be signed in as that company's
        // owner.
        SafePage *page = open(Company(company.id, company.name, QStringLiteral("owner")), client, storage);
        create(page);
        // Creating the area only adds it to the list of areas; it still has to be opened, which
        // openArea does below.
        click(page, QStringLiteral("safeCreatePersonal"));
        idle(page);
        openArea(page, true);
        return page;
    }

    // "Importa password" with `path` chosen in the dialog, then the PIN: the import view of the file.
    void importFile(SafePage *page, const QString &path)
    {
        // One answer with one path in it; an empty list of answers stands for a cancelled dialog.
        m_files.openAnswers = {{path}};
        menuAction(page, QStringLiteral("import"))->trigger();
        // Checked right after the trigger, without waiting: the page must lock before the dialog
        // gives its answer.
        QVERIFY(page->screen().locked());
        QTRY_COMPARE_WITH_TIMEOUT(
            page->screen().state().message,
            QStringLiteral("File selezionato. Inserisci il PIN per leggere l’anteprima e importare."), kWait);
        // The picked file waits for this PIN. Unlocking then opens the area again by itself, so
        // openArea is not called here.
        typePin(page, kPin);
        click(page, QStringLiteral("safeUnlock"));
        // Both parts are needed: the table shows that the file was read, and the end of the work
        // that the preview can be used.
        QTRY_VERIFY2_WITH_TIMEOUT(page->screen().importing().table() && !page->screen().state().busy, qPrintable(page->screen().state().message),
                                  kWait);
        QVERIFY(child<QWidget>(page, QStringLiteral("safeImportView"))->isVisibleTo(page));
    }

    // Text of a label as the user sees it. A missing or hidden label gives an empty string, so
    // comparing with an expected text fails in both cases.
    static QString shown(SafePage *page, const QString &name)
    {
        auto *label = child<QLabel>(page, name);
        return label && label->isVisibleTo(page) ? label->text() : QString();
    }

    // For labels that share one object name, such as the titles in the import preview; the hidden
    // ones are left out.
    static QStringList shownLines(SafePage *page, const QString &name)
    {
        QStringList lines;
        for (QLabel *label : page->findChildren<QLabel *>(name))
            if (label->isVisibleTo(page))
                lines.append(label->text());
        return lines;
    }

    // The object names carry both the field and its column: "import-title-0" is the title taken
    // from the first column, and "import-notes--1" means that no column is chosen for the notes.
    static QStringList mappingNames(SafePage *page)
    {
        QStringList names;
        for (QComboBox *choice : child<QWidget>(page, QStringLiteral("safeImportView"))->findChildren<QComboBox *>())
            names.append(choice->objectName());
        return names;
    }

    // Chooses a column for a field, -1 meaning none. The drop-down is found by the beginning of
    // its name, "import-title-" for example, since the number at the end is the current column.
    static void mapColumn(SafePage *page, const QString &field, int column)
    {
        for (QComboBox *choice : child<QWidget>(page, QStringLiteral("safeImportView"))->findChildren<QComboBox *>())
            if (choice->objectName().startsWith(QStringLiteral("import-") + field + QLatin1Char('-'))) {
                // findData looks for the column number stored with each choice, so the position in
                // the drop-down does not matter. The object name shows the new column afterwards,
                // and a later call has to look the drop-down up again.
                choice->setCurrentIndex(choice->findData(column));
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no drop-down for ") + field));
    }

    // Clients outlive their test function: a request a page started may still resume after it.
    template <typename Url> BackendClient &keptClient(const Url &url)
    {
        // Gives a client that is not signed in yet; the caller does that. The vector holds
        // pointers, so references returned earlier stay valid when it grows.
        m_keptClients.push_back(std::make_unique<BackendClient>(url, m_backend->anonKey()));
        return *m_keptClients.back();
    }

private slots:
    // Prepares what the tests share. The order matters: the platform fakes come first, then the
    // backend, then the owner's device with the areas and entries, and last the technician's
    // device, which needs the company area and its key to be linked.
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        Platform::setClock(&m_clock);
        Platform::setClipboard(&m_clipboard);
        Platform::setFileSelector(&m_files);
        try {
            // The constructor throws when the local backend cannot be used. QSKIP inside
            // initTestCase skips the test functions too, so such a machine reports skipped tests
            // and not failures.
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QSKIP(qPrintable(QStringLiteral("local backend unavailable: ") + QString::fromUtf8(error.what())));
        }
        m_device = m_backend->createCompany();
        // Written straight into the table. A company without such a row works in account mode, as
        // pinScreenCreatesAfterTwoEqualEntries shows.
        m_backend->sql(
            QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
            {m_device.id});
        // The owner's first device, both areas and two entries, as an earlier session left them.
        m_ownerService = awaitTask(SafeService::connect(*m_device.owner.client, m_device.id, m_device.owner.user.id));
        // The store object is local, but the record it creates goes into m_ownerStorage, where the
        // pages find it later.
        SafeDeviceStore ownerStore(m_ownerStorage, m_ownerService->deviceBinding(), m_clock);
        m_ownerDevice = awaitTask(ownerStore.create(kPin));
        awaitTask(m_ownerService->ensureRegistered(*m_ownerDevice));
        // The flag means personal: false makes the company area and true the owner's own one,
        // matching the flag of areaOf.
        awaitTask(m_ownerService->createSpace(*m_ownerDevice, false));
        awaitTask(m_ownerService->createSpace(*m_ownerDevice, true));
        const SafeSpace area = areaOf(*m_ownerService, false);
        const SafeService::Key key = awaitTask(m_ownerService->spaceKey(area, *m_ownerDevice));
        // No earlier entry is passed, so this adds a new one; passing an entry saves over it. The
        // four texts are title, username, password and notes, and the tests look for them
        // literally, so changing one means changing those checks.
        awaitTask(m_ownerService->save(
            area, key, morvane::safe::ReservedContent("Centrale", "ada", "pw-centrale", "nota segreta"), std::nullopt));
        awaitTask(m_ownerService->save(area, key, morvane::safe::ReservedContent("Router", "admin", "pw-router", ""),
                                       std::nullopt));
        // The technician reads the company area on a linked device.
        const auto technician =
            awaitTask(SafeService::connect(*m_device.technician.client, m_device.id, m_device.technician.user.id));
        SafeDeviceStore technicianStore(m_technicianStorage, technician->deviceBinding(), m_clock);
        // At this point the device has a PIN and is registered, but cannot read the company area
        // yet; the loop below grants that.
        const SafeDevice technicianDevice = awaitTask(technicianStore.create(kPin));
        awaitTask(technician->ensureRegistered(technicianDevice));
        // The owner's side does the linking, as it holds the area's key. The technician's device
        // is picked by its id among those listed for the area. If it were not listed, nothing
        // would be linked, and readOnlyAreaCopiesButNeverWrites would fail when it opens the area.
        for (const QJsonObject &row : awaitTask(m_ownerService->devices(area)))
            if (row.value(QStringLiteral("id")).toString() == technicianDevice.deviceId())
                awaitTask(m_ownerService->authorizeDevice(area, key, row, QStringLiteral("read")));
    }

    // Runs after each test function, failed ones included. The windows go first because a page may
    // still use the session, then the services, then the context they were built on.
    void cleanup()
    {
        closeAll();
        m_services.reset();
        m_context.reset();
        // The clipboard guard is shared by the whole process, so a copy still waiting to be
        // cleared would otherwise reach into the next test.
        SecretClipboard::instance().reset();
        // Assigned in place: the content and the refuseRead switch return to their defaults while
        // the address known to Platform stays valid.
        m_clipboard = FakeClipboard();
        // Tests count saved files and dialog calls from zero. The prepared answers are not cleared
        // here, so a test that opens a dialog sets its own answer first.
        m_files.saved.clear();
        m_files.calls.clear();
        m_files.failSave = false;
    }

    // Closes the pages while the fakes are still installed, then takes the fakes out, because they
    // are members and disappear with this object.
    void cleanupTestCase()
    {
        closeAll();
        Platform::setFileSelector(nullptr);
        Platform::setClipboard(nullptr);
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
    }

    // A new PIN takes six digits, twice; a seventh is ignored and a different repeat starts over.
    void pinScreenCreatesAfterTwoEqualEntries()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        SafePage *page =
            open(Company(company.id, company.name, QStringLiteral("owner")), *company.owner.client, storage);
        auto *heading = child<QLabel>(page, QStringLiteral("safePinHeading"));
        auto *dots = child<QLabel>(page, QStringLiteral("safePinDots"));
        QPushButton *main = child(page, QStringLiteral("safeUnlock"));
        QCOMPARE(heading->text(), QStringLiteral("Scegli un PIN di 6 cifre"));
        QCOMPARE(main->text(), QStringLiteral("Continua"));
        typePin(page, QStringLiteral("12345"));
        QVERIFY(!main->isEnabled());
        typePin(page, QStringLiteral("67"));
        // Five digits, then two more: the sixth is taken and the 7 is dropped, leaving 123456
        // instead of shifting the digits along.
        QCOMPARE(page->screen().pinEntry().typed(), QStringLiteral("123456"));
        QCOMPARE(dots->text(), QStringLiteral("● ● ● ● ● ●"));
        QVERIFY(main->isEnabled());
        // Clicked directly, without the click helper, since the heading must change at once and
        // nothing has to be waited for.
        main->click();
        QCOMPARE(heading->text(), QStringLiteral("Ripeti il PIN"));
        QVERIFY(page->screen().pinEntry().typed().isEmpty());
        typePin(page, QStringLiteral("123450"));
        main->click();
        // 123450 differs from 123456 in its last digit. The screen returns to the first step, so
        // the next attempt again needs two rounds.
        QCOMPARE(page->screen().state().message, QStringLiteral("I PIN non coincidono. Riprova."));
        QCOMPARE(heading->text(), QStringLiteral("Scegli un PIN di 6 cifre"));
        // Nothing has been written yet: a PIN reaches the storage only after two equal rounds.
        QVERIFY(storage.values.isEmpty());

        create(page, QStringLiteral("123456"));
        // Account mode by default: the owner may create both areas.
        QVERIFY(page->screen().accountMode());
        QVERIFY(child(page, QStringLiteral("safeCreateCompany"))->isVisibleTo(page));
        QVERIFY(child(page, QStringLiteral("safeCreatePersonal"))->isVisibleTo(page));
        click(page, QStringLiteral("safeCreateCompany"));
        idle(page);
        // The company area now exists, so its button for creating it must be gone.
        QCOMPARE(page->screen().session().areas().size(), 1);
        QVERIFY(!child(page, QStringLiteral("safeCreateCompany"))->isVisibleTo(page));
    }

    // The keyboard types the PIN as the keypad does, on set-up and on "Inserisci il PIN": digits
    // (nothing else), Backspace, and Enter for the main button.
    void keyboardTypesThePin()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        const Company member(company.id, company.name, QStringLiteral("owner"));
        // Returns the widget that would receive the keys if it is the PIN view or lies inside it,
        // otherwise null. The window's focusWidget is used because it also answers when the window
        // is not the active one, as can happen offscreen. It is asked again for each group of
        // keys, since the focus may have moved.
        const auto typed = [](SafePage *page) -> QWidget * {
            QWidget *focused = page->window()->focusWidget();
            QWidget *view = child<QWidget>(page, QStringLiteral("safePinView"));
            return focused && view && (focused == view || view->isAncestorOf(focused)) ? focused : nullptr;
        };
        SafePage *page = open(member, *company.owner.client, storage);
        QTRY_VERIFY(typed(page));
        // The letter is ignored and the digits around it are kept, giving 12345.
        QTest::keyClicks(typed(page), QStringLiteral("12a345"));
        QCOMPARE(page->screen().pinEntry().typed(), QStringLiteral("12345"));
        // 12345 becomes 1234; then 5 and 6 fill the PIN to 123456, and 7 and 8 find no room.
        QTest::keyClick(typed(page), Qt::Key_Backspace);
        QTest::keyClicks(typed(page), QStringLiteral("5678"));
        QCOMPARE(page->screen().pinEntry().typed(), QStringLiteral("123456"));
        QTest::keyClick(typed(page), Qt::Key_Return);
        QCOMPARE(child<QLabel>(page, QStringLiteral("safePinHeading"))->text(), QStringLiteral("Ripeti il PIN"));
        QTest::keyClicks(typed(page), QStringLiteral("123456"));
        // The keypad's Enter has its own key code, different from Key_Return above, so both are
        // tried.
        QTest::keyClick(typed(page), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!page->screen().state().busy, kWait);
        QVERIFY2(!page->screen().locked(), qPrintable(page->screen().state().message));

        // The second opening finds the record left in the storage and asks for the PIN instead of
        // offering a new one.
        closeAll();
        page = open(member, *company.owner.client, storage);
        QCOMPARE(child<QLabel>(page, QStringLiteral("safePinHeading"))->text(), QStringLiteral("Inserisci il PIN"));
        QTRY_VERIFY(typed(page));
        QTest::keyClicks(typed(page), QStringLiteral("123456"));
        QTest::keyClick(typed(page), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page->screen().locked(), kWait);
    }

    // On the very first opening the keys reach the PIN even when something outside the page held
    // the keyboard while the safe was still getting ready.
    void firstOpeningTakesTheTypedPin()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        SafePage *page = open(Company(company.id, company.name, QStringLiteral("owner")), *company.owner.client, storage);
        Navigator *navigator = Navigator::of(page);
        QVERIFY(navigator);
        // Puts the focus outside the page, then lets the page get ready once more. Once it is idle
        // again it has to have taken the keyboard back.
        navigator->setFocus(Qt::OtherFocusReason);
        page->screen().retry();
        idle(page);
        // The keys go to whatever holds the window's focus, not to a widget looked up by name;
        // otherwise the test would pass even with the focus in the wrong place.
        QWidget *focused = page->window()->focusWidget();
        QVERIFY(focused);
        QTest::keyClicks(focused, QStringLiteral("123"));
        QCOMPARE(page->screen().pinEntry().typed(), QStringLiteral("123"));
    }

    // An administrator who is not the owner is never offered the company area.
    void onlyTheOwnerCreatesTheCompanyArea()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        // Both the role given to the page and the signed-in user are the administrator's.
        SafePage *page =
            open(Company(company.id, company.name, QStringLiteral("admin")), *company.admin.client, storage);
        create(page);
        QVERIFY(!child(page, QStringLiteral("safeCreateCompany"))->isVisibleTo(page));
        QVERIFY(child(page, QStringLiteral("safeCreatePersonal"))->isVisibleTo(page));
    }

    // A backend gone after the start costs no PIN attempt: the record is untouched.
    void unreachableBackendCountsNoAttempt()
    {
        // Stands between the client and the backend, so the connection can be cut and restored
        // while the page is open. The client signs in through it before the cut.
        SafeCuttingGateway gateway(m_backend->url());
        BackendClient &client = keptClient(gateway.url());
        m_backend->signIn(client, m_device.owner.user.email, m_device.owner.user.password);
        SafePage *page = open(Company(m_device.id, m_device.name, QStringLiteral("owner")), client, m_ownerStorage);
        QVERIFY(page->screen().session().storeExists());
        // A copy of the stored values, compared after the attempt: a counted failure would show up
        // as a changed record.
        const QHash<QString, QString> before = m_ownerStorage.values;
        gateway.cut = true;
        // Deliberately not the right PIN. The message must still be about the connection, which
        // shows that the attempt was not judged as a wrong PIN.
        typePin(page, QStringLiteral("000000"));
        click(page, QStringLiteral("safeUnlock"));
        idle(page);
        QCOMPARE(page->screen().state().message,
                 QStringLiteral("Cassaforte non disponibile. Verifica la connessione e riprova."));
        QVERIFY(page->screen().locked());
        QCOMPARE(m_ownerStorage.values, before);
        gateway.cut = false;
        // With the connection back, the right PIN opens the same record.
        unlock(page);
    }

    // The row names are also the values the test compares with. A name added here needs its own
    // branch there, because one that matches none falls into the last branch and runs the menu's
    // lock.
    void everyLockWipes_data()
    {
        QTest::addColumn<QString>("reason");
        for (const char *reason :
             {"another user signs in", "session leaves Member", "inactive", "hidden", "suspended", "idle 120 s",
              "600 s after opening", "access lowered", "key version changed", "Home", "menu lock"})
            QTest::newRow(reason) << QString::fromLatin1(reason);
    }

    // Whatever locks the page, it ends on the PIN screen with nothing of the entries left.
    void everyLockWipes()
    {
        // Four steps: run a member's session, open an entry so that there is something to wipe,
        // cause the lock for this row, then check what is left. The rows that change the database
        // put it back at the end, since later tests use the same company.
        QFETCH(QString, reason);
        BackendClient &client = keptClient(m_backend->url());
        m_backend->signIn(client, m_device.owner.user.email, m_device.owner.user.password);
        // The member's session runs the safe as the application does: its end locks the page.
        m_context = std::make_unique<SessionContext>(client);
        SessionContext &context = *m_context;
        m_services = std::make_unique<SessionServices>(context);
        auto safe = std::make_unique<SafeSession>(SafeSession::Environment{&client, &m_ownerStorage});
        // Kept before the ownership moves into m_services. It stays valid until cleanup resets the
        // services, so it can still be checked after the page is gone.
        SafeSession *shared = safe.get();
        m_services->add(std::move(safe));
        awaitTask(context.ready());
        // The approval of the device is what makes the context a Member here; one branch below
        // takes it back to end the membership.
        context.setDeviceApproved(m_device.id, true);
        QCOMPARE(context.state(), SessionContext::State::Member);
        QCOMPARE(SafeSession::current(), shared);
        SafePage *page = open(Company(m_device.id, m_device.name, QStringLiteral("owner")), client, m_ownerStorage,
                              ThemeMode::Dark, shared);
        unlock(page);
        openArea(page, false);
        selectEntry(page, QStringLiteral("Centrale"));
        QCOMPARE(page->screen().passwordField()->text(), QStringLiteral("pw-centrale"));
        // Copied while the area is open, because the lock clears it and the SQL below needs the
        // id.
        const QString area = page->screen().session().openArea()->id();
        const QPointer<SafePage> watched(page);

        if (reason == QLatin1String("another user signs in")) {
            // Uses the page's own client, so the session changes its user while the safe is open.
            m_backend->signIn(client, m_device.technician.user.email, m_device.technician.user.password);
        } else if (reason == QLatin1String("session leaves Member")) {
            context.setDeviceApproved(m_device.id, false);
        } else if (reason == QLatin1String("inactive")) {
            // The signal is sent by hand: the listeners react as if the application had changed
            // state, while its real state stays the same.
            emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        } else if (reason == QLatin1String("hidden")) {
            emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
        } else if (reason == QLatin1String("suspended")) {
            emit qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
        } else if (reason == QLatin1String("idle 120 s")) {
            // At 119 s the page must still be open; 2 s more make 121 s, past the limit of 120 s.
            m_clock.advance(119s);
            QVERIFY(!page->screen().locked());
            m_clock.advance(2s);
        } else if (reason == QLatin1String("600 s after opening")) {
            // Activity keeps it from idling; the grant still ends.
            for (int i = 0; i < 10; ++i) {
                // Ten rounds of 59 s make 590 s. The clicks are never 120 s apart, so the idle
                // limit does not strike, and the 20 s after the loop bring the total to 610 s,
                // past the 600 s. The last round is allowed to end locked.
                m_clock.advance(59s);
                QTest::mouseClick(child<QLabel>(page, QStringLiteral("safeEntryHeading")), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!page->screen().state().busy, kWait); // the 30-s access check
                QVERIFY2(!page->screen().locked() || i == 9, qPrintable(QString::number(i)));
            }
            m_clock.advance(20s);
        } else if (reason == QLatin1String("access lowered")) {
            // Changes the right behind the page's back. The page is not told, so the clock is
            // moved by 30 s to make its regular check run and find the difference.
            m_backend->sql(
                QStringLiteral("update public.safe_space_access set access = 'edit' where space_id = $1::uuid "
                               "and user_id = $2::uuid"),
                {area, m_device.owner.user.id});
            m_clock.advance(30s);
        } else if (reason == QLatin1String("key version changed")) {
            // The page opened the area with the key of the earlier version, so it must lock when
            // the next check finds another number.
            m_backend->sql(
                QStringLiteral("update public.safe_spaces set key_version = key_version + 1 where id = $1::uuid"),
                {area});
            m_clock.advance(30s);
        } else if (reason == QLatin1String("Home")) {
            child<QToolButton>(page, QStringLiteral("safeHome"))->click();
        } else {
            menuAction(page, QStringLiteral("lock"))->trigger();
        }
        if (reason == QLatin1String("Home")) {
            // Home leaves the page: it goes with everything it held, and the session keeps no key.
            QTRY_VERIFY(!watched);
            // wiped cannot be used here, as it reads the page, which no longer exists. The session
            // is asked instead.
            QVERIFY(shared->locked() && !shared->areaKey() && !shared->openArea());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(wiped(page), kWait);
            // The store stays: the PIN opens again at once.
            QVERIFY(page->screen().session().store());
        }
        // Gives the owner the 'admin' access back for the tests that follow.
        if (reason == QLatin1String("access lowered"))
            m_backend->sql(QStringLiteral("update public.safe_space_access set access = 'admin' where space_id = "
                                          "$1::uuid and user_id = $2::uuid"),
                           {area, m_device.owner.user.id});
        // Undoes the increase by one, so the fixture's key fits its area again.
        if (reason == QLatin1String("key version changed"))
            m_backend->sql(
                QStringLiteral("update public.safe_spaces set key_version = key_version - 1 where id = $1::uuid"),
                {area});
        // Only the rows that simulate leaving the foreground also simulate the return to it.
        if (reason.startsWith(QLatin1String("inactive")) || reason == QLatin1String("hidden")
            || reason == QLatin1String("suspended")) {
            // Back in front: the PIN screen, nothing reloaded.
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
            QVERIFY(watched && page->screen().locked());
        }
    }

    // From opening the page to the list of areas the areas are read once: the connection's own
    // request and the check before the PIN stand for the reads that came before them.
    void openingReadsTheAreasOnce()
    {
        SafeCountingGateway gateway(m_backend->url());
        BackendClient &client = keptClient(gateway.url());
        m_backend->signIn(client, m_device.owner.user.email, m_device.owner.user.password);
        // Leaves the sign-in out of the printed count.
        gateway.requests = 0;
        SafePage *page = open(Company(m_device.id, m_device.name, QStringLiteral("owner")), client, m_ownerStorage);
        unlock(page);
        // The button of an area becomes visible once the areas are loaded, which marks the end of
        // the stretch being measured.
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(page, QStringLiteral("safeAreaCompany"))->isVisibleTo(page), kWait);
        qInfo("requests from opening to the areas: %d, of them reads of the areas: %d", gateway.requests,
              gateway.areaReads);
        QCOMPARE(gateway.areaReads, 1);
        // The one read brought both the company area and the owner's personal one.
        QCOMPARE(page->screen().session().areas().size(), 2);
    }

    // A view hidden while the screen changes shows the change once it is shown again: the list
    // behind the devices follows the search typed meanwhile, and a search closed there.
    void hiddenListFollowsTheScreenWhenShown()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        const QStringList both{QStringLiteral("Centrale"), QStringLiteral("Router")};
        // The order of the rows is not the subject here, so both sides are compared sorted.
        const auto sorted = [](QStringList titles) {
            titles.sort();
            return titles;
        };
        QCOMPARE(sorted(visibleEntries(page)), both);
        auto *list = child<QWidget>(page, QStringLiteral("safeEntryListView"));
        // Puts the devices in front, so the search typed next changes a list that is out of view.
        click(page, QStringLiteral("safeDevices"));
        QTRY_VERIFY_WITH_TIMEOUT(!list->isVisibleTo(page), kWait);
        child<QToolButton>(page, QStringLiteral("safeSearchButton"))->click();
        page->screen().searchField()->setText(QStringLiteral("rou"));
        child<QToolButton>(page, QStringLiteral("safeBack"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisibleTo(page), kWait);
        // "rou" was typed while the list was hidden; of the two titles only Router may be showing
        // now.
        QCOMPARE(visibleEntries(page), QStringList{QStringLiteral("Router")});
        selectEntry(page, QStringLiteral("Router"));
        // The same button closes the search again, this time while an entry covers the list.
        // Closing empties the field, so both titles must be back when the list is shown.
        child<QToolButton>(page, QStringLiteral("safeSearchButton"))->click();
        QVERIFY(page->screen().searchField()->text().isEmpty());
        child<QToolButton>(page, QStringLiteral("safeBack"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisibleTo(page), kWait);
        QCOMPARE(sorted(visibleEntries(page)), both);
    }

    // An answer that arrives after a lock is dropped.
    void lateAnswerAfterALockChangesNothing()
    {
        ForwardingGateway gateway(m_backend->url());
        BackendClient &client = keptClient(gateway.url());
        m_backend->signIn(client, m_device.owner.user.email, m_device.owner.user.password);
        SafePage *page = open(Company(m_device.id, m_device.name, QStringLiteral("owner")), client, m_ownerStorage);
        unlock(page);
        // From here on, matching requests stop at the gateway, so the lock can be placed exactly
        // between the question and its answer.
        gateway.holdUntilReleased("POST", "/rest/v1/rpc/safe_command");
        click(page, QStringLiteral("safeAreaCompany"));
        // Waits until the request has really arrived; locking earlier would test a page that had
        // not asked anything yet.
        QTRY_VERIFY_WITH_TIMEOUT(gateway.heldCount() > 0, kWait);
        page->screen().lock();
        gateway.release();
        // The test expects that nothing happens, and there is no condition to poll for that, so it
        // gives the released answer real time to arrive.
        QTest::qWait(1500);
        QVERIFY(wiped(page));
        QVERIFY(!page->screen().session().openArea());
        QVERIFY(!page->screen().state().busy);
    }

    // The way back: editor → details → list → areas → locked and gone.
    void backStepsOutOneViewAtATime()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        selectEntry(page, QStringLiteral("Router"));
        click(page, QStringLiteral("safeModify"));
        QVERIFY(page->screen().entries().editing());
        page->screen().titleField()->setText(QStringLiteral("non salvato"));
        // The key goes to the title field, so the way back must also work while the user is inside
        // an editor field.
        const auto escape = [page] { QTest::keyClick(page->screen().titleField(), Qt::Key_Escape); };
        page->screen().titleField()->setFocus();
        escape();
        QVERIFY(!page->screen().entries().editing());
        QVERIFY(page->screen().entries().selected());
        // The first Escape drops the unsaved title and shows the stored one again; the entry
        // itself stays selected.
        QCOMPARE(page->screen().titleField()->text(), QStringLiteral("Router"));
        escape();
        QVERIFY(!page->screen().entries().selected());
        QVERIFY(page->screen().session().openArea());
        QVERIFY(page->screen().passwordField()->text().isEmpty());
        // Sent to the page itself now, since the list is in front and no entry field is in use.
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(!page->screen().session().openArea());
        QVERIFY(!page->screen().locked());
        QVERIFY(page->screen().entries().list().isEmpty());
        // Fetched while the page still exists, as windowOf could not find it afterwards.
        Navigator *navigator = windowOf(page).navigator;
        const QPointer<SafePage> watched(page);
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_VERIFY(!watched);
        // The empty first page is what remains.
        QCOMPARE(navigator->depth(), 1);
    }

    // Search reads titles and usernames only, whatever the case.
    void searchFindsTitlesAndUsernamesOnly()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        QStringList all = visibleEntries(page);
        all.sort();
        QCOMPARE(all, (QStringList{QStringLiteral("Centrale"), QStringLiteral("Router")}));
        child<QToolButton>(page, QStringLiteral("safeSearchButton"))->click();
        QLineEdit *search = page->screen().searchField();
        QVERIFY(search->isVisibleTo(page));
        // Query and expected titles. "ADA" finds Centrale through its username in small letters,
        // and "  rout " finds Router, so blanks at the ends are ignored. The last two texts exist
        // in stored entries but must not be found.
        const QList<std::pair<QString, QStringList>> cases{
            {QStringLiteral("ADA"), {QStringLiteral("Centrale")}},
            {QStringLiteral("  rout "), {QStringLiteral("Router")}},
            {QStringLiteral("segreta"), {}},   // only in the notes
            {QStringLiteral("pw-router"), {}}, // only in the password
        };
        for (const auto &[query, expected] : cases) {
            search->setText(query);
            QCOMPARE(visibleEntries(page), expected);
            // The notice about an empty result must be visible exactly when no title is expected,
            // so both its appearing and its disappearing are checked.
            QCOMPARE(child<QLabel>(page, QStringLiteral("safeEntriesEmpty"))->isVisibleTo(page), expected.isEmpty());
        }
        // Works because the last query has no hits, so the notice is the one for a search.
        QCOMPARE(child<QLabel>(page, QStringLiteral("safeEntriesEmpty"))->text(), QStringLiteral("Nessun risultato."));
    }

    // Read access shows and copies, and offers nothing that writes.
    void readOnlyAreaCopiesButNeverWrites()
    {
        SafePage *page = open(Company(m_device.id, m_device.name, QStringLiteral("technician")),
                              *m_device.technician.client, m_technicianStorage);
        unlock(page);
        openArea(page, false);
        QCOMPARE(page->screen().session().openArea()->access(), QStringLiteral("read"));
        QVERIFY(!child(page, QStringLiteral("safeAdd"))->isVisibleTo(page));
        QVERIFY(!menuAction(page, QStringLiteral("import"))->isEnabled());
        QVERIFY(!child(page, QStringLiteral("safeDevices"))->isVisibleTo(page));
        selectEntry(page, QStringLiteral("Centrale"));
        QVERIFY(!child(page, QStringLiteral("safeModify"))->isVisibleTo(page));
        QVERIFY(page->screen().passwordField()->isReadOnly());
        // The paste buttons are recognised by the beginning of their tooltip. They may exist, but
        // must not be visible in an area that can only be read.
        for (QToolButton *button : page->findChildren<QToolButton *>())
            QVERIFY2(!button->toolTip().startsWith(QLatin1String("Incolla")) || !button->isVisibleTo(page),
                     qPrintable(button->toolTip()));
        // Editing is refused outright.
        page->screen().edit(std::nullopt);
        QVERIFY(child(page, QStringLiteral("safeGeneratorToggle"))->isVisibleTo(page) == false);
        QVERIFY(!child(page, QStringLiteral("safeSave"))->isVisibleTo(page));
        // Goes back to the list and selects the entry again, so that the copy starts from a stored
        // entry's details.
        child<QToolButton>(page, QStringLiteral("safeBack"))->click();
        selectEntry(page, QStringLiteral("Centrale"));
        QToolButton *copy = nullptr;
        for (QToolButton *button : page->findChildren<QToolButton *>())
            if (button->toolTip() == QLatin1String("Copia Password"))
                copy = button;
        QVERIFY(copy);
        copy->click();
        QCOMPARE(m_clipboard.content, std::optional<QString>(QStringLiteral("pw-centrale")));
        // The clipboard is told that the text is a secret, not only given the text.
        QVERIFY(m_clipboard.secret);
        // The message names the field that was copied and does not show its content.
        QCOMPARE(windowOf(page).messages->visibleTexts(),
                 QStringList{QStringLiteral("Password: copiato negli appunti")});
    }

    // The clipboard keeps a copied secret 30 s, unless something else was copied; the page may be gone.
    void copiedSecretLeavesTheClipboard()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        selectEntry(page, QStringLiteral("Router"));
        page->screen().copyField(page->screen().passwordField()->text(), QStringLiteral("Password"));
        QCOMPARE(m_clipboard.content, std::optional<QString>(QStringLiteral("pw-router")));
        // One second before the end the text must still be there; the next second completes the 30
        // s and empties the clipboard.
        m_clock.advance(29s);
        QCOMPARE(m_clipboard.content, std::optional<QString>(QStringLiteral("pw-router")));
        m_clock.advance(1s);
        QCOMPARE(m_clipboard.content, std::nullopt);

        page->screen().copyField(page->screen().usernameField()->text(), QStringLiteral("Utente"));
        QCOMPARE(m_clipboard.content, std::optional<QString>(QStringLiteral("admin")));
        // Another text replaces the copied one before the time is up. When the 30 s end, the
        // clipboard no longer holds what the safe put there, so it is left alone.
        m_clipboard.setText(QStringLiteral("copiato da altro"), false);
        m_clock.advance(30s);
        QCOMPARE(m_clipboard.content, std::optional<QString>(QStringLiteral("copiato da altro")));

        page->screen().copyField(page->screen().passwordField()->text(), QStringLiteral("Password"));
        const QPointer<SafePage> watched(page);
        // The page is destroyed with a copy still pending. The clearing must happen all the same,
        // so it cannot depend on an object owned by the page.
        closeAll();
        QVERIFY(!watched);
        m_clock.advance(30s);
        QCOMPARE(m_clipboard.content, std::nullopt);
        // An empty field copies nothing.
        page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        page->screen().edit(std::nullopt);
        page->screen().copyField(page->screen().passwordField()->text(), QStringLiteral("Password"));
        // With nothing copied there must also be nothing waiting to be cleared.
        QVERIFY(!SecretClipboard::instance().pending());
    }

    // The limit is 16384 characters: a text of that size is taken whole, and one character more is
    // refused whole instead of being cut. The different letters show which paste is in the field.
    void pasteIsBounded()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        click(page, QStringLiteral("safeAdd"));
        m_clipboard.content = QString(16384, u'a');
        page->screen().pasteField(page->screen().passwordField());
        QCOMPARE(page->screen().passwordField()->text().size(), 16384);
        m_clipboard.content = QString(16385, u'b');
        page->screen().pasteField(page->screen().passwordField());
        QCOMPARE(page->screen().state().message, QStringLiteral("Il testo negli appunti è troppo lungo."));
        // The refused paste leaves the earlier content untouched.
        QCOMPARE(page->screen().passwordField()->text(), QString(16384, u'a'));
        // An unreadable clipboard has its own message, different from the one for a text that is
        // too long.
        m_clipboard.refuseRead = true;
        page->screen().pasteField(page->screen().passwordField());
        QCOMPARE(page->screen().state().message, QStringLiteral("Incolla dagli appunti non disponibile."));
    }

    // Saving over an entry changed elsewhere keeps the editor and says so; then add and delete.
    void editorSavesAtTheStoredRevision()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        selectEntry(page, QStringLiteral("Router"));
        click(page, QStringLiteral("safeModify"));
        // Another device saves the same entry meanwhile.
        const SafeSpace area = areaOf(*m_ownerService, false);
        // The change goes through the service, around the page, while the page's editor still
        // holds the entry as it was read before.
        const SafeService::Key key = awaitTask(m_ownerService->spaceKey(area, *m_ownerDevice));
        // Reads the entry afresh and passes it on, so this save is made at the current revision
        // and succeeds; the page's own save then comes too late. Title, username and password stay
        // the same, because other tests look for them in this shared area.
        for (const SafeEntry &entry : awaitTask(m_ownerService->read(area, key)))
            if (entry.content().title() == "Router")
                awaitTask(m_ownerService->save(
                    area, key, morvane::safe::ReservedContent("Router", "admin", "pw-router", "altrove"), entry));
        page->screen().passwordField()->setText(QStringLiteral("nuova"));
        click(page, QStringLiteral("safeSave"));
        idle(page);
        QCOMPARE(page->screen().state().message, QStringLiteral("La voce è stata modificata. Riaprila prima di salvare."));
        QVERIFY(page->screen().entries().editing());
        // What the user typed must survive the refusal.
        QCOMPARE(page->screen().passwordField()->text(), QStringLiteral("nuova"));

        // A new entry: the title is stored trimmed; a blank title is refused by the service.
        page->screen().leaveEditor();
        // leaveEditor above gave up the refused change, so the new entry starts from a clean
        // editor.
        click(page, QStringLiteral("safeAdd"));
        page->screen().titleField()->setText(QStringLiteral("   "));
        click(page, QStringLiteral("safeSave"));
        idle(page);
        QVERIFY(page->screen().entries().editing());
        // The wording of this refusal is left open; that there is a message and the editor stays
        // is enough.
        QVERIFY(!page->screen().state().message.isEmpty());
        page->screen().titleField()->setText(QStringLiteral("  Telecamere  "));
        page->screen().passwordField()->setText(QStringLiteral("tele"));
        click(page, QStringLiteral("safeSave"));
        idle(page);
        QVERIFY2(!page->screen().entries().editing(), qPrintable(page->screen().state().message));
        // The title was typed as "  Telecamere  " and is looked for without the blanks.
        QVERIFY(visibleEntries(page).contains(QStringLiteral("Telecamere")));
        selectEntry(page, QStringLiteral("Telecamere"));
        click(page, QStringLiteral("safeModify"));
        // Deleting needs the check box first. The deletion also returns the shared area to its two
        // entries.
        QVERIFY(!child(page, QStringLiteral("safeDelete"))->isEnabled());
        child<QCheckBox>(page, QStringLiteral("safeConfirmDelete"))->click();
        click(page, QStringLiteral("safeDelete"));
        idle(page);
        QVERIFY(!visibleEntries(page).contains(QStringLiteral("Telecamere")));
    }

    // The generator: no kind of character disables it; a change of setting drops the last password.
    void generatorFollowsItsSettings()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        click(page, QStringLiteral("safeAdd"));
        click(page, QStringLiteral("safeGeneratorToggle"));
        click(page, QStringLiteral("safeGenerate"));
        // The length before any setting is changed.
        QCOMPARE(page->screen().generatedField()->text().size(), 20);
        page->screen().setGeneratorLength(32);
        // The old password no longer fits the new length, so it must not stay available for use.
        QVERIFY(page->screen().generatedField()->text().isEmpty());
        click(page, QStringLiteral("safeGenerate"));
        QCOMPARE(page->screen().generatedField()->text().size(), 32);
        // Kept for the comparison, as using it closes the generator.
        const QString generated = page->screen().generatedField()->text();
        click(page, QStringLiteral("safeUseGenerated"));
        QCOMPARE(page->screen().passwordField()->text(), generated);
        QVERIFY(!page->screen().state().generatorOpen);
        click(page, QStringLiteral("safeGeneratorToggle"));
        // The four kinds are switched off one after the other; with none left there is nothing to
        // build a password from.
        for (auto option : {SafeScreen::Option::Uppercase, SafeScreen::Option::Lowercase, SafeScreen::Option::Digits,
                            SafeScreen::Option::Symbols})
            page->screen().setGeneratorOption(option, false);
        QVERIFY(!child(page, QStringLiteral("safeGenerate"))->isEnabled());
    }

    // Device mode, two installations of one user: the second is linked by the first after the
    // fingerprints are compared, then opens the area.
    void secondDeviceIsLinkedByComparingFingerprints()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(
            QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
            {company.id});
        const Company owner(company.id, company.name, QStringLiteral("owner"));
        // Two storages stand for two installations; the user and the company are the same.
        FakeSecureStorage first;
        FakeSecureStorage second;
        SafePage *a = open(owner, *company.owner.client, first);
        create(a);
        // In device mode the PIN belongs to the single installation, so the account-wide change is
        // disabled and its tooltip says why.
        QVERIFY(!a->screen().accountMode());
        QVERIFY(!child(a, QStringLiteral("safeChangePin"))->isEnabled());
        QCOMPARE(child(a, QStringLiteral("safeChangePin"))->toolTip(),
                 QStringLiteral("Disponibile con il nuovo PIN unico dell’account"));
        click(a, QStringLiteral("safeCreateCompany"));
        idle(a);
        // A client with its own sign-in, so the second installation does not share the first one's
        // session.
        BackendClient &secondClient = keptClient(m_backend->url());
        m_backend->signIn(secondClient, company.owner.user.email, company.owner.user.password);
        SafePage *b = open(owner, secondClient, second);
        // The second storage is empty, and in this mode the PIN chosen on the first installation
        // does not apply, so this one chooses its own.
        create(b);
        // Not openArea, which would fail here: the device is not linked yet, and the result has to
        // be the waiting state.
        click(b, QStringLiteral("safeAreaCompany"));
        idle(b);
        QVERIFY(b->screen().state().awaitingLink);
        QVERIFY(b->screen().state().message.isEmpty());
        const QString code = child<QLabel>(b, QStringLiteral("safeLinkFingerprint"))->text();
        QCOMPARE(code, b->screen().session().fingerprint());
        // 95 characters, the length of 32 two-character groups with one separator between
        // neighbours: 64 + 31.
        QCOMPARE(code.size(), 32 * 3 - 1);

        openArea(a, false);
        click(a, QStringLiteral("safeDevices"));
        idle(a);
        // The viewer's own device is not listed.
        const QList<QPushButton *> rows = a->findChildren<QPushButton *>(QStringLiteral("safeRow"));
        QCOMPARE(rows.size(), 1);
        // Selecting the row shows the fingerprint that has to be compared with the one on the
        // other device.
        rows.first()->click();
        QCOMPARE(child<QLabel>(a, QStringLiteral("safeRowFingerprint"))->text(), code);
        // Linking stays disabled until the user confirms the comparison with the check box.
        QVERIFY(!child(a, QStringLiteral("safeAuthorize"))->isEnabled());
        child<QCheckBox>(a, QStringLiteral("safeCodesCompared"))->click();
        click(a, QStringLiteral("safeAuthorize"));
        idle(a);
        QCOMPARE(a->screen().state().message, QStringLiteral("Dispositivo collegato."));

        // The second device is not told about the link; it finds out by asking again, which also
        // opens the area.
        click(b, QStringLiteral("safeVerifyLink"));
        idle(b);
        QVERIFY2(b->screen().session().openArea().has_value(), qPrintable(b->screen().state().message));
    }

    // A recovery prepared, saved owner-only and restored on an empty storage gives back the device.
    void recoveryRestoresTheDeviceOnAnEmptyStorage()
    {
        TestCompany company = m_backend->createCompany();
        m_backend->sql(
            QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
            {company.id});
        const Company owner(company.id, company.name, QStringLiteral("owner"));
        FakeSecureStorage first;
        SafePage *page = open(owner, *company.owner.client, first);
        create(page);
        // Identifies the device and is compared after the restore: the same fingerprint means the
        // same device, not a new one under a new PIN.
        const QString fingerprint = page->screen().session().fingerprint();
        menuAction(page, QStringLiteral("prepare"))->trigger();
        idle(page);
        QVERIFY(page->screen().recovery().package());
        // Read now, because saving locks the page and empties the label. The code is not part of
        // the checks on the file; the restore needs it separately.
        const QString code = child<QLabel>(page, QStringLiteral("safeRecoveryCodeShown"))->text();
        QVERIFY(!code.isEmpty());
        // Saving is refused until the user confirms having kept the code.
        QVERIFY(!child(page, QStringLiteral("safeSaveRecovery"))->isEnabled());
        child<QCheckBox>(page, QStringLiteral("safeCodeKept"))->click();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recupero.json"));
        m_files.saveAnswers = {path};
        click(page, QStringLiteral("safeSaveRecovery"));
        QTRY_COMPARE(m_files.saved.size(), 1);
        QVERIFY(page->screen().locked());
        QVERIFY(child<QLabel>(page, QStringLiteral("safeRecoveryCodeShown"))->text().isEmpty());
        QCOMPARE(m_files.saved.first().access, FileSelector::Access::OwnerOnly);
        QCOMPARE(m_files.calls.last().suggestedName, QStringLiteral("Morvane-Cassaforte-recupero.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The fake selector only records what would be written, so the test writes the bytes
        // itself to have a real file to pick from.
        file.write(m_files.saved.first().bytes);
        file.close();

        // The recover entry is for a locked page only.
        closeAll();
        // Stands for a new installation of the same user: the backend still knows the company, but
        // nothing is stored locally.
        FakeSecureStorage empty;
        page = open(owner, *company.owner.client, empty);
        QVERIFY(!page->screen().session().storeExists());
        QVERIFY(menuAction(page, QStringLiteral("recover"))->isEnabled());
        m_files.openAnswers = {{path}};
        menuAction(page, QStringLiteral("recover"))->trigger();
        QTRY_VERIFY(page->screen().recovery().restoring());
        QCOMPARE(page->screen().state().message, QStringLiteral("Inserisci il codice di recupero e scegli il nuovo PIN."));
        QVERIFY(page->screen().recoveryCodeField()->isVisibleTo(page));
        // A wrong code opens nothing and says which secret was wrong.
        const auto restore = [page](const QString &typedCode) {
            page->screen().recoveryCodeField()->setText(typedCode);
            for (int i = 0; i < 2; ++i) {
                typePin(page, QStringLiteral("135790"));
                click(page, QStringLiteral("safeUnlock"));
            }
            idle(page);
        };
        // Not the code shown above. The page must stay in the restore step, so a second try needs
        // no new choice of file.
        restore(QString(64, u'0'));
        QVERIFY(page->screen().locked());
        QCOMPARE(page->screen().state().message, QStringLiteral("Codice di recupero non corretto."));
        QVERIFY(page->screen().recovery().restoring());
        // Passed in capital letters, so the code must be accepted whatever its case.
        restore(code.toUpper());
        QVERIFY2(!page->screen().locked(), qPrintable(page->screen().state().message));
        QCOMPARE(page->screen().session().fingerprint(), fingerprint);
        QVERIFY(!page->screen().recovery().restoring());
    }

    // The last accepted size and the first refused one.
    void recoveryFileSizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("8192 bytes") << 8192 << true;
        QTest::newRow("8193 bytes") << 8193 << false;
    }

    // The limit is checked on the file's size, before anything is read.
    void recoveryFileSizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, read);
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.json"));
        QByteArray bytes = "{\"version\":1}";
        // Pads the 13 bytes of JSON with blanks up to the exact size, 8179 of them for 8192.
        // Blanks after a JSON value are allowed, so the two files differ in nothing but their
        // size.
        bytes.append(QByteArray(size - bytes.size(), ' '));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        m_files.openAnswers = {{path}};
        page->screen().pickRecovery();
        // Either outcome sets a message, so waiting for one does not assume which.
        QTRY_VERIFY(!page->screen().state().message.isEmpty());
        // An accepted file puts the page into the restore step; a refused one leaves it as it was.
        QCOMPARE(page->screen().recovery().restoring(), read);
        if (!read)
            QCOMPARE(page->screen().state().message, QStringLiteral("File di recupero non valido."));
        QCOMPARE(m_files.calls.last().extensions, QStringList{QStringLiteral("json")});
    }

    // Account mode: a PIN changed on one installation opens another.
    void accountPinChangeReachesASecondInstallation()
    {
        TestCompany company = m_backend->createCompany();
        const Company owner(company.id, company.name, QStringLiteral("owner"));
        FakeSecureStorage first;
        SafePage *page = open(owner, *company.owner.client, first);
        create(page, QStringLiteral("111111"));
        QVERIFY(page->screen().accountMode());
        QVERIFY(child(page, QStringLiteral("safeChangePin"))->isEnabled());
        click(page, QStringLiteral("safeChangePin"));
        page->screen().currentPinField()->setText(QStringLiteral("111111"));
        page->screen().newPinField()->setText(QStringLiteral("222222"));
        // One digit off, so the form must refuse it and stay open.
        page->screen().repeatPinField()->setText(QStringLiteral("222223"));
        click(page, QStringLiteral("safeSaveNewPin"));
        idle(page);
        QCOMPARE(page->screen().state().message,
                 QStringLiteral("Inserisci il PIN attuale e ripeti due volte il nuovo PIN di 6 cifre."));
        QVERIFY(page->screen().state().changePinOpen);
        // Only the repeated PIN is corrected: the form has to have kept the other two entries.
        page->screen().repeatPinField()->setText(QStringLiteral("222222"));
        click(page, QStringLiteral("safeSaveNewPin"));
        idle(page);
        QCOMPARE(page->screen().state().message,
                 QStringLiteral("PIN aggiornato per tutti i dispositivi. Riapri con il nuovo PIN."));
        QVERIFY(page->screen().locked());
        // After the change the page locks, and no PIN may stay behind in the form.
        QVERIFY(page->screen().currentPinField()->text().isEmpty());

        FakeSecureStorage second;
        SafePage *other = open(owner, *company.owner.client, second);
        // This storage is empty too, and yet the page asks for a PIN instead of offering a new
        // one, since in account mode the account already has it.
        QCOMPARE(child<QLabel>(other, QStringLiteral("safePinHeading"))->text(), QStringLiteral("Inserisci il PIN"));
        // The old PIN must fail on an installation that never saw the change being made; the new
        // one then works there.
        typePin(other, QStringLiteral("111111"));
        click(other, QStringLiteral("safeUnlock"));
        idle(other);
        QCOMPARE(other->screen().state().message, QStringLiteral("PIN non corretto."));
        unlock(other, QStringLiteral("222222"));
    }

    // The PIN pad stays under the user's finger: "PIN non corretto." moves no key, and "Apri"
    // shows whole without scrolling, down to 800x600.
    void pinPadStaysPutAndFits_data()
    {
        // The smallest window that must still show the pad whole, and a larger one.
        QTest::addColumn<QSize>("window");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1300x800") << QSize(1300, 800);
    }

    void pinPadStaysPutAndFits()
    {
        QFETCH(QSize, window);
        TestCompany company = m_backend->createCompany();
        const Company owner(company.id, company.name, QStringLiteral("owner"));
        FakeSecureStorage storage;
        SafePage *page = open(owner, *company.owner.client, storage);
        create(page, QStringLiteral("555555"));
        // Locking after the creation leads to the screen that asks for the existing PIN, the one
        // on which a wrong PIN can be reported.
        page->screen().lock();
        idle(page);
        QWidget *shown = windowOf(page).window.get();
        shown->resize(window);
        QPushButton *key = child(page, QStringLiteral("safeKey1"));
        QPushButton *open = child(page, QStringLiteral("safeUnlock"));
        auto *viewport = child<QScrollArea>(page, QStringLiteral("safeScroll"))->viewport();
        QTRY_COMPARE(shown->size(), window);
        QTRY_VERIFY(key->isVisible() && open->isVisible());
        // A widget's rectangle in the window's coordinates. A shift of a parent or a scroll
        // changes it as well, which the widget's own position would not show.
        const auto place = [shown](const QWidget *widget) {
            return QRect(widget->mapTo(shown, QPoint(0, 0)), widget->size());
        };
        // The viewport is cut to the window first, so a part lying outside the window does not
        // count as visible. Both the first key and the main button must fit into the rest
        // completely.
        const auto wholeInView = [&] {
            const QRect inView = place(viewport).intersected(shown->rect());
            return inView.contains(place(open)) && inView.contains(place(key));
        };
        QTRY_VERIFY2(wholeInView(), qPrintable(QStringLiteral("\"Apri\" at y %1..%2, the view ends at %3")
                                                   .arg(place(open).top())
                                                   .arg(place(open).bottom())
                                                   .arg(place(viewport).bottom())));
        const QRect before = place(key);
        // Differs from the chosen PIN in the last digit, so the answer is the message whose
        // appearance might move the keys.
        typePin(page, QStringLiteral("555556"));
        click(page, QStringLiteral("safeUnlock"));
        idle(page);
        QCOMPARE(page->screen().state().message, QStringLiteral("PIN non corretto."));
        QTRY_VERIFY(child<QLabel>(page, QStringLiteral("safeMessage"))->isVisible());
        // Lets pending layout work run; comparing before that could read the old positions and
        // miss a shift.
        QApplication::processEvents();
        QCOMPARE(place(key), before);
        QVERIFY(wholeInView());
    }

    // The server's "wait" (too many attempts of the PIN, or of the user's unlocks in the hour) is
    // told in the page's words, and the page stays locked.
    void accountWaitIsShown()
    {
        TestCompany company = m_backend->createCompany();
        const Company owner(company.id, company.name, QStringLiteral("owner"));
        FakeSecureStorage first;
        SafePage *page = open(owner, *company.owner.client, first);
        create(page, QStringLiteral("333333"));
        // Set with the server's own now(), so the fake clock plays no part: the server sees a wait
        // of one hour.
        m_backend->sql(QStringLiteral("update public.safe_accounts set pin_not_before = now() + interval '1 hour'"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.owner.user.id});
        FakeSecureStorage second;
        SafePage *other = open(owner, *company.owner.client, second);
        // The right PIN, so the refusal can come only from the wait.
        typePin(other, QStringLiteral("333333"));
        click(other, QStringLiteral("safeUnlock"));
        idle(other);
        QCOMPARE(other->screen().state().message, QStringLiteral("Troppi tentativi. Attendi prima di riprovare."));
        QVERIFY(other->screen().locked());
    }

    // A file picked on the locked page is previewed once the PIN opens its area: columns,
    // counts and titles, never a password; a wrong mapping blocks the confirmation; confirming
    // saves every planned entry. The area's own export, imported again, adds nothing.
    void importPreviewsSavesAndReadsItsOwnExportBack()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        SafePage *page = openNewPersonalArea(company, *company.owner.client, storage);
        QTemporaryDir dir;
        // Semicolons and Italian headings: the separator and the columns have to be recognised
        // without help. The last column is an address, for which there is no field of its own.
        const QString csv = writeSafeFile(dir, QStringLiteral("altro.csv"),
                                      "Titolo;Nome utente;Password;URL\n"
                                      "Posta;ada@example.com;pw-posta;https://posta.example\n"
                                      "Banca;ada;pw-banca;\n"
                                      "Router;admin;pw-router;http://192.168.1.1\n");
        importFile(page, csv);
        QCOMPARE(shown(page, QStringLiteral("safeImportHeading")), QStringLiteral("Importa in area personale"));
        QCOMPARE(shown(page, QStringLiteral("safeImportSummary")), QStringLiteral("CSV / TSV · 3 voci nel file"));
        // Title, username and password are recognised in the first three columns, while the notes
        // get no column.
        QCOMPARE(mappingNames(page),
                 (QStringList{QStringLiteral("import-title-0"), QStringLiteral("import-username-1"),
                              QStringLiteral("import-password-2"), QStringLiteral("import-notes--1")}));
        QCOMPARE(shown(page, QStringLiteral("safeImportCounts")),
                 QStringLiteral("3 da aggiungere · 0 duplicati · 0 righe non valide"));
        QCOMPARE(shownLines(page, QStringLiteral("safeImportTitle")),
                 (QStringList{QStringLiteral("Posta"), QStringLiteral("Banca"), QStringLiteral("Router")}));
        // Goes over the page's visible labels. The passwords in the file start with "pw-", so one
        // search text covers the three of them.
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            const auto *label = qobject_cast<QLabel *>(widget);
            if (widget->isVisibleTo(page) && label)
                QVERIFY2(!label->text().contains(QLatin1String("pw-")), qPrintable(label->text()));
        }
        QPushButton *confirm = child(page, QStringLiteral("safeImportConfirm"));
        QVERIFY(confirm->isEnabled());

        // Two mappings that cannot work: no column for the title, and for the password the column
        // already used by the username.
        const struct
        {
            QString field;
            int column;
            QString message;
        } mistakes[]{
            {QStringLiteral("title"), -1, QStringLiteral("Seleziona la colonna del titolo.")},
            {QStringLiteral("password"), 1, QStringLiteral("Associa ogni colonna a un solo campo.")},
        };
        for (const auto &mistake : mistakes) {
            // Remembered so that the field can be put back; -1 stands for a field without a
            // column.
            const int was = page->screen().importing().mapping().value(mistake.field, -1);
            mapColumn(page, mistake.field, mistake.column);
            QCOMPARE(page->screen().state().message, mistake.message);
            // A wrong mapping leaves no plan behind, so an earlier valid one cannot be confirmed
            // by mistake.
            QVERIFY(!page->screen().importing().plan());
            QVERIFY(!confirm->isEnabled());
            // The drop-down keeps showing the rejected choice, so the user sees what to correct.
            QVERIFY(mappingNames(page).contains(QStringLiteral("import-") + mistake.field + QLatin1Char('-')
                                                + QString::number(mistake.column)));
            // Putting the old column back must remove the message and enable the button again,
            // without picking the file a second time.
            mapColumn(page, mistake.field, was);
            QVERIFY(page->screen().state().message.isEmpty());
            QVERIFY(confirm->isEnabled());
        }

        click(page, QStringLiteral("safeImportConfirm"));
        QTRY_COMPARE_WITH_TIMEOUT(page->screen().state().message,
                                  QStringLiteral("Importazione completata: 3 voci aggiunte, 0 duplicati saltati."),
                                  kWait);
        idle(page);
        QVERIFY(!page->screen().importing().table());
        QVERIFY(child<QWidget>(page, QStringLiteral("safeEntryListView"))->isVisibleTo(page));
        QCOMPARE(safeTitles(page->screen().entries().list()),
                 (QStringList{QStringLiteral("Banca"), QStringLiteral("Posta"), QStringLiteral("Router")}));
        for (const SafeEntry &entry : page->screen().entries().list())
            if (entry.content().title() == "Posta")
                QCOMPARE(QByteArray(entry.content().notes().data(), qsizetype(entry.content().notes().size())),
                         QByteArray("URL: https://posta.example"));

        menuAction(page, QStringLiteral("export"))->trigger();
        m_files.saveAnswers = {dir.filePath(QStringLiteral("chosen.json"))};
        click(page, QStringLiteral("safeExportFile"));
        QTRY_COMPARE_WITH_TIMEOUT(m_files.saved.size(), 1, kWait);
        QCOMPARE(m_files.calls.last().suggestedName, QStringLiteral("Morvane-Cassaforte-personale.json"));
        // The export has locked the page, so it must be unlocked and the area opened before the
        // import can start.
        unlock(page);
        openArea(page, true);
        // The exported bytes hold the three entries exactly as stored, so the plan must find three
        // duplicates and nothing to add, which also leaves the confirmation disabled.
        importFile(page,
                   writeSafeFile(dir, QStringLiteral("Morvane-Cassaforte-personale.json"), m_files.saved.first().bytes));
        QCOMPARE(shown(page, QStringLiteral("safeImportSummary")),
                 QStringLiteral("JSON / Bitwarden · 3 voci nel file"));
        QCOMPARE(shown(page, QStringLiteral("safeImportCounts")),
                 QStringLiteral("0 da aggiungere · 3 duplicati · 0 righe non valide"));
        QVERIFY(!child(page, QStringLiteral("safeImportConfirm"))->isEnabled());
        click(page, QStringLiteral("safeImportCancel"));
        QVERIFY(!page->screen().importing().table());
        QVERIFY(child<QWidget>(page, QStringLiteral("safeEntryListView"))->isVisibleTo(page));
    }

    // Rows that cannot be stored are listed by number, the first twelve of them.
    void importListsTheFirstTwelveRejectedRows()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        SafePage *page = openNewPersonalArea(company, *company.owner.client, storage);
        QTemporaryDir dir;
        // The heading is row 1 and the good entry row 2.
        QByteArray csv("title,password\nBuona,pw\n");
        // Thirteen rows with a blank title take the numbers 3 to 15. Twelve of them are listed, so
        // the text ends at 14 although the count says 13.
        for (int i = 0; i < 13; ++i)
            csv += " ,pw" + QByteArray::number(i) + '\n';
        importFile(page, writeSafeFile(dir, QStringLiteral("vuoti.csv"), csv));
        QCOMPARE(shown(page, QStringLiteral("safeImportCounts")),
                 QStringLiteral("1 da aggiungere · 0 duplicati · 13 righe non valide"));
        QCOMPARE(shown(page, QStringLiteral("safeImportRejected")),
                 QStringLiteral("Correggi le righe 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 nel file oppure cambia le "
                                "colonne associate."));
        QVERIFY(!child(page, QStringLiteral("safeImportConfirm"))->isEnabled());
        // Calls the screen past the disabled button. It must refuse at once, so there is no work
        // to wait for.
        page->screen().runImport();
        QVERIFY(!page->screen().state().busy);
        // Asks the service and not the list on the page: even the one good row must not have been
        // stored.
        QVERIFY(awaitTask(page->screen().session().service()->read(*page->screen().session().openArea(), page->screen().session().areaKey()))
                    .isEmpty());
    }

    // A run stopped after two saves keeps them; the next run plans them as duplicates and saves
    // the rest. A lock wipes the file, so it is picked again; a failed save keeps it for "Conferma".
    void interruptedImportResumesWithDuplicates_data()
    {
        // The two ways to stop: a lock, which wipes the page, and a cut connection, which leaves
        // it open.
        QTest::addColumn<bool>("byLock");
        QTest::newRow("lock") << true;
        QTest::newRow("failed save") << false;
    }

    void interruptedImportResumesWithDuplicates()
    {
        QFETCH(bool, byLock);
        TestCompany company = m_backend->createCompany();
        SafeCuttingGateway gateway(m_backend->url());
        BackendClient &client = keptClient(gateway.url());
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        FakeSecureStorage storage;
        SafePage *page = openNewPersonalArea(company, client, storage);
        QTemporaryDir dir;
        const QString path = writeSafeFile(dir, QStringLiteral("cinque.tsv"),
                                       "name\tusername\tpassword\nUno\tu1\tp1\nDue\tu2\tp2\nTre\tu3\tp3\n"
                                       "Quattro\tu4\tp4\nCinque\tu5\tp5\n");
        importFile(page, path);
        bool stopped = false;
        // Listens for the moment when two saves are confirmed and the run still goes on, which
        // polling from outside could miss. The captures are references to locals, so the
        // connection is removed before the function ends.
        const auto connection = connect(&page->screen(), &SafeScreen::changed, page, [&] {
            if (stopped || page->screen().importing().saved() != 2 || !page->screen().state().busy)
                return;
            // Set before the action below, because that action can make the screen signal a change
            // again while this slot is still running.
            stopped = true;
            if (byLock)
                page->screen().lock();
            else
                gateway.cut = true;
        });
        click(page, QStringLiteral("safeImportConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(stopped && !page->screen().state().busy, kWait);
        disconnect(connection);
        // Needed for the second run; without effect in the row that stops by a lock.
        gateway.cut = false;
        if (byLock) {
            QVERIFY(wiped(page));
            QVERIFY(!page->screen().importing().table());
            unlock(page);
            openArea(page, true);
            importFile(page, path);
            // Five entries in the file, two already stored: three remain.
            QCOMPARE(shown(page, QStringLiteral("safeImportCounts")),
                     QStringLiteral("3 da aggiungere · 2 duplicati · 0 righe non valide"));
        } else {
            // The message counts the confirmed saves, so the user knows that part of the file is
            // already in the area.
            QCOMPARE(
                page->screen().state().message,
                QStringLiteral("Importazione interrotta dopo 2 conferme di salvataggio. Cassaforte non disponibile. "
                               "Verifica la connessione e riprova. Riprova: le voci identiche già salvate saranno "
                               "saltate."));
            QVERIFY(!page->screen().locked());
            QVERIFY(child<QWidget>(page, QStringLiteral("safeImportView"))->isVisibleTo(page));
            // The plan shown is still the one made before the two saves.
            QCOMPARE(shown(page, QStringLiteral("safeImportCounts")),
                     QStringLiteral("5 da aggiungere · 0 duplicati · 0 righe non valide"));
        }
        click(page, QStringLiteral("safeImportConfirm"));
        // Both ways end alike. The failed save showed a plan of 5 and 0, but the new run must
        // still find the two stored entries and skip them.
        QTRY_COMPARE_WITH_TIMEOUT(page->screen().state().message,
                                  QStringLiteral("Importazione completata: 3 voci aggiunte, 2 duplicati saltati."),
                                  kWait);
        QCOMPARE(safeTitles(page->screen().entries().list()),
                 (QStringList{QStringLiteral("Cinque"), QStringLiteral("Due"), QStringLiteral("Quattro"),
                              QStringLiteral("Tre"), QStringLiteral("Uno")}));
    }

    // A picked file waits for the PIN: cancelling the dialog or any lock before the PIN leaves
    // nothing to import.
    void pickedFileWithoutPinImportsNothing()
    {
        TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        SafePage *page = openNewPersonalArea(company, *company.owner.client, storage);
        QTemporaryDir dir;
        const QString path = writeSafeFile(dir, QStringLiteral("uno.csv"), "title,password\nUno,p1\n");

        // No answer prepared, which stands for cancelling the dialog.
        m_files.openAnswers = {};
        menuAction(page, QStringLiteral("import"))->trigger();
        QTRY_COMPARE(m_files.calls.size(), 1);
        QCOMPARE(
            m_files.calls.last().extensions,
            (QStringList{QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("txt"), QStringLiteral("json"),
                         QStringLiteral("xml"), QStringLiteral("xlsx"), QStringLiteral("1pux")}));
        // The page locks before the dialog opens, so a cancelled dialog leaves it locked, with no
        // file waiting and no message.
        QVERIFY(wiped(page));
        QVERIFY(!page->screen().importing().waiting());
        QVERIFY(page->screen().state().message.isEmpty());

        unlock(page);
        openArea(page, true);
        m_files.openAnswers = {{path}};
        menuAction(page, QStringLiteral("import"))->trigger();
        // The file is chosen but not read yet; it waits for the PIN.
        QTRY_VERIFY(page->screen().importing().waiting());
        page->screen().lock(); // the idle limit, Home, the application leaving the foreground
        QVERIFY(!page->screen().importing().waiting());
        unlock(page);
        // Time for a forgotten import to show itself. With a file still waiting, the unlocking
        // would have opened the area and read the file, so neither may be there.
        QTest::qWait(200);
        QVERIFY(!page->screen().session().openArea());
        QVERIFY(!page->screen().importing().table());
        openArea(page, true);
        QVERIFY(page->screen().entries().list().isEmpty());
    }

    // The export reads every entry again, whatever the search shows, locks before the dialog and
    // is saved for its owner only; a failed write says so on the PIN screen.
    void exportHoldsEveryEntryWhateverTheSearch()
    {
        const SafeSpace area = areaOf(*m_ownerService, false);
        const SafeService::Key key = awaitTask(m_ownerService->spaceKey(area, *m_ownerDevice));
        const auto text = [](std::string_view view) { return QByteArray(view.data(), qsizetype(view.size())); };
        // Builds the expected file by hand from what the service reads, in the order it reads it.
        // Nothing is escaped here, so the entries of the shared area must not contain quotes,
        // backslashes or control characters.
        QByteArray expected("[");
        for (const SafeEntry &entry : awaitTask(m_ownerService->read(area, key))) {
            const auto &content = entry.content();
            // More than the opening bracket means that an entry came before, so a comma is due.
            if (expected.size() > 1)
                expected += ',';
            expected += "{\"title\":\"" + text(content.title()) + "\",\"username\":\"" + text(content.username())
                        + "\",\"password\":\"" + text(content.password()) + "\",\"notes\":\"" + text(content.notes())
                        + "\"}";
        }
        expected += ']';
        // Makes sure that the expectation holds both entries; an empty area would otherwise
        // compare an empty list with an empty list.
        QVERIFY(expected.contains("pw-centrale") && expected.contains("pw-router"));

        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        unlock(page);
        openArea(page, false);
        child<QToolButton>(page, QStringLiteral("safeSearchButton"))->click();
        page->screen().searchField()->setText(QStringLiteral("rout"));
        QCOMPARE(visibleEntries(page), QStringList{QStringLiteral("Router")});
        QVERIFY(!child<QWidget>(page, QStringLiteral("safeExport"))->isVisibleTo(page));
        // Choosing the menu entry only shows the export view; the entries are read when its button
        // is pressed.
        menuAction(page, QStringLiteral("export"))->trigger();
        QVERIFY(page->screen().exporting().armed());
        QVERIFY(child<QWidget>(page, QStringLiteral("safeExport"))->isVisibleTo(page));

        const QString path = QStringLiteral("/chosen/Morvane-Cassaforte-aziendale.json");
        m_files.saveAnswers = {path};
        click(page, QStringLiteral("safeExportFile"));
        QTRY_COMPARE_WITH_TIMEOUT(m_files.saved.size(), 1, kWait);
        // Once the file is saved, the page must already be locked and wiped.
        QVERIFY(wiped(page));
        QCOMPARE(m_files.calls.last().title, QStringLiteral("Esporta password e note"));
        QCOMPARE(m_files.calls.last().suggestedName, QStringLiteral("Morvane-Cassaforte-aziendale.json"));
        QCOMPARE(m_files.saved.first().access, FileSelector::Access::OwnerOnly);
        // Compared byte for byte: Centrale has to be in the file although the search was hiding
        // it.
        QCOMPARE(m_files.saved.first().bytes, expected);
        QVERIFY(page->screen().state().message.isEmpty());

        unlock(page);
        openArea(page, false);
        menuAction(page, QStringLiteral("export"))->trigger();
        m_files.saveAnswers = {path};
        // The second export reaches the dialog but cannot be written.
        m_files.failSave = true;
        click(page, QStringLiteral("safeExportFile"));
        QTRY_COMPARE_WITH_TIMEOUT(page->screen().state().message,
                                  QStringLiteral("Esportazione non completata. Riapri la cassaforte e riprova."),
                                  kWait);
        QVERIFY(wiped(page));
        // Still the file of the first export: the failed one is not recorded as saved.
        QCOMPARE(m_files.saved.size(), 1);
    }

    // The menu's entries by state: recovery only while locked, its preparation only while open.
    void menuEnablingFollowsTheLock()
    {
        SafePage *page =
            open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client, m_ownerStorage);
        // The values of the enabled entries in menu order, joined with blanks, so one comparison
        // covers which entries are on and how they are ordered.
        const auto enabled = [page] {
            QStringList on;
            for (QAction *action : menuOf(page)->actions())
                if (!action->isSeparator() && action->isEnabled())
                    on.append(action->data().toString());
            return on.join(QLatin1Char(' '));
        };
        QCOMPARE(enabled(), QStringLiteral("version help recover"));
        QCOMPARE(menuAction(page, QStringLiteral("recover"))->text(), QStringLiteral("Recupera PIN con file e codice"));
        unlock(page);
        QCOMPARE(enabled(), QStringLiteral("version help prepare verify lock"));
        openArea(page, false);
        // Import and export need an open area and join the list with it; they leave it again while
        // an entry is being edited, as the next check shows.
        QCOMPARE(enabled(), QStringLiteral("import export version help prepare verify lock"));
        page->screen().edit(std::nullopt);
        QCOMPARE(enabled(), QStringLiteral("version help prepare verify lock"));
        page->screen().leaveEditor();
        menuAction(page, QStringLiteral("verify"))->trigger();
        QPlainTextEdit *body = nullptr;
        // The assignment sits inside the condition on purpose: it is tried again until the text
        // appears. The search starts at the window, not at the page.
        QTRY_VERIFY((body = windowOf(page).window->findChild<QPlainTextEdit *>(QStringLiteral("safeInformationBody"))));
        QCOMPARE(body->toPlainText(), page->screen().session().fingerprint());
    }

    // Pictures of the PIN screen, an area, the editor and the devices, in both themes.
    void screenshots()
    {
        for (ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
            const QString suffix = theme == ThemeMode::Light ? QStringLiteral("-light") : QStringLiteral("-dark");
            SafePage *page = open(Company(m_device.id, m_device.name, QStringLiteral("owner")), *m_device.owner.client,
                                  m_ownerStorage, theme);
            QWidget *window = windowOf(page).window.get();
            // Three digits, so the picture shows the dots partly filled.
            typePin(page, QStringLiteral("123"));
            QTest::qWait(100); // layouts settle first
            QVERIFY(saveScreenshot(window, QStringLiteral("safe-pin") + suffix));
            // Removes the three digits again. Left in place, they would be the start of the next
            // PIN: 123 followed by 246810 would give 123246.
            page->screen().eraseDigit();
            page->screen().eraseDigit();
            page->screen().eraseDigit();
            unlock(page);
            QTest::qWait(100); // layouts settle first
            QVERIFY(saveScreenshot(window, QStringLiteral("safe-areas") + suffix));
            openArea(page, false);
            QTest::qWait(100); // layouts settle first
            QVERIFY(saveScreenshot(window, QStringLiteral("safe-area") + suffix));
            selectEntry(page, QStringLiteral("Centrale"));
            click(page, QStringLiteral("safeModify"));
            click(page, QStringLiteral("safeGeneratorToggle"));
            click(page, QStringLiteral("safeGenerate"));
            QTest::qWait(100); // layouts settle first
            QVERIFY(saveScreenshot(window, QStringLiteral("safe-editor") + suffix));
            page->screen().leaveEditor();
            click(page, QStringLiteral("safeDevices"));
            idle(page);
            QTest::qWait(100); // layouts settle first
            QVERIFY(saveScreenshot(window, QStringLiteral("safe-devices") + suffix));
            // Closed in each round, so the next theme starts with a locked page in a window of its
            // own.
            closeAll();
        }
    }
};

// The .moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file: the generated code must be compiled where that definition is visible.
MORVANE_TEST_MAIN(SafePageTest)
#include "safe_page_test.moc"
