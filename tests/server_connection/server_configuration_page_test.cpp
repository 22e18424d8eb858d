/*
 * Drives the server configuration page through its widgets, as a user would, and checks the
 * messages, the fields and the stored preferences that result. Each test opens the page in a fresh
 * window above an empty first page, acts on widgets found by object name, and waits for the page
 * to stop being busy. The clock, preferences and file dialog are fakes handed to Platform, while
 * the backend and relay are local servers addressed through environment variables. Those settings
 * are shared by the whole process, so init() and cleanup() put them back around every test and
 * data row.
 */
#include "relay_admin.h"
#include "support/scripted_http_server.h"

#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "models/configuration/backend_configuration.h"
#include "pages/signin/server_configuration_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "theme/morvane_theme.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The page's exact wording, so a changed text on the page has to be changed here as well.
const QString kImportFailure = QStringLiteral("File di connessione non valido. Richiedilo all’amministratore.");
const QString kPairingFailure =
    QStringLiteral("Collegamento non riuscito. Controlla la connessione e genera un nuovo codice in Morvane Server.");
const QString kImported =
    QStringLiteral("Connessione importata. Controlla il server indicato e premi Salva configurazione.");

// Builds the text of a connection file. The three values are filled in by one arg() call, so a
// "%2" inside an address would not be replaced in turn. They are not escaped for JSON and must
// hold no quotes or backslashes.
QByteArray connectionFile(const QString &url, const QString &key, const QString &label)
{
    return QStringLiteral(R"({"format":"morvane-connection","version":1,"mode":"on_premise","url":"%1","publishableKey":"%2","label":"%3"})")
        .arg(url, key, label)
        .toUtf8();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a test once for each row
// of its "_data" partner.
class ServerConfigurationPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void openedWhileCloudInUse();
    void openedWhileCompanyServerInUse();
    void verify_data();
    void verify();
    void save_data();
    void save();
    void importFromFile_data();
    void importFromFile();
    void importThenSaveChecksTheServerFirst();
    void pairingFillsTheServerAndSaves();
    void malformedCodeSendsNothing();
    void busyPageIgnoresEverything();
    void screenshots();

private:
    // Replaces any window still open, so pointers obtained from an earlier call are no longer
    // valid.
    ServerConfigurationPage *open(const BackendConfiguration &inUse, QSize size = QSize(1000, 900));
    template <typename T = QWidget>
    T *find(const QString &name) const;
    // Asks whether the widget would show inside the window, so a hidden container counts as hidden
    // even when the widget itself was not hidden.
    bool shown(const QString &name) const { return find(name)->isVisibleTo(m_window.get()); }
    QString status() const;
    BackendConfiguration backendInUse(std::optional<QString> label) const;

    std::unique_ptr<TestBackend> m_backend;
    // Installed only by the test that needs to pass a time limit; the others run on the normal
    // clock.
    FakeClock m_clock;
    std::unique_ptr<FakePreferences> m_preferences;
    FakeFileSelector m_files;
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    // Owned by the widget tree of m_window. These two plain pointers dangle once the window is
    // reset, until open() sets them again.
    Navigator *m_navigator = nullptr;
    QWidget *m_first = nullptr;
    // Clears itself when the page is destroyed, unlike the pointers above.
    QPointer<ServerConfigurationPage> m_page;
};

void ServerConfigurationPageTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    // The built-in cloud is the local backend here, so its health check really runs.
    qputenv("MORVANE_CLOUD_URL", m_backend->url().toString().toUtf8());
    qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", m_backend->anonKey().toUtf8());
    qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
    Platform::setFileSelector(&m_files);
    QVERIFY(m_dir.isValid());
}

void ServerConfigurationPageTest::cleanupTestCase()
{
    // Platform keeps plain pointers to fakes that this object owns, so they are detached before
    // the object goes away.
    Platform::setFileSelector(nullptr);
    Platform::setPreferences(nullptr);
}

void ServerConfigurationPageTest::init()
{
    // A new store for every row: the write log starts empty, and nothing saved by one row can be
    // read by the next.
    m_preferences = std::make_unique<FakePreferences>();
    Platform::setPreferences(m_preferences.get());
    // The file selector lives as long as the test object, so leftover answers or recorded calls
    // would otherwise spoil the call count in importFromFile().
    m_files.openAnswers.clear();
    m_files.calls.clear();
}

