/*
 * Runs the desktop plug-ins against real files, rendered PDFs, loadable modules and live Qt
 * dialogs. Asynchronous calls pass through awaitTask, which hands back the result or lets the
 * AppException through for the test to check. Dialogs are answered by a polling timer that has to
 * be armed before the call that opens them. Small helpers supply a valid PDF and read file modes,
 * and many checks cover refusals: the exact error text, and that no file, print or opened link is
 * left behind.
 */
#include "app_links_plugin.h"
#include "file_secure_store.h"
#include "file_selector_plugin.h"
#include "lazy_passkeys_plugin.h"
#include "lazy_printing_plugin.h"
#include "lazy_secure_storage_plugin.h"
#include "lazy_web_view_plugin.h"
#include "passkeys_plugin.h"
#include "plugin_registrant.h"
#include "printing_plugin.h"
#include "runtime_engine.h"
#include "secure_storage_plugin.h"
#include "support/await.h"
#include "url_launcher_plugin.h"

#include "platform/app_links.h"
#include "platform/passkeys.h"
#include "platform/permission_handler.h"
#include "platform/plugin_module.h"
#include "platform/web_view.h"
#include "utils/app_exception.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvane::plugins;

namespace {

// A one-page A4 PDF with a black block in its upper left quarter.
QByteArray smallPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dpi one painter unit is one point, so the block measures 200 points on each side.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(40, 40, 200, 200), Qt::black);
    // Ending the painter finishes the document. Without it the bytes would be returned before the
    // closing parts of the PDF were written.
    painter.end();
    return bytes;
}

// Returns the permission bits of a path, or 0 if it cannot be examined, so a missing file fails a
// comparison with 0600 instead of passing unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600.
    return info.st_mode & 0777;
}

// Answers the next application-modal or window-modal dialog of type T once it shows.
template<typename T>
void whenDialogOpens(std::function<void(T *)> act)
{
    // Arm this before the call that opens the dialog. The timer ticks from the event loop,
    // including the nested loop a modal dialog runs, so it can act while the caller is still
    // waiting. It keeps polling until a matching dialog is visible.
    auto *poller = new QTimer(qApp);
    QObject::connect(poller, &QTimer::timeout, poller, [poller, act] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible()) {
                // The poller is retired before act runs, because act may close the dialog or spin
                // the event loop, and a further tick could answer a second dialog. Deletion is
                // deferred since this code runs inside the timer's own signal.
                poller->deleteLater();
                poller->stop();
                act(dialog);
                return;
            }
        }
    });
    poller->start(10);
}

} // namespace

// Stands in for the desktop's link handler and records what it receives. QDesktopServices invokes
// the handler by method name through the meta-object system, so open must stay a slot that takes a
// QUrl.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs these slots in one process, so environment variables and link handlers changed by
// one test stay in force for the following ones unless they are put back.
class PluginsTest : public QObject
{
    Q_OBJECT

private slots:
    void registration_publishesEveryPluginInTheFixedOrder()
    {
        morvane::runtime::RuntimeProject project;
        project.dataPath = qEnvironmentVariable("MORVANE_DATA_DIR");
        QString error;
        auto engine = morvane::runtime::RuntimeEngine::create(project, &error);
        QVERIFY2(engine, qPrintable(error));
        registerPlugins(*engine);
        const QStringList order{"app_links", "file_selector", "firebase_core", "web_view", "secure_storage",
                                "passkeys", "permission_handler", "printing", "url_launcher"};
        // The list of what was registered and the list of declared names must both match,
        // including the order.
        QCOMPARE(engine->registeredPlugins(), order);
        QCOMPARE(pluginNames(), order);

        // Each interface is reachable the way the application reaches it: by qobject_cast on the published object.
        QObject *root = qApp;
        // findChild searches by object name through all descendants of the application, so a
        // plug-in has to be published beneath qApp under exactly this name. If it is not found,
        // the result is null, qobject_cast passes the null on, and the check fails.
        auto plugin = [root](const char *name) { return root->findChild<QObject *>(QString::fromLatin1(name)); };
        QVERIFY(qobject_cast<AppLinks *>(plugin("app_links")));
        QVERIFY(qobject_cast<FileSelector *>(plugin("file_selector")));
        QVERIFY(qobject_cast<WebViewProvider *>(plugin("web_view")));
        QVERIFY(qobject_cast<SecureStorage *>(plugin("secure_storage")));
        QVERIFY(qobject_cast<Passkeys *>(plugin("passkeys")));
        QVERIFY(qobject_cast<PermissionHandler *>(plugin("permission_handler")));
        QVERIFY(qobject_cast<Printing *>(plugin("printing")));
        QVERIFY(qobject_cast<UrlLauncher *>(plugin("url_launcher")));
    }

