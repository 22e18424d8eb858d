#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "services/chat_bridge.h"
#include "services/communications_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "web_view_plugin.h"
#include "pages/communications/communications_frame_native.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// The engine's own provider, remembering the view it made so the test can act as the page.
class RecordingProvider final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    morvane::plugins::WebViewPlugin engine;
    WebView *last = nullptr;

    bool isAvailable() const override { return engine.isAvailable(); }
    std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) override
    {
        auto view = engine.createWebView(profile);
        last = view.get();
        return view;
    }
};

QStringList memberIds(const QJsonObject &snapshot)
{
    QStringList ids;
    for (const QJsonValue &member : snapshot.value(QStringLiteral("members")).toArray())
        ids << member.toObject().value(QStringLiteral("id")).toString();
    ids.sort();
    return ids;
}

} // namespace

// The chat page of the local relay in the real web engine, offscreen: it loads, gets its grant,
// publishes its first snapshot, answers commands, and cannot leave its page.
class CommunicationsEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void chatInTheEngine()
    {
        QStandardPaths::setTestModeEnabled(true);
        TestBackend backend;
        TestCompany company = backend.createCompany();
        RecordingProvider provider;
        Platform::setWebView(&provider);
        FakePreferences preferences;
        Platform::setPreferences(&preferences);
        // The application's own set-up: the configured relay, the process-wide client signed in.
        qputenv("MORVANE_RELAY_URL", backend.relayUrl().toString().toUtf8());
        awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
        backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

        CommunicationsService service;
        int grants = 0;
        ChatBridge bridge;
        const QString profile = CommunicationsFrame::profileFolder(backend.url(), company.owner.user.id);
        auto frame = std::make_unique<CommunicationsFrame>(
            [&service, &company, &grants](QStringList participants) {
                ++grants;
                return service.bootstrap(company.id, participants);
            },
            &bridge);
        frame->resize(400, 300);
        frame->show();

        QTRY_VERIFY_WITH_TIMEOUT(bridge.snapshot().has_value() || bridge.error().has_value(), 60000);
        QVERIFY2(!bridge.error(), qPrintable(frame->failureText().value_or(QString())));
        QCOMPARE(grants, 1);
        QVERIFY(QDir(profile).exists());
        QStringList colleagues{company.admin.user.id, company.technician.user.id};
        colleagues.sort();
        QCOMPARE(memberIds(*bridge.snapshot()), colleagues);

        const QJsonArray rooms = bridge.snapshot()->value(QStringLiteral("rooms")).toArray();
        QCOMPARE(rooms.size(), 2);
        const QString room = rooms.at(0).toObject().value(QStringLiteral("id")).toString();
        const QJsonObject selected = awaitTask(bridge.command(QStringLiteral("select"), {{QStringLiteral("roomId"), room}}));
        QCOMPARE(selected, QJsonObject());
        QCOMPARE(bridge.snapshot()->value(QStringLiteral("selected")).toString(), room);
        awaitTask(bridge.command(QStringLiteral("send"), {{QStringLiteral("text"), QStringLiteral("Ciao \"a tutti\" </script>")},
                                                          {QStringLiteral("transaction"), QStringLiteral("t1")}}));
        const QJsonArray messages = bridge.snapshot()->value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Ciao \"a tutti\" </script>"));
        QVERIFY(messages.at(0).toObject().value(QStringLiteral("mine")).toBool());
        try {
            awaitTask(bridge.command(QStringLiteral("select"), {{QStringLiteral("roomId"), QStringLiteral("dm_x_y")}}));
            QFAIL("an unknown conversation was selected");
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Conversazione non trovata."));
        }

        // The page cannot go elsewhere: the navigation is cancelled and the chat goes on.
        const QUrl page = provider.last->url();
        provider.last->runJavaScript(QStringLiteral("window.location.href = 'http://127.0.0.1:9/';"), {});
        QTest::qWait(1500);
        QCOMPARE(provider.last->url(), page);
        QVERIFY(!frame->isClosed());
        const QJsonObject again = awaitTask(bridge.command(QStringLiteral("select"), {{QStringLiteral("roomId"), QString()}}));
        QCOMPARE(again, QJsonObject());

        // The signed-in user's profile outlives the frame; signing out removes it.
        frame.reset();
        QTest::qWait(200);
        QVERIFY(QDir(profile).exists());
        awaitTask(BackendClient::instance().signOut());
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(profile).exists(), 10000);
        Platform::setWebView(nullptr);
        Platform::setPreferences(nullptr);
    }
};

int main(int argc, char *argv[])
{
    // The engine's sandbox cannot start as root, and the offscreen platform has no GPU.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-software-rasterizer");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    CommunicationsEngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "communications_engine_test.moc"