void ServerConfigurationPageTest::cleanup()
{
    // The page is destroyed first, so it is gone before the clock and the relay address change.
    m_window.reset();
    Platform::setClock(nullptr);
    // malformedCodeSendsNothing() points this at its own server; later tests need the real local
    // relay again.
    qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
}

ServerConfigurationPage *ServerConfigurationPageTest::open(const BackendConfiguration &inUse, QSize size)
{
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    // Gives the page something to return to: the save test recognises a closed page by this widget
    // being current again.
    m_first = new QWidget;
    m_navigator->setFirstPage(m_first);
    m_page = new ServerConfigurationPage(inUse);
    m_navigator->push(m_page);
    m_window->resize(size);
    m_window->show();
    // Only a warning, because the visibility checks do not depend on the window being exposed.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("window not exposed");
    return m_page;
}

template <typename T>
T *ServerConfigurationPageTest::find(const QString &name) const
{
    // The type has to match as well as the name: a widget with the right name but another class is
    // not found. Stopping the run here names the missing widget, where a null pointer would crash
    // the caller without a hint.
    T *widget = m_window->findChild<T *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

QString ServerConfigurationPageTest::status() const
{
    // A hidden status counts as no message, so a leftover text in a hidden label is not reported.
    return shown(QStringLiteral("server-status")) ? find<Text>(QStringLiteral("server-status"))->text() : QString();
}

BackendConfiguration ServerConfigurationPageTest::backendInUse(std::optional<QString> label) const
{
    return BackendConfiguration(BackendMode::onPremise, m_backend->url().toString(), m_backend->anonKey(), label);
}

void ServerConfigurationPageTest::openedWhileCloudInUse()
{
    ServerConfigurationPage *page = open(BackendConfigurationService::cloudConfiguration());
    // The page starts on the company server choice even though the cloud is in use, with the
    // pairing code in front and the manual fields folded away.
    QVERIFY(find<QPushButton>(QStringLiteral("server-mode-on-premise"))->isChecked());
    QVERIFY(!find<QPushButton>(QStringLiteral("server-mode-cloud"))->isChecked());
    QVERIFY(shown(QStringLiteral("server-code")) && shown(QStringLiteral("server-pair")));
    QVERIFY(!shown(QStringLiteral("server-advanced")));
    QVERIFY(!shown(QStringLiteral("server-verify")) && !shown(QStringLiteral("server-save")));
    QVERIFY(!shown(QStringLiteral("server-status-row")));

    find<QPushButton>(QStringLiteral("server-mode-cloud"))->click();
    QCOMPARE(page->mode(), BackendMode::cloud);
    QVERIFY(!shown(QStringLiteral("server-code")));
    // The cloud needs no address or code, so verifying and saving are offered without opening the
    // advanced options.
    QVERIFY(shown(QStringLiteral("server-verify")) && shown(QStringLiteral("server-save")));

    find<QPushButton>(QStringLiteral("server-mode-on-premise"))->click();
    // The advanced options are still folded, which hides the save button again until the toggle is
    // clicked.
    QVERIFY(!shown(QStringLiteral("server-save")));
    find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
    QCOMPARE(find<Text>(QStringLiteral("server-advanced-toggle-label"))->text(), QStringLiteral("Nascondi opzioni avanzate"));
    QVERIFY(shown(QStringLiteral("server-import")) && shown(QStringLiteral("server-save")));
    // The cloud's own address and key are not copied into the company server fields.
    for (const char *field : {"server-label", "server-url", "server-key"})
        QVERIFY(find<QLineEdit>(QString::fromLatin1(field))->text().isEmpty());
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-key"))->echoMode(), QLineEdit::Password);
}

void ServerConfigurationPageTest::openedWhileCompanyServerInUse()
{
    open(BackendConfiguration(BackendMode::onPremise, QStringLiteral("https://10.0.0.7:8443"),
                              QStringLiteral("sb_publishable_abc"), QStringLiteral("Sede Treviso")));
    // The advanced options stay folded in this test; the fields are found and read whether or not
    // they are visible.
    QVERIFY(find<QPushButton>(QStringLiteral("server-mode-on-premise"))->isChecked());
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-label"))->text(), QStringLiteral("Sede Treviso"));
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-url"))->text(), QStringLiteral("https://10.0.0.7:8443"));
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-key"))->text(), QStringLiteral("sb_publishable_abc"));
}

void ServerConfigurationPageTest::verify_data()
{
    QTest::addColumn<bool>("useBackend");
    QTest::addColumn<QString>("url"); // used when not the backend
    QTest::addColumn<QString>("expected"); // a pattern
    QTest::newRow("local backend answers") << true << "" << QStringLiteral("^Server raggiungibile\\. Auth v[^ ]+\\.$");
    QTest::newRow("empty address") << false << ""
                                   << QStringLiteral("^Verifica non riuscita: Exception: Inserisci l’indirizzo del server\\.$");
    // This pattern has no closing "$", so the message may go on after the quoted part.
    QTest::newRow("public plain http") << false << "http://srv.example.it"
                                       << QStringLiteral("^Verifica non riuscita: Exception: HTTP è consentito solo per server nella rete locale\\.");
    // A loopback address passes the local-network rule for plain HTTP, so this row gets as far as
    // connecting and fails there.
    QTest::newRow("nobody listening") << false << "http://127.0.0.1:1"
                                      << QStringLiteral("^Verifica non riuscita: Impossibile raggiungere il server\\. Controlla la connessione\\.$");
}

void ServerConfigurationPageTest::verify()
{
    QFETCH(bool, useBackend);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    ServerConfigurationPage *page = open(BackendConfigurationService::cloudConfiguration());
    find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("server-url")), useBackend ? m_backend->url().toString() : url);
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("server-key")), m_backend->anonKey());
    find<QPushButton>(QStringLiteral("server-verify"))->click();
    // The wait relies on the click marking the page busy before it returns; otherwise the
    // condition would hold at once and the status would be read too early.
    QTRY_VERIFY(!page->isBusy());
    QVERIFY2(QRegularExpression(expected).match(status()).hasMatch(), qPrintable(status()));
    // Verifying only reports: whatever the outcome, it neither writes preferences nor counts as
    // saved.
    QVERIFY(m_preferences->writeLog().isEmpty());
    QVERIFY(!page->isSaved());
}