    // A lazily loaded plug-in's stand-in, as published, reaches its module's implementation.
    void lazyPlugin_loadsItsModuleOnFirstUse()
    {
        LazyPrintingPlugin printing(PluginModule::path(QStringLiteral("printing")));
        // At 72 dpi a pixel equals a point, so the A4 page comes out as 595 x 842.
        const QByteArray png = awaitTask(printing.rasterPdfPage(smallPdf(), 0, 72));
        QCOMPARE(QImage::fromData(png, "PNG").size(), QSize(595, 842));
        try {
            awaitTask(printing.rasterPdfPage(QByteArray("x"), 0, 72));
            QFAIL("rendering a broken document reported success");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Documento PDF non leggibile."));
        }
        LazyWebViewPlugin webView(PluginModule::path(QStringLiteral("web_view")));
        if (::geteuid() == 0) {
            // As root the engine's sandbox would end the process: no web view unless it is off.
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
            // The Chromium flags are saved and cleared too, because they can switch the sandbox
            // off on their own and would spoil the check that follows.
            const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            QVERIFY(!webView.isAvailable());
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
            // The same object answered false a moment ago, so availability has to follow the
            // environment on each call and must not be remembered from the first answer.
            QVERIFY(webView.isAvailable());
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
            if (!flags.isEmpty())
                qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        } else {
            QVERIFY(webView.isAvailable());
        }
        // A view without a profile folder is refused before the engine starts.
        QVERIFY_THROWS_EXCEPTION(AppException, webView.createWebView(WebViewProfile()));
    }

