/*
 * Exercises the settings store, the service registry, the fake and real clocks and the clipboard
 * data builder, one small scenario per test slot. The settings tests write through one instance
 * and read through a second on the same temporary file, so they prove what reached the disk. The
 * registry is static state shared across tests, so the tests that use it first set the slots they
 * check to null. Timer tests drive a fake clock by hand, and one test uses real time and the event
 * loop.
 */
#include "platform/platform.h"
#include "platform/qt_clipboard.h"
#include "platform/secure_storage.h"
#include "platform/settings_preferences.h"
#include "platform/system_clock.h"
#include "platform/url_launcher.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_secure_storage.h"
#include "support/fake_url_launcher.h"
#include "utils/app_exception.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class PlatformTest : public QObject
{
    Q_OBJECT

private slots:
    // The kind column selects both the setter used and the one getter that may answer. A text
    // reading "true" and a one-element list are the rows where a store that guessed types from the
    // written text would answer through the wrong getter.
    void preferences_roundTripKeepsTypes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << "string" << QVariant(QStringLiteral("https://srv.example:8443"));
        QTest::newRow("empty text") << "string" << QVariant(QString(""));
        QTest::newRow("text that reads like a bool") << "string" << QVariant(QStringLiteral("true"));
        QTest::newRow("text with separators and accents") << "string" << QVariant(QStringLiteral("a,b;c=d \"già\" \n"));
        QTest::newRow("true") << "bool" << QVariant(true);
        QTest::newRow("false") << "bool" << QVariant(false);
        QTest::newRow("empty list") << "list" << QVariant(QStringList());
        QTest::newRow("one-element list") << "list" << QVariant(QStringList{QStringLiteral("solo")});
        QTest::newRow("list with commas and empties")
            << "list" << QVariant(QStringList{QStringLiteral("a,b"), QString(""), QStringLiteral("città")});
    }

    void preferences_roundTripKeepsTypes()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        // The dot and the slash are deliberate parts of the key: a store that groups its entries
        // could split the name there.
        const QString key = QStringLiteral("morvane.section/rows");
        {
            // The writer lives in its own block, so it is destroyed before the reader opens the
            // file.
            SettingsPreferences writer(path);
            if (kind == u"string")
                writer.setString(key, value.toString());
            else if (kind == u"bool")
                writer.setBool(key, value.toBool());
            else
                writer.setStringList(key, value.toStringList());
        }
        SettingsPreferences reader(path); // a fresh instance reads the file, not a cache
        QVERIFY(reader.contains(key));
        // Exactly one getter may answer. For kind "bool", getBool has a value while getString and
        // getStringList are both empty.
        QCOMPARE(reader.getString(key).has_value(), kind == u"string");
        QCOMPARE(reader.getBool(key).has_value(), kind == u"bool");
        QCOMPARE(reader.getStringList(key).has_value(), kind == u"list");
        // The optionals can be dereferenced below because a failed QCOMPARE above has already left
        // the test.
        if (kind == u"string")
            QCOMPARE(*reader.getString(key), value.toString());
        else if (kind == u"bool")
            QCOMPARE(*reader.getBool(key), value.toBool());
        else
            QCOMPARE(*reader.getStringList(key), value.toStringList());
    }

    void preferences_removeAndMissingKeys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.ini"));
        SettingsPreferences preferences(path);
        preferences.setString(QStringLiteral("morvane_backend_url"), QStringLiteral("http://10.0.0.2"));
        preferences.setBool(QStringLiteral("morvane_dark"), true);
        preferences.remove(QStringLiteral("morvane_backend_url"));
        // Removing a key that was never stored must neither throw nor disturb the other entries.
        preferences.remove(QStringLiteral("never_written"));

        // The first instance is still alive here, so the writes and the removal must reach the
        // file without waiting for its destructor.
        SettingsPreferences reader(path);
        QVERIFY(!reader.contains(QStringLiteral("morvane_backend_url")));
        QVERIFY(!reader.getString(QStringLiteral("morvane_backend_url")).has_value());
        QCOMPARE(reader.getBool(QStringLiteral("morvane_dark")), std::optional<bool>(true));
    }

    void preferences_unwritableStoreThrows()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the store cannot write it.
        SettingsPreferences preferences(dir.path());
        try {
            // The constructor stands outside the try block: opening the store on a folder must
            // succeed, and the error must come from the write call itself.
            preferences.setString(QStringLiteral("k"), QStringLiteral("v"));
            QFAIL("a write that did not reach the store was reported as done");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Scrittura impostazioni non riuscita."));
        }
    }

    void registry_missingImplementationThrowsStateError()
    {
        Platform::setSecureStorage(nullptr);
        try {
            Platform::secureStorage();
            QFAIL("no exception");
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Archivio sicuro non disponibile."));
        }
    }

    void registry_registersPublishedPluginsByInterface()
    {
        FakeSecureStorage storage;
        FakeUrlLauncher launcher;
        QObject unrelated;
        Platform::setSecureStorage(nullptr);
        Platform::setUrlLauncher(nullptr);
        // The plain QObject implements no service interface; registering it in the same call must
        // not disturb the two real services.
        Platform::registerPlugins({{QStringLiteral("secure_storage"), &storage},
                                   {QStringLiteral("url_launcher"), &launcher},
                                   {QStringLiteral("firebase_core"), &unrelated}});
        // The cast yields the address of the interface part of the fake, which can differ from the
        // address of the whole object, and gives both sides of the comparison the same type.
        QCOMPARE(&Platform::secureStorage(), static_cast<SecureStorage *>(&storage));
        QCOMPARE(&Platform::urlLauncher(), static_cast<UrlLauncher *>(&launcher));
        // The registered services are locals of this test, so the registry must let go of them
        // before they are destroyed.
        Platform::setSecureStorage(nullptr);
        Platform::setUrlLauncher(nullptr);
    }

    void fakeClock_firesTimersAtTheirDueTimesInOrder()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        QStringList fired;
        auto log = [&](const QString &name) {
            // The name is captured by copy because the temporary passed to log is gone long before
            // a timer fires. The clock, the start time and the list are test locals declared ahead
            // of the timers, so references to them stay valid.
            return [&, name] { fired << name + QLatin1Char('@') + QString::number(start.msecsTo(clock.now())); };
        };
        auto poll = clock.createTimer(log(QStringLiteral("poll")));
        auto warn = clock.createTimer(log(QStringLiteral("warn")));
        auto same = clock.createTimer(log(QStringLiteral("same")));
        poll->start(10s, Timer::Mode::Repeating);
        warn->start(25s);
        same->start(10s); // due with the first poll, started after it
        // One large step must replay each due time in turn, with now() showing that due time
        // inside the callback: warn logs 25000, not 35000. On the tie at 10 s the timer started
        // first fires first.
        clock.advance(35s);
        QCOMPARE(fired, (QStringList{"poll@10000", "same@10000", "poll@20000", "warn@25000", "poll@30000"}));
        QCOMPARE(start.msecsTo(clock.now()), 35000);
        // A timer started without a mode is one-shot and goes inactive after firing, while the
        // repeating one stays armed.
        QVERIFY(!warn->isActive());
        QVERIFY(poll->isActive());

        fired.clear();
        // Without the restart the next poll would be due at 40 s, inside the 9 s step from 35 s to
        // 44 s. Counting from now moves it to 45 s, so nothing may fire.
        poll->start(10s, Timer::Mode::Repeating); // a restart counts from now
        clock.advance(9s);
        QVERIFY(fired.isEmpty());
        poll.reset(); // a dropped timer never fires
        clock.advance(60s);
        QVERIFY(fired.isEmpty());
    }

    void fakeClock_timerMayDropItselfWhileFiring()
    {
        FakeClock clock;
        int calls = 0;
        std::unique_ptr<Timer> timer;
        // The timer variable is declared before the callback so that the callback can reset it.
        // Resetting destroys the timer in the middle of its own call, so the clock must not touch
        // it afterwards, and the lambda does nothing after the reset.
        timer = clock.createTimer([&] {
            ++calls;
            timer.reset();
        });
        timer->start(1s, Timer::Mode::Repeating);
        // The step covers five periods, but the timer is gone after the first one at 1 s.
        clock.advance(5s);
        QCOMPARE(calls, 1);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void clockDelay_resumesOnlyWhenTimeHasPassed()
    {
        FakeClock clock;
        bool resumed = false;
        // The clock and the flag are parameters rather than captures: a coroutine lambda's
        // captures live in the closure object, not in the coroutine frame.
        auto sleeper = [](Clock &clock, bool &resumed) -> QCoro::Task<> {
            co_await clock.delay(30s);
            resumed = true;
        };
        // A QCoro task starts running at once, so the 30 s delay is already counting before the
        // first advance.
        auto task = sleeper(clock, resumed);
        clock.advance(29999ms);
        QVERIFY(!resumed);
        // 29999 ms plus 1 ms reaches exactly 30 s, so the deadline itself counts as passed. The
        // coroutine must have resumed by the time advance returns, as the test waits for nothing
        // more.
        clock.advance(1ms);
        QVERIFY(resumed);
        QVERIFY(task.isReady());
    }

    void systemClock_timerFiresAndMayDropItself()
    {
        SystemClock clock;
        std::unique_ptr<Timer> timer;
        int calls = 0;
        timer = clock.createTimer([&] {
            ++calls;
            timer.reset();
        });
        timer->start(0ms, Timer::Mode::Repeating);
        QTRY_COMPARE(calls, 1);
        // A repeating 0 ms timer would fire again almost at once, so 20 ms of event loop is ample
        // time for an unwanted second call to show.
        QTest::qWait(20);
        QCOMPARE(calls, 1);
        QVERIFY(qAbs(clock.now().msecsTo(QDateTime::currentDateTimeUtc())) < 1000);
        // msecsTo compares instants whatever their time zone, so the UTC form needs this separate
        // check.
        QCOMPARE(clock.now().timeSpec(), Qt::UTC);
    }

    // A secret carries the formats clipboard managers honour; a plain copy carries none of them.
    void clipboard_secretIsMarkedForHistoryAndSync()
    {
        const QString history = QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\"");
        const QString cloud = QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\"");
        const QString monitors =
            QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"");
        const QString kde = QStringLiteral("x-kde-passwordManagerHint");
        // The platform is passed as an argument, so both variants are checked on whichever system
        // runs the test.
        for (const bool windows : {true, false}) {
            // The caller owns the returned data, hence the unique_ptr.
            const std::unique_ptr<QMimeData> secret(QtClipboard::mimeDataFor(QStringLiteral("pw"), true, windows));
            const std::unique_ptr<QMimeData> plain(QtClipboard::mimeDataFor(QStringLiteral("pw"), false, windows));
            QCOMPARE(secret->text(), QStringLiteral("pw"));
            QCOMPARE(plain->formats(), QStringList{QStringLiteral("text/plain")});
            QCOMPARE(secret->hasFormat(history), windows);
            QCOMPARE(secret->hasFormat(monitors), windows);
            QCOMPARE(secret->hasFormat(kde), !windows);
            if (windows) {
                QCOMPARE(secret->data(history), QByteArray(4, '\0'));
                QCOMPARE(secret->data(cloud), QByteArray(4, '\0'));
            } else {
                QCOMPARE(secret->data(kde), QByteArray("secret"));
            }
        }
    }
};

MORVANE_TEST_GUILESS_MAIN(PlatformTest)
#include "platform_test.moc"