void ServerConfigurationPageTest::save_data()
{
    QTest::addColumn<QString>("inUse");    // "cloud", "server" (local backend, label "Sede")
    QTest::addColumn<bool>("chooseCloud");
    QTest::addColumn<QString>("labelTyped"); // replaces the label field when not null
    QTest::addColumn<QString>("outcome");    // "restart", "closed", "failed"
    // The surrounding blanks are there to be trimmed: "Sede Treviso" is what must be stored.
    QTest::newRow("cloud in use, company server chosen") << "cloud" << false << "  Sede Treviso " << "restart";
    // A null label leaves the field as the page filled it. With address, key and label all
    // unchanged, the page just closes.
    QTest::newRow("same company server saved again") << "server" << false << QString() << "closed";
    QTest::newRow("only the label changed") << "server" << false << "Sede Padova" << "restart";
    // Blanks are not null, so they do replace "Sede". They trim to nothing, which removes the
    // label and counts as a change.
    QTest::newRow("label blanked") << "server" << false << "   " << "restart";
    QTest::newRow("cloud chosen while cloud in use") << "cloud" << true << QString() << "closed";
    QTest::newRow("cloud chosen while a company server is in use") << "server" << true << QString() << "restart";
}

void ServerConfigurationPageTest::save()
{
    QFETCH(QString, inUse);
    QFETCH(bool, chooseCloud);
    QFETCH(QString, labelTyped);
    QFETCH(QString, outcome);

    const BackendConfiguration configuration =
        inUse == u"cloud" ? BackendConfigurationService::cloudConfiguration() : backendInUse(QStringLiteral("Sede"));
    ServerConfigurationPage *page = open(configuration);
    if (chooseCloud) {
        find<QPushButton>(QStringLiteral("server-mode-cloud"))->click();
    } else {
        find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
        // The added slash must be dropped on saving: the stored address is compared without it,
        // and the row that saves the same server again must still count as unchanged.
        find<QLineEdit>(QStringLiteral("server-url"))->setText(m_backend->url().toString() + QStringLiteral("/"));
        find<QLineEdit>(QStringLiteral("server-key"))->setText(m_backend->anonKey());
        if (!labelTyped.isNull())
            find<QLineEdit>(QStringLiteral("server-label"))->setText(labelTyped);
    }
    find<QPushButton>(QStringLiteral("server-save"))->click();

    if (outcome == u"closed") {
        // The page has left the navigator in this case, so its pointer is not used again.
        QTRY_COMPARE(m_navigator->currentPage(), m_first);
    } else {
        QTRY_VERIFY(page->isSaved());
        // A changed configuration keeps the page in place, with the editor swapped for the restart
        // notice and no back button to leave by.
        QCOMPARE(m_navigator->currentPage(), page);
        QVERIFY(shown(QStringLiteral("server-restart")));
        QVERIFY(!shown(QStringLiteral("server-editor")));
        QCOMPARE(find<Text>(QStringLiteral("server-restart-title"))->text(), QStringLiteral("Configurazione salvata"));
        QCOMPARE(find<Text>(QStringLiteral("server-restart-line"))->text(),
                 QStringLiteral("Chiudi e riapri Morvane per accedere al server selezionato."));
        QVERIFY(!shown(QStringLiteral("serverConfigurationBack")));
    }

    if (chooseCloud) {
        QCOMPARE(m_preferences->getString(QStringLiteral("morvane_backend_mode")), QStringLiteral("cloud"));
        // The preferences started empty, so this shows that saving the cloud writes no server
        // address. The checks further down apply to a company server only.
        QVERIFY(!m_preferences->contains(QStringLiteral("morvane_backend_url")));
        return;
    }
    // These checks also run for the row that closes without a restart. As the store was empty
    // before, they prove that saving an unchanged server still writes it.
    QCOMPARE(m_preferences->getString(QStringLiteral("morvane_backend_mode")), QStringLiteral("on_premise"));
    QCOMPARE(m_preferences->getString(QStringLiteral("morvane_backend_url")), m_backend->url().toString());
    QCOMPARE(m_preferences->getString(QStringLiteral("morvane_backend_public_key")), m_backend->anonKey());
    // Repeats what the page should have stored: "Sede" when the field was left alone, otherwise
    // the trimmed text, and no value at all when that is empty.
    const QString label = labelTyped.isNull() ? QStringLiteral("Sede") : labelTyped.trimmed();
    QCOMPARE(m_preferences->getString(QStringLiteral("morvane_backend_label")),
             label.isEmpty() ? std::nullopt : std::optional<QString>(label));
}