    // A module that is missing, or is not the plug-in's, fails the call that needed it with a
    // text naming the file, again on the next call, and nothing crashes.
    void lazyPlugin_unloadableModuleFailsTheCall_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("module"); // under the test's plug-in folder; "missing" does not exist
        QTest::addColumn<QString>("prefix");
        for (const char *plugin : {"printing", "passkeys", "secure_storage", "web_view"})
            QTest::newRow(plugin) << plugin << "missing" << "Modulo non caricato: ";
        // Here the file exists and loads, but it holds another plug-in, so the text says "non
        // valido" instead of "non caricato".
        QTest::newRow("printing on the passkeys module") << "printing" << "passkeys" << "Modulo non valido: ";
    }

    void lazyPlugin_unloadableModuleFailsTheCall()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, module);
        QFETCH(QString, prefix);
        const QString path = module == u"missing" ? QDir::temp().filePath(QStringLiteral("morvane-no-such-module.so"))
                                                  : PluginModule::path(module);
        // Reads as an implication: if the row asks for a missing module, the file must really be
        // absent, or the expected text would not apply.
        QVERIFY(module != u"missing" || !QFile::exists(path));
        LazyPrintingPlugin printing(path);
        LazyPasskeysPlugin passkeys(path);
        LazySecureStoragePlugin storage(path);
        LazyWebViewPlugin webView(path);
        auto call = [&]() {
            if (plugin == u"printing") {
                awaitTask(printing.rasterPdfPage(smallPdf(), 0, 72));
            } else if (plugin == u"passkeys") {
                awaitTask(passkeys.canAuthenticate());
            } else if (plugin == u"secure_storage") {
                awaitTask(storage.read(QStringLiteral("k")));
            } else {
                // The web view reports a bad module in two ways: the availability query answers
                // false without throwing, and creating a view throws.
                QVERIFY(!webView.isAvailable());
                webView.createWebView(WebViewProfile());
            }
        };
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                call();
                QFAIL("a call without its module succeeded");
            } catch (const AppException &error) {
                QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
                QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            }
        }
    }

    void appLinks_initialLinkFromTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // empty: no link
        const QString link = QStringLiteral("morvane://auth/recovery?token_hash=abc123&type=recovery");
        QTest::newRow("link after the program") << QStringList{"/opt/morvane/Morvane", link} << link;
        QTest::newRow("after options, first link wins")
            << QStringList{"Morvane", "--verbose", link, "morvane://auth/other"} << link;
        // QUrl lowercases the scheme when parsing, so the expected text is in small letters
        // although the argument is not.
        QTest::newRow("scheme in capitals") << QStringList{"Morvane", "MORVANE://auth/recovery?token_hash=x"}
                                            << "morvane://auth/recovery?token_hash=x";
        // The first argument is the program's own name and is skipped, even when it looks like a
        // link.
        QTest::newRow("program name only") << QStringList{"morvane://auth/recovery?token_hash=abc"} << "";
        QTest::newRow("other scheme") << QStringList{"Morvane", "https://evil.example/auth?token_hash=abc"} << "";
        QTest::newRow("file path") << QStringList{"Morvane", "/home/anna/morvane.txt"} << "";
        // "%zz" is not a valid percent escape. QUrl's tolerant mode would repair it to "%25zz", so
        // refusing the link requires strict parsing.
        QTest::newRow("malformed link") << QStringList{"Morvane", "morvane://auth/%zz"} << "";
        QTest::newRow("no arguments") << QStringList{} << "";
    }

    void appLinks_initialLinkFromTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        morvane::plugins::AppLinksPlugin plugin(arguments, nullptr);
        const AppLinks &links = plugin;
        const std::optional<QUrl> link = links.initialLink();
        // An empty expectation means that no link may be reported at all, not that an empty one is
        // returned.
        QCOMPARE(link.has_value(), !expected.isEmpty());
        if (link)
            QCOMPARE(link->toString(), expected);
    }

    void fileStore_ownerOnlyAndRoundTrip()
    {
        QTemporaryDir dir;
        // Neither folder level exists yet, so the first write has to create both.
        const QString folder = dir.filePath(QStringLiteral("data/morvane"));
        FileSecureStore store(folder + QStringLiteral("/secure_storage.json"));
        // A store whose file does not exist yet reads as having no value; this is not an error,
        // unlike a file that exists but cannot be parsed.
        QVERIFY(!store.read(QStringLiteral("vault_master_key_c1")).has_value());
        store.write(QStringLiteral("vault_master_key_c1"), QStringLiteral("c2VncmV0bw=="));
        // Quotes and a non-ASCII letter in the key, and JSON text as the value, must survive being
        // written and parsed again.
        store.write(QStringLiteral("device \"ü\""), QStringLiteral("{\"a\":1}"));
        QCOMPARE(modeOf(store.path()), mode_t(0600));
        QCOMPARE(modeOf(folder), mode_t(0700));

        FileSecureStore reopened(store.path());
        QCOMPARE(reopened.read(QStringLiteral("vault_master_key_c1")), std::optional<QString>("c2VncmV0bw=="));
        QCOMPARE(reopened.read(QStringLiteral("device \"ü\"")), std::optional<QString>("{\"a\":1}"));
        reopened.remove(QStringLiteral("vault_master_key_c1"));
        // The removal went through the other instance. The first one must see it, so reads have to
        // come from the file and not from a copy kept in memory.
        QVERIFY(!store.read(QStringLiteral("vault_master_key_c1")).has_value());
        QCOMPARE(modeOf(store.path()), mode_t(0600)); // also after a rewrite
    }

    void fileStore_damagedFileIsAFailureNotAnEmptyStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secure_storage.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        // Closing flushes the bytes, so the store finds the damaged content and not an empty file.
        file.close();
        FileSecureStore store(path);
        QVERIFY_THROWS_EXCEPTION(AppException, store.read(QStringLiteral("k")));
        // Writing over it would silently drop every other secret.
        QVERIFY_THROWS_EXCEPTION(AppException, store.write(QStringLiteral("k"), QStringLiteral("v")));
    }

    void secureStorage_withoutKeyringRefusesUnlessOptedIn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secure_storage.json"));
        // The second argument is the opt-in to file storage. Keyring::Absent fixes the outcome, so
        // the test does not depend on whether the machine has a keyring.
        SecureStoragePlugin refusing(path, false, SecureStoragePlugin::Keyring::Absent);
        // Write, read and remove must each refuse. A read that merely answered "no value" would
        // look like an empty store to the caller.
        for (int operation = 0; operation < 3; ++operation) {
            try {
                if (operation == 0)
                    awaitTask(refusing.write(QStringLiteral("k"), QStringLiteral("secret")));
                else if (operation == 1)
                    awaitTask(refusing.read(QStringLiteral("k")));
                else
                    awaitTask(refusing.remove(QStringLiteral("k")));
                QFAIL("the store accepted an operation without a keyring or opt-in");
            } catch (const AppException &error) {
                QVERIFY(error.message().startsWith(QStringLiteral("Archivio sicuro non disponibile")));
            }
        }
        // A refused write must not leave the secret, or even an empty file, on disk.
        QVERIFY(!QFile::exists(path));

        // With the opt-in the same path serves as the store, and its file must still be limited to
        // the owner.
        SecureStoragePlugin optedIn(path, true, SecureStoragePlugin::Keyring::Absent);
        awaitTask(optedIn.write(QStringLiteral("k"), QStringLiteral("secret")));
        QCOMPARE(awaitTask(optedIn.read(QStringLiteral("k"))), std::optional<QString>("secret"));
        QCOMPARE(modeOf(path), mode_t(0600));
        awaitTask(optedIn.remove(QStringLiteral("k")));
        QVERIFY(!awaitTask(optedIn.read(QStringLiteral("k"))).has_value());
    }

    // Without a security key both ceremonies end in a failure the page can show. This path
    // once freed the awaited work's captures twice; the sanitizer build catches a relapse.
    void passkeys_withoutSecurityKeyEveryCeremonyFails_data()
    {
        QTest::addColumn<bool>("registration");
        QTest::newRow("sign-in") << false;
        QTest::newRow("registration") << true;
    }

    void passkeys_withoutSecurityKeyEveryCeremonyFails()
    {
        QFETCH(bool, registration);
        PasskeysPlugin passkeys;
        // With a key attached the ceremonies would not end in the expected error, so the result
        // would depend on the machine; the test is skipped instead.
        if (awaitTask(passkeys.canAuthenticate()))
            QSKIP("a security key is attached");
        const QJsonArray known{QJsonObject{{"type", "public-key"}, {"id", "AAECAwQFBgcICQ"}}};
        // One set of options serves both ceremonies. Registration works with rp, user and
        // excludeCredentials, sign-in with rpId and allowCredentials. They are filled in so that
        // the missing key, not a missing field, is what fails.
        const QJsonObject options{{"challenge", "Y2hhbGxlbmdlLWJ5dGVzLTAxMjM0NTY3ODk"},
                                  {"rpId", "localhost"},
                                  {"rp", QJsonObject{{"id", "localhost"}, {"name", "Morvane"}}},
                                  {"user", QJsonObject{{"id", "dXNlci0x"}, {"name", "a@example.test"}}},
                                  {"allowCredentials", known},
                                  {"excludeCredentials", known},
                                  {"timeout", 1000}};
        const QString origin = QStringLiteral("http://localhost");
        // Repeated: a damaged heap often shows only on a later allocation.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (registration)
                    awaitTask(passkeys.createCredential(options, origin));
                else
                    awaitTask(passkeys.getAssertion(options, origin));
                QFAIL("a ceremony without a security key succeeded");
            } catch (const AppException &error) {
                QCOMPARE(error.message(), QStringLiteral("Nessuna chiave di sicurezza collegata."));
            }
        }
    }

    void printing_rendersFirstPageToPng()
    {
        PrintingPlugin printing;
        const QByteArray png = awaitTask(printing.rasterPdfPage(smallPdf(), 0, 144));
        // The hex escape ends at the P, which is not a hex digit, so the prefix is the byte 0x89
        // followed by the letters PNG.
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(png, "PNG");
        QVERIFY(!image.isNull());
        // A4 is 595 x 842 points: 1190 x 1684 pixels at 144 dpi.
        QVERIFY(qAbs(image.width() - 1190) <= 1);
        // One pixel of slack allows for rounding: A4 is about 841.89 points high, which gives
        // 1683.78 pixels at two pixels per point.
        QVERIFY(qAbs(image.height() - 1684) <= 1);
        // The block at 40..240 points lands at 80..480 pixels; outside it the page is white, not transparent.
        QCOMPARE(QColor(image.pixel(200, 200)), QColor(Qt::black));
        // This pixel sits at 400 x 600 points, well clear of the block. Building a QColor from a
        // pixel value ignores alpha, so a transparent black background would compare as black and
        // fail here.
        QCOMPARE(QColor(image.pixel(800, 1200)), QColor(Qt::white));
    }

    void printing_unreadableDocumentFails_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("page");
        QTest::newRow("not a pdf") << QByteArray("GIF89a....") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        // The first 200 bytes keep the PDF header but lose the end of the file, where the
        // cross-reference data is, so checking the header alone would not catch this row.
        QTest::newRow("truncated") << smallPdf().left(200) << 0;
        // Pages count from 0 and the document has one page, so 1 is the first index past the end.
        QTest::newRow("page past the end") << smallPdf() << 1;
        QTest::newRow("negative page") << smallPdf() << -1;
    }

    void printing_unreadableDocumentFails()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, page);
        PrintingPlugin printing;
        try {
            awaitTask(printing.rasterPdfPage(pdf, page, 144));
            QFAIL("rendering reported success");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Documento PDF non leggibile."));
        }
    }

    void printing_pdfPrinterGetsTheBytesUnchanged()
    {
        QTemporaryDir dir;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
        const QByteArray pdf = smallPdf();
        // With PDF output the file must equal the input byte for byte. Painting the pages through
        // the printer would create a new document and fail the comparison.
        PrintingPlugin::printTo(printer, pdf);
        QFile out(printer.outputFileName());
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), pdf);
    }

    void printing_cancelledDialogPrintsNothing()
    {
        PrintingPlugin printing;
        // Armed before layoutPdf, because the test is held in awaitTask while the dialog is open.
        whenDialogOpens<QPrintDialog>([](QPrintDialog *dialog) { dialog->reject(); });
        // Cancelling is an ordinary outcome reported as false, while a broken document is an
        // exception.
        QCOMPARE(awaitTask(printing.layoutPdf(smallPdf(), QStringLiteral("Document")), 10000), false);
        // A broken document fails before the dialog opens.
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(printing.layoutPdf(QByteArray("x"), QStringLiteral("D"))));
    }

    void urlLauncher_opensOnlyWebAndMailLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("maps directions") << "https://www.google.com/maps/dir/?api=1&destination=Via+Roma" << true;
        QTest::newRow("LAN server over http") << "http://192.168.1.20:8000/" << true;
        QTest::newRow("mail") << "mailto:assistenza@example.com" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme handler") << "ms-settings:privacy" << false;
        // The scheme is allowed but the host is empty, so checking the scheme alone would let this
        // through.
        QTest::newRow("web link without host") << "https:///path" << false;
        // Without a scheme QUrl takes the whole text as a relative path, so there is neither a
        // scheme nor a host to accept.
        QTest::newRow("no scheme") << "www.example.com" << false;
    }

    void urlLauncher_opensOnlyWebAndMailLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        LinkRecorder recorder;
        // The refused schemes get the recorder as well, so a link launched by mistake is counted
        // here and does not reach the desktop.
        for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "ms-settings"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        UrlLauncherPlugin launcher;
        QCOMPARE(awaitTask(launcher.launchUrl(QUrl(link))), opened);
        // The count is checked besides the return value: it catches a refused link that was opened
        // anyway and an accepted one opened twice.
        QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
        // The handlers refer to a recorder on the stack, so they must be removed before it goes
        // out of scope. The schemes must match those registered above.
        for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "ms-settings"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // Nobody takes the address: it is refused without printing it (an authorisation address
    // carries its state and code challenge).
    void urlLauncher_withoutBrowserPrintsNoAddress()
    {
        const QByteArray browser = qgetenv("BROWSER");
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir emptyPath;
        qunsetenv("BROWSER");
        // An empty folder as PATH keeps helper programs for opening links from being found by
        // name.
        qputenv("PATH", emptyPath.path().toUtf8());
        // The guard restores the variables however the test ends, including an early return from a
        // failed check. It is declared after the temporary folder, so PATH is put back before that
        // folder is deleted.
        auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            if (!browser.isNull())
                qputenv("BROWSER", browser);
        });
        // Any warning that quotes these parts of the address fails the test, even when launchUrl
        // correctly returns false.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("code_challenge|state=secret")));
        UrlLauncherPlugin launcher;
        QVERIFY(!awaitTask(launcher.launchUrl(
            QUrl(QStringLiteral("https://accounts.example.com/o/oauth2/auth?state=secret&code_challenge=abc")))));
    }

    void fileSelector_nameFilter_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("filter");
        QTest::newRow("every file") << QStringList() << "";
        QTest::newRow("two, both cases") << QStringList{"csv", "txt"} << "File (*.csv *.CSV *.txt *.TXT)";
        // Surrounding spaces and the leading dot are stripped and the case is folded before both
        // spellings are produced, so " jpg " becomes "*.jpg *.JPG".
        QTest::newRow("dots and case normalised") << QStringList{".PDF", " jpg "} << "File (*.pdf *.PDF *.jpg *.JPG)";
        // A lone dot is empty once stripped. When no entry is left the result is an empty filter,
        // not a "File ()" that matches nothing.
        QTest::newRow("blank entries ignored") << QStringList{"", "."} << "";
    }

    void fileSelector_nameFilter()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QString, filter);
        QCOMPARE(FileSelectorPlugin::nameFilter(extensions), filter);
    }

    void fileSelector_saveWritesTheChosenFileOrNothing()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("zone.csv"));
        FileSelectorPlugin selector;
        QString proposed;
        QString firstFolder;
        // The results are captured by reference and stay valid because the test waits in awaitTask
        // until the dialog is answered.
        whenDialogOpens<QFileDialog>([&proposed, &firstFolder, target](QFileDialog *dialog) {
            // The proposal and the folder must be read first, since selectFile replaces both.
            proposed = dialog->selectedFiles().value(0);
            firstFolder = dialog->directory().absolutePath();
            dialog->selectFile(target);
            static_cast<QDialog *>(dialog)->accept(); // public on QDialog; still runs QFileDialog::accept
        });
        const auto written = awaitTask(
            selector.saveFile(QStringLiteral("Esporta zone"), QStringLiteral("zone.csv"), QByteArray("1;Ingresso\n")), 10000);
        QCOMPARE(written, std::optional<QString>(target));
        QVERIFY(proposed.endsWith(QStringLiteral("zone.csv")));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1;Ingresso\n"));

        // The first dialog opens in the user's documents (or home), never the working folder;
        // the next one where the user saved last.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(firstFolder, QFileInfo(documents).isDir() ? QDir(documents).absolutePath() : QDir::homePath());
        QString secondFolder;
        whenDialogOpens<QFileDialog>([&secondFolder](QFileDialog *dialog) {
            secondFolder = dialog->directory().absolutePath();
            dialog->reject();
        });
        const auto cancelled = awaitTask(
            selector.saveFile(QStringLiteral("Esporta zone"), QStringLiteral("other.csv"), QByteArray("x")), 10000);
        // Cancelling yields no path, and the file proposed for this save must not have been
        // created.
        QVERIFY(!cancelled.has_value());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("other.csv"))));
        // The same selector is used for both saves, so it has to carry the folder of the first
        // chosen file over to the second dialog.
        QCOMPARE(secondFolder, QDir(dir.path()).absolutePath());
    }

    // A secret saved owner-only is never readable by group or others; a default save follows the umask.
    void fileSelector_ownerOnlySaveKeepsOthersOut()
    {
        QTemporaryDir dir;
        FileSelectorPlugin selector;
        // One selector handles both saves in turn, so the access choice must apply to a single
        // save and not stick to the object.
        for (const auto access : {FileSelector::Access::Default, FileSelector::Access::OwnerOnly}) {
            const QString target = dir.filePath(access == FileSelector::Access::OwnerOnly ? QStringLiteral("segreto.json")
                                                                                          : QStringLiteral("normale.json"));
            // The proposed name is the target's: once the name field has focus, selectFile() changes only
            // the folder, so a different proposal would be saved instead, depending on timing.
            whenDialogOpens<QFileDialog>([target](QFileDialog *dialog) {
                dialog->selectFile(target);
                static_cast<QDialog *>(dialog)->accept();
            });
            const auto written = awaitTask(
                selector.saveFile(QStringLiteral("Salva"), QFileInfo(target).fileName(), QByteArray("{}"), access),
                10000);
            QCOMPARE(written, std::optional<QString>(target));
            const QFileDevice::Permissions permissions = QFile::permissions(target);
            // True if either the group or the others bit is set.
            const bool othersRead = permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
            // Nothing is required of the default save here, because the umask decides: 022 usually
            // gives 0644, while 077 gives 0600.
            if (access == FileSelector::Access::OwnerOnly)
                QVERIFY(!othersRead);
            QVERIFY(permissions & QFileDevice::ReadOwner);
        }
    }
};

// The dialogs and the search through top-level widgets need a full QApplication, which QTEST_MAIN
// creates in a Qt Widgets build. The moc file is included below because the Q_OBJECT classes are
// defined in this source file.
QTEST_MAIN(PluginsTest)
#include "plugins_test.moc"