void ServerConfigurationPageTest::importFromFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the dialog is cancelled
    QTest::addColumn<bool>("accepted");
    // The address ends in a slash that the import has to remove before it fills the field.
    const QByteArray valid = connectionFile(QStringLiteral("https://srv.example.it/"), QStringLiteral("sb_publishable_x"),
                                            QStringLiteral("Sede Treviso"));
    QTest::newRow("valid file") << valid << true;
    // Trailing spaces leave the JSON valid, so size alone decides between these two rows: 16384
    // bytes are accepted and one more is refused.
    QTest::newRow("16384 bytes") << valid + QByteArray(16384 - valid.size(), ' ') << true;
    QTest::newRow("16385 bytes") << valid + QByteArray(16385 - valid.size(), ' ') << false;
    // The bytes FF and FE cannot occur in UTF-8, while the rest of the file stays as it was.
    QTest::newRow("not UTF-8") << QByteArray(valid).replace("Sede", "S\xff\xfe") << false;
    QTest::newRow("wrong version") << QByteArray(valid).replace("\"version\":1", "\"version\":2") << false;
    QTest::newRow("secret key") << QByteArray(valid).replace("sb_publishable_x", "sb_secret_x") << false;
    QTest::newRow("cancelled") << QByteArray() << false;
}

void ServerConfigurationPageTest::importFromFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    // Starting from a filled-in server makes it visible that a refused or cancelled import leaves
    // the fields untouched.
    ServerConfigurationPage *page = open(backendInUse(QStringLiteral("Sede")));
    find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
    if (!content.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("connection.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing flushes the content to disk before the page reads the file.
        file.close();
        m_files.openAnswers.append(QStringList{path});
    }
    find<QPushButton>(QStringLiteral("server-import"))->click();
    QTRY_VERIFY(!page->isBusy());

    // The dialog is opened exactly once, and for JSON files only, in the cancelled row too.
    QCOMPARE(m_files.calls.size(), 1);
    QCOMPARE(m_files.calls.first().kind, QStringLiteral("openFile"));
    QCOMPARE(m_files.calls.first().extensions, QStringList{QStringLiteral("json")});
    if (accepted) {
        QCOMPARE(status(), kImported);
        QCOMPARE(find<QLineEdit>(QStringLiteral("server-url"))->text(), QStringLiteral("https://srv.example.it"));
        QCOMPARE(find<QLineEdit>(QStringLiteral("server-key"))->text(), QStringLiteral("sb_publishable_x"));
        QCOMPARE(find<QLineEdit>(QStringLiteral("server-label"))->text(), QStringLiteral("Sede Treviso"));
    } else {
        // Cancelling is not an error and shows no message; every other refused file gets the same
        // text.
        QCOMPARE(status(), content.isEmpty() ? QString() : kImportFailure);
        QCOMPARE(find<QLineEdit>(QStringLiteral("server-url"))->text(), m_backend->url().toString());
        QCOMPARE(find<QLineEdit>(QStringLiteral("server-label"))->text(), QStringLiteral("Sede"));
    }
    // Even an accepted file only fills the fields; storing it takes a separate save.
    QVERIFY(m_preferences->writeLog().isEmpty());
}

void ServerConfigurationPageTest::importThenSaveChecksTheServerFirst()
{
    ScriptedHttpServer server;
    // Any request gets a 404, so the server can be reached but is not acceptable.
    server.answerAll({404, QByteArray()});
    ServerConfigurationPage *page = open(BackendConfigurationService::cloudConfiguration());
    find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
    const QString path = m_dir.filePath(QStringLiteral("lan.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(connectionFile(server.url().toString(), QStringLiteral("sb_publishable_x"), QStringLiteral("LAN")));
    file.close();
    m_files.openAnswers.append(QStringList{path});
    find<QPushButton>(QStringLiteral("server-import"))->click();
    QTRY_COMPARE(status(), kImported);
    // Importing alone does not contact the server named in the file.
    QVERIFY(server.received().isEmpty());

    find<QPushButton>(QStringLiteral("server-save"))->click();
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(status(), QStringLiteral("Connessione non riuscita: Exception: Il server ha risposto con HTTP 404."));
    // The one request is the check made by the save. Its failure ends the save before anything is
    // stored.
    QCOMPARE(server.received().size(), 1);
    QVERIFY(m_preferences->writeLog().isEmpty());
    QVERIFY(!page->isSaved());
}

void ServerConfigurationPageTest::pairingFillsTheServerAndSaves()
{
    // Only a label is passed, yet the key field is later expected to hold the backend's own key,
    // which therefore comes with the pairing answer.
    const PairingCode made = makePairingCode(*m_backend, QJsonObject{{QStringLiteral("label"), QStringLiteral("Sede Mestre")}});
    ServerConfigurationPage *page = open(BackendConfigurationService::cloudConfiguration());
    auto *code = find<QLineEdit>(QStringLiteral("server-code"));
    QTest::keyClicks(code, made.code.toLower());
    QCOMPARE(code->text(), made.code); // letters come out as capitals
    // Return in the code field starts the pairing just as the button does.
    QTest::keyClick(code, Qt::Key_Return);
    QTRY_VERIFY(!page->isBusy());

    // The tunnel address is https on the relay, which the local relay does not serve with TLS:
    // the save that follows the pairing checks it, fails and stores nothing.
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-url"))->text(),
             QStringLiteral("https://%1:%2/native-tunnel/v1/servers/%3")
                 .arg(m_backend->relayUrl().host())
                 .arg(m_backend->relayUrl().port())
                 .arg(made.serverId));
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-key"))->text(), m_backend->anonKey());
    QCOMPARE(find<QLineEdit>(QStringLiteral("server-label"))->text(), QStringLiteral("Sede Mestre"));
    QCOMPARE(status(), QStringLiteral("Connessione non riuscita: Impossibile raggiungere il server. Controlla la connessione."));
    QVERIFY(m_preferences->writeLog().isEmpty());

    // The code is spent.
    QTest::keyClick(code, Qt::Key_Return);
    QTRY_VERIFY(!page->isBusy());
    // This is the pairing message, not the connection message seen above: the relay refused the
    // code itself, so no server check followed.
    QCOMPARE(status(), kPairingFailure);
}

void ServerConfigurationPageTest::malformedCodeSendsNothing()
{
    ScriptedHttpServer relay;
    relay.answerAll({200, QByteArray()});
    qputenv("MORVANE_RELAY_URL", relay.url().toString().toUtf8());
    ServerConfigurationPage *page = open(BackendConfigurationService::cloudConfiguration());
    // One character short: 15 instead of the 16 in four groups of four.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("server-code")), QStringLiteral("0123-4567-89AB-CDE"));
    find<QPushButton>(QStringLiteral("server-pair"))->click();
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(status(), kPairingFailure);
    // Leaves a stray request time to arrive; checking straight away could miss one still on its
    // way.
    QTest::qWait(50);
    QVERIFY(relay.received().isEmpty());
}

void ServerConfigurationPageTest::busyPageIgnoresEverything()
{
    // Set before the page opens, so that its time limit is measured on the fake clock.
    Platform::setClock(&m_clock);
    ScriptedHttpServer quiet;
    // A server that never replies keeps the verification pending for as long as the test needs.
    quiet.answerAll(ScriptedHttpServer::Reply::silence());
    ServerConfigurationPage *page = open(BackendConfigurationService::cloudConfiguration());
    find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
    find<QLineEdit>(QStringLiteral("server-url"))->setText(quiet.url().toString());
    find<QLineEdit>(QStringLiteral("server-key"))->setText(QStringLiteral("sb_publishable_x"));
    find<QPushButton>(QStringLiteral("server-verify"))->click();
    // Once the request has arrived the page is certainly waiting for an answer, so the checks
    // below do not race with the click.
    QTRY_COMPARE(quiet.received().size(), 1);

    QVERIFY(page->isBusy());
    QCOMPARE(status(), QStringLiteral("Verifica connessione..."));
    QVERIFY(shown(QStringLiteral("server-status-spinner")));
    // The mode buttons are not in this list; they are tested by effect below, where a click must
    // leave the mode as it was.
    for (const char *name : {"server-code", "server-pair", "server-advanced-toggle", "server-import", "server-label",
                             "server-url", "server-key", "server-verify", "server-save"})
        QVERIFY2(!find(QString::fromLatin1(name))->isEnabled(), name);
    find<QPushButton>(QStringLiteral("server-mode-cloud"))->click();
    QCOMPARE(page->mode(), BackendMode::onPremise);
    QVERIFY(find<QPushButton>(QStringLiteral("server-mode-on-premise"))->isChecked());
    // Calls made past the disabled buttons are ignored too.
    page->saveAndConnect();
    page->connectByCode();
    QCOMPARE(status(), QStringLiteral("Verifica connessione..."));
    // Still the one verification request: neither call started another.
    QCOMPARE(quiet.received().size(), 1);

    // Moves past the page's time limit without really waiting 25 seconds.
    m_clock.advance(25s);
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(status(), QStringLiteral("Verifica non riuscita: Il server non ha risposto in tempo. Riprova."));
    // The timeout has to release the page again, not just change its message.
    QVERIFY(find(QStringLiteral("server-save"))->isEnabled());
    QVERIFY(!shown(QStringLiteral("server-status-spinner")));
    QVERIFY(m_preferences->writeLog().isEmpty());
}

// Saves pictures of the page's main states, each taken after checking that the state was really
// reached.
void ServerConfigurationPageTest::screenshots()
{
    const struct
    {
        QSize size;
        const char *file;
    } shots[] = {{QSize(1100, 900), "morvane_server_configuration"},
                 {QSize(520, 900), "morvane_server_configuration_narrow"}};
    for (const auto &shot : shots) {
        // Every call destroys the previous window and page, so the code below goes through m_page,
        // which open() has just renewed.
        open(backendInUse(QStringLiteral("Sede Treviso")), shot.size);
        find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
        find<QPushButton>(QStringLiteral("server-verify"))->click();
        // The picture must show the final result, not the spinner.
        QTRY_VERIFY(!m_page->isBusy());
        QVERIFY2(status().startsWith(QStringLiteral("Server raggiungibile.")), qPrintable(status()));
        QVERIFY(saveScreenshot(m_window.get(), QString::fromLatin1(shot.file)));
    }
    open(BackendConfigurationService::cloudConfiguration());
    // With the advanced options left folded, this is the view that asks for a pairing code.
    QVERIFY(shown(QStringLiteral("server-code")) && shown(QStringLiteral("server-pair")));
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("morvane_server_configuration_pairing")));
    open(BackendConfigurationService::cloudConfiguration());
    find<QPushButton>(QStringLiteral("server-advanced-toggle"))->click();
    find<QLineEdit>(QStringLiteral("server-url"))->setText(m_backend->url().toString());
    find<QLineEdit>(QStringLiteral("server-key"))->setText(m_backend->anonKey());
    find<QPushButton>(QStringLiteral("server-save"))->click();
    // A real save against the local backend, needed because the restart notice appears only after
    // one that changes the configuration.
    QTRY_VERIFY(m_page->isSaved());
    QVERIFY(shown(QStringLiteral("server-restart")));
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("morvane_server_configuration_restart")));
}

// The class is defined in a .cpp file, so its moc output has to be included here for the signals
// and slots to link.
MORVANE_TEST_MAIN(ServerConfigurationPageTest)
#include "server_configuration_page_test.moc"
