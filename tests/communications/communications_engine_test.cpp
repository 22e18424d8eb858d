/*
 * Drives the chat frame in the real web engine against a test backend and its relay, from the
 * grant to the messages on the page. The first test commands the page through a ChatBridge, the
 * second lets three CompanyMessenger widgets talk to each other, and the third follows the unread
 * count of a ticket thread while a technician posts to the relay over plain HTTP.
 * RecordingProvider wraps the real plugin so that a test can reach the view behind a frame. The
 * provider and the preferences are locals registered with Platform, so the frames go first, then
 * the pointers are cleared. main sets the engine's environment before the application exists.
 */
#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "services/communications/chat_bridge.h"
#include "services/communications/communications_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "web_view_plugin.h"
#include "pages/communications/communications_frame_native.h"
#include "pages/communications/company_messenger.h"
#include "screen/message_host.h"
#include "services/communications/local_chat_file_stream.h"
#include "services/tickets/self_ticketing_service.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <utility>

#include <unistd.h>

namespace {

// The engine's own provider, remembering the view it made so the test can act as the page.
class RecordingProvider final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    // The real plugin makes the views, so the pages run in the engine and nothing about them is
    // simulated.
    morvane::plugins::WebViewPlugin engine;
    // Not owned: the pointer refers to the view made most recently and dangles once the owner of
    // that view destroys it. Use it while the frame is alive.
    WebView *last = nullptr;

    bool isAvailable() const override { return engine.isAvailable(); }
    std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) override
    {
        // The raw pointer is taken before ownership passes to the caller, because the unique_ptr
        // is given away by the return.
        auto view = engine.createWebView(profile);
        last = view.get();
        return view;
    }
};

// Sorts the ids so that a comparison does not depend on the order in which the snapshot lists its
// members. The expected list has to be sorted the same way.
QStringList memberIds(const ChatSnapshot &snapshot)
{
    QStringList ids;
    for (const ChatMember &member : snapshot.members)
        ids << member.id;
    ids.sort();
    return ids;
}

// A request to the relay's chat server as another client would send it; the answer's status and body.
std::pair<int, QJsonObject> engineRelayPost(const QUrl &relay, const QString &path, const QString &token,
                                            const QJsonObject &body)
{
    QNetworkAccessManager network;
    QUrl url = relay;
    // setPath replaces the whole path of the relay's address and does not append to it, so the
    // path given must be complete.
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Logging in happens before there is an access token; an empty one leaves the header out.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    // Connected before the loop starts, so the end of the request cannot be missed. The nested
    // loop makes the call synchronous for the test while Qt goes on handling events, those of open
    // frames included.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is invalid and toInt gives 0, so a failed connection
    // shows up as a status other than 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object gives an empty object, and reading a field from it gives an
    // empty value instead of an error.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return {status, answer};
}

} // namespace

// The chat page of the local relay in the real web engine, offscreen: it loads, gets its grant,
// publishes its first snapshot, answers commands, and cannot leave its page.
class CommunicationsEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // Follows one frame from sign-in to sign-out. The order matters: the process-wide client is
    // initialised and signed in before the service and the frame are made, and the profile folder
    // is checked while the user is still signed in.
    void chatInTheEngine()
    {
        // Sends QStandardPaths to its test locations before a profile folder is worked out, which
        // keeps paths taken from it out of the user's own data.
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
        // Counts how often the page asks for a grant. The counter, the service and the bridge are
        // declared before the frame that uses them, so they are still there when it is destroyed,
        // even if a failed check returns early.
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

        // Stops at a snapshot or an error, whichever comes first, so a failed start is reported at
        // once with the frame's own text instead of after the full minute.
        QTRY_VERIFY_WITH_TIMEOUT(bridge.snapshot().has_value() || bridge.error().has_value(), 60000);
        QVERIFY2(!bridge.error(), qPrintable(frame->failureText().value_or(QString())));
        QCOMPARE(grants, 1);
        QVERIFY(QDir(profile).exists());
        // The signed-in owner is not among the members: with three people in the company, the
        // expected list holds the other two.
        QStringList colleagues{company.admin.user.id, company.technician.user.id};
        colleagues.sort();
        QCOMPARE(memberIds(*bridge.snapshot()), colleagues);

        QCOMPARE(bridge.snapshot()->rooms.size(), 0);
        QVERIFY(!bridge.snapshot()->manualKeys);
        // Opening a conversation with one colleague creates the room and selects it. The snapshot
        // is read right after the answer, without polling, so it must already hold the new room by
        // then.
        const QJsonObject opened = awaitTask(
            bridge.command(QStringLiteral("open"), {{QStringLiteral("members"), QJsonArray{company.admin.user.id}}}));
        QCOMPARE(opened, QJsonObject());
        const QString room = bridge.snapshot()->selected;
        QVERIFY(!room.isEmpty());
        QCOMPARE(bridge.snapshot()->rooms.size(), 1);
        // Quotes and a closing script tag would break the script that carries the command if the
        // text were pasted in unescaped. The message has to come back character for character.
        awaitTask(bridge.command(QStringLiteral("send"), {{QStringLiteral("text"), QStringLiteral("Ciao \"a tutti\" </script>")},
                                                          {QStringLiteral("transaction"), QStringLiteral("t1")}}));
        const QList<ChatMessage> messages = bridge.snapshot()->messages;
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).text, QStringLiteral("Ciao \"a tutti\" </script>"));
        QVERIFY(messages.at(0).mine);
        // This chat keeps no device keys: those commands do not exist.
        try {
            // If the command is accepted, QFAIL ends the test. The expected path is the
            // StateException, whose message is the one a user would read.
            awaitTask(bridge.command(QStringLiteral("link"), {}));
            QFAIL("a device link was offered");
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Comando non disponibile."));
        }
        try {
            // An unknown room is refused with its own message, different from that of an unknown
            // command.
            awaitTask(bridge.command(QStringLiteral("select"), {{QStringLiteral("roomId"), QStringLiteral("dm_x_y")}}));
            QFAIL("an unknown conversation was selected");
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Conversazione non trovata."));
        }

        // The page cannot go elsewhere: the navigation is cancelled and the chat goes on.
        const QUrl page = provider.last->url();
        // The change of address starts inside the page, so it goes through the engine's own
        // navigation handling and not through a call on the frame.
        provider.last->runJavaScript(QStringLiteral("window.location.href = 'http://127.0.0.1:9/';"), {});
        // A cancelled navigation leaves nothing to wait for, so the test gives the engine a fixed
        // time in which it could have moved, then compares the address.
        QTest::qWait(1500);
        QCOMPARE(provider.last->url(), page);
        QVERIFY(!frame->isClosed());
        // An empty room id is accepted where an unknown one was refused. The answer also shows
        // that the page still runs its commands after the cancelled navigation.
        const QJsonObject again = awaitTask(bridge.command(QStringLiteral("select"), {{QStringLiteral("roomId"), QString()}}));
        QCOMPARE(again, QJsonObject());

        // The signed-in user's profile outlives the frame; signing out removes it.
        frame.reset();
        // Time for a removal that must not happen; checking at once could pass merely because the
        // removal had not started.
        QTest::qWait(200);
        QVERIFY(QDir(profile).exists());
        awaitTask(BackendClient::instance().signOut());
        // The folder may go some time after signOut has finished, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(profile).exists(), 10000);
        // Both objects are locals of this test, so Platform must let go of them before they are
        // destroyed.
        Platform::setWebView(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Two members' messengers, each with its own frame on the local relay: a message and an
    // attachment go from one to the other; a notice without the publishing right is refused.
    void messengersTalkThroughTheRelay()
    {
        // Here the relay is handed to the services and the frames explicitly, and each messenger
        // works with its member's own client, so three users are signed in side by side in one
        // process.
        QStandardPaths::setTestModeEnabled(true);
        TestBackend backend;
        TestCompany company = backend.createCompany();
        RecordingProvider provider;
        Platform::setWebView(&provider);
        FakePreferences preferences;
        Platform::setPreferences(&preferences);
        const QUrl relay = backend.relayUrl();
        const QString serverName = relay.host();

        // One messenger per member, each on that member's own client and browser profile.
        const auto messengerOf = [&](const TestMember &member, QWidget *window) {
            // Shared because the authorize callback below captures it by value: the service lives
            // as long as a copy of that callback does, well after this lambda has returned.
            auto service = std::make_shared<CommunicationsService>(*member.client, relay, serverName);
            const QString companyId = company.id;
            CompanyMessenger::Options options;
            const QString profile = CommunicationsFrame::profileFolder(backend.url(), member.user.id);
            // The factory captures the relay and the profile by value, as it is called later. The
            // frame it returns belongs to the parent it is given.
            options.frameFactory = [relay, profile](const CompanyMessenger::Authorize &authorize, ChatBridge *bridge,
                                                    QWidget *parent) -> QWidget * {
                return new CommunicationsFrame(authorize, bridge, relay, profile, parent);
            };
            // The window becomes the parent and would delete the messenger. The test deletes it
            // earlier, which also takes it off the window's list of children, so it is not deleted
            // twice.
            auto *messenger = new CompanyMessenger(
                [service, companyId](QStringList participants) { return service->bootstrap(companyId, participants); },
                options, window);
            messenger->resize(1000, 700);
            return messenger;
        };
        QWidget ownerWindow;
        ownerWindow.resize(1000, 700);
        MessageHost ownerHost(&ownerWindow);
        QWidget adminWindow;
        adminWindow.resize(1000, 700);
        QWidget technicianWindow;
        technicianWindow.resize(1000, 700);
        // Collects the messages shown over the technician's window; the refusal of the notice is
        // read from here.
        MessageHost technicianHost(&technicianWindow);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("verbale.txt"));
        {
            // The inner scope closes the file, so all of its bytes are written before the
            // attachment is streamed from it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // 150 * 1024 gives 153600 bytes. The receiving side is checked for the name and the
            // index of the file, not for its contents.
            out.write(QByteArray(150 * 1024, 'v'));
        }
        CompanyMessenger *owner = messengerOf(company.owner, &ownerWindow);
        CompanyMessenger *admin = messengerOf(company.admin, &adminWindow);
        CompanyMessenger *technician = messengerOf(company.technician, &technicianWindow);
        ownerWindow.show();
        adminWindow.show();
        technicianWindow.show();
        // All three pages load at the same time, but they are awaited one after the other, with up
        // to a minute for each. An error ends the wait as well and is caught by the check that
        // follows.
        for (CompanyMessenger *messenger : {owner, admin, technician})
            QTRY_VERIFY_WITH_TIMEOUT(messenger->bridge()->snapshot().has_value() || messenger->bridge()->error(), 60000);
        QVERIFY(!owner->bridge()->error() && !admin->bridge()->error() && !technician->bridge()->error());

        // perform reports success as a bool, where the bridge's command in the first test throws.
        QVERIFY(awaitTask(owner->perform(QStringLiteral("open"),
                                         {{QStringLiteral("members"), QJsonArray{company.admin.user.id}}})));
        const QString room = owner->selected();
        QVERIFY(!room.isEmpty());
        owner->composer()->setPlainText(QStringLiteral("Il cancello è riparato"));
        // send takes the text from the composer and empties it once the message has gone.
        awaitTask(owner->send());
        QCOMPARE(owner->composer()->toPlainText(), QString());

        // An attachment through the attach commands, streamed from the file.
        awaitTask(owner->attachFile(std::make_unique<LocalChatFileStream>(file)));
        // The file has to be listed in the snapshot before the next send, since that message is
        // the one expected to carry it.
        QTRY_COMPARE_WITH_TIMEOUT(owner->snapshot().files.size(), 1, 10000);
        owner->composer()->setPlainText(QStringLiteral("Verbale allegato"));
        awaitTask(owner->send());

        // The admin has done nothing so far: the room must appear through the relay alone. It is
        // then selected by the id that the owner's side reported.
        QTRY_VERIFY_WITH_TIMEOUT(!admin->snapshot().rooms.isEmpty(), 20000);
        QVERIFY(awaitTask(admin->perform(QStringLiteral("select"), {{QStringLiteral("roomId"), room}})));
        // Two messages, in the order they were sent: the plain one at 0 and the one with the
        // attachment at 1.
        QTRY_COMPARE_WITH_TIMEOUT(admin->snapshot().messages.size(), 2, 20000);
        const QList<ChatMessage> received = admin->snapshot().messages;
        QCOMPARE(received.at(0).text, QStringLiteral("Il cancello è riparato"));
        // The same message that the owner wrote is not the admin's own, and it comes with the name
        // of its sender.
        QVERIFY(!received.at(0).mine);
        QVERIFY(!received.at(0).sender.isEmpty());
        const QList<ChatFile> files = received.at(1).files;
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().name, QStringLiteral("verbale.txt"));
        QCOMPARE(files.first().index, 0);

        // The technician has no publishing right: the relay refuses the notice the page asks for.
        QVERIFY(!technician->can(QStringLiteral("board.publish")));
        // A refusal comes back as false and as one text in the window. Clearing the board below is
        // refused in the same way.
        QVERIFY(!awaitTask(technician->perform(QStringLiteral("publish"),
                                               {{QStringLiteral("text"), QStringLiteral("Avviso")},
                                                {QStringLiteral("transaction"), QStringLiteral("p1")}})));
        QCOMPARE(technicianHost.visibleTexts(), QStringList{QStringLiteral("Operazione non consentita.")});
        QVERIFY(!awaitTask(technician->perform(QStringLiteral("clearBoard"))));

        // Messengers go before their windows, and before the provider that made their views is
        // unregistered.
        delete owner;
        delete admin;
        delete technician;
        Platform::setWebView(nullptr);
        Platform::setPreferences(nullptr);
    }

    // A customer's contact in a ticket's thread, in the real page: the thread shows its messages
    // and names the staff who wrote, lists nobody to write to, and its unread count follows what
    // the contact has on screen: at once, while the thread is open, after sending, and after
    // opening it again.
    void aTicketThreadIsReadAsItShows()
    {
        // The ticket is prepared first: a customer, a contact tied to it, a ticket opened by the
        // contact and accepted by the owner. Then the technician writes, and the contact opens the
        // thread with a message already waiting.
        QStandardPaths::setTestModeEnabled(true);
        TestBackend backend;
        TestCompany company = backend.createCompany();
        RecordingProvider provider;
        Platform::setWebView(&provider);
        FakePreferences preferences;
        Platform::setPreferences(&preferences);
        const QUrl relay = backend.relayUrl();
        // The row is inserted directly and its id comes back as text, ready to be passed as a
        // parameter to the next statement and to the ticket calls.
        const QString customer =
            backend
                .sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                                    " has_assistance_contract) values ($1::uuid, 'company', 'Cliente', true)"
                                    " returning id::text as id"),
                     {company.id})
                .value(0)
                .value(QStringLiteral("id"))
                .toString();
        const TestUser contactUser = backend.createUser();
        // Ties the new user to the customer as an active account. The address is stored in lower
        // case, whatever the case in which the test user was created.
        backend.sql(QStringLiteral("insert into public.self_ticketing_accounts (company_id, customer_id, email,"
                                   " status, user_id) values ($1::uuid, $2::uuid, lower($3), 'active', $4::uuid)"),
                    {company.id, customer, contactUser.email, contactUser.id});
        const std::unique_ptr<BackendClient> contact = backend.newClient();
        backend.signIn(*contact, contactUser.email, contactUser.password, TestDevice::None);
        // The temporary service lives until the end of the whole expression, thus until awaitTask
        // has finished with the task that it started.
        const QString ticket = awaitTask(SelfTicketingService(*contact).call(
                                             QStringLiteral("create"),
                                             {{QStringLiteral("companyId"), company.id},
                                              {QStringLiteral("customerId"), customer},
                                              {QStringLiteral("systemId"), QJsonValue(QJsonValue::Null)},
                                              {QStringLiteral("subject"), QStringLiteral("Sirena")},
                                              {QStringLiteral("description"), QStringLiteral("Suona")}}))
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString();
        // The owner assigns the ticket to the technician before the technician asks for a grant to
        // its thread.
        awaitTask(SelfTicketingService(*company.owner.client)
                      .call(QStringLiteral("update"), {{QStringLiteral("companyId"), company.id},
                                                       {QStringLiteral("customerId"), QJsonValue(QJsonValue::Null)},
                                                       {QStringLiteral("ticketId"), ticket},
                                                       {QStringLiteral("status"), QStringLiteral("accepted")},
                                                       {QStringLiteral("assignedTo"), company.technician.user.id}}));

        // The technician writes in the thread through a session of his own.
        CommunicationsService staffService(*company.technician.client, relay, relay.host());
        // A grant for a ticket names the ticket's room besides the login type and token.
        const QJsonObject staffGrant = awaitTask(staffService.bootstrap(company.id, {}, ticket), 40000);
        // Trades the grant's login token for an access token, with no page involved. If the login
        // fails, the missing field becomes an empty string and the check below stops the test.
        const QString staff = engineRelayPost(relay, QStringLiteral("/chat/v1/login"), QString(),
                                              {{QStringLiteral("type"), staffGrant.value(QStringLiteral("loginType"))},
                                               {QStringLiteral("token"), staffGrant.value(QStringLiteral("loginToken"))}})
                                  .second.value(QStringLiteral("access_token"))
                                  .toString();
        QVERIFY(!staff.isEmpty());
        const QString room = staffGrant.value(QStringLiteral("ticketRoomId")).toString();
        // Returns the HTTP status. Each call takes a new transaction name, so two messages are
        // never sent under the same one.
        const auto staffSays = [&](const QString &text) {
            return engineRelayPost(relay, QStringLiteral("/chat/v1/send"), staff,
                                   {{QStringLiteral("roomId"), room},
                                    {QStringLiteral("text"), text},
                                    {QStringLiteral("transaction"), TestBackend::uniqueName(QStringLiteral("t"))}})
                .first;
        };
        // Sent before the contact's frame exists: the count of 0 checked after opening therefore
        // means that this message was read, not that there was none.
        QCOMPARE(staffSays(QStringLiteral("Passo domani")), 200);

        // The contact's thread, as the ticket page opens it.
        CommunicationsService contactService(*contact, relay, relay.host());
        const QString profile = CommunicationsFrame::profileFolder(backend.url(), contactUser.id);
        // The frame keeps a plain pointer to the bridge, so the bridge must outlive it. Both
        // openings use the same profile folder, one after the other.
        const auto openThread = [&](ChatBridge &bridge) {
            auto frame = std::make_unique<CommunicationsFrame>(
                [&contactService, &company, ticket](QStringList participants) {
                    return contactService.bootstrap(company.id, participants, ticket);
                },
                &bridge, relay, profile, nullptr);
            frame->resize(400, 300);
            frame->show();
            return frame;
        };
        // -1 stands for no snapshot or a number of rooms other than one, so a thread that is not
        // there cannot pass for one with nothing unread.
        const auto unread = [](const ChatBridge &bridge) {
            return bridge.snapshot() && bridge.snapshot()->rooms.size() == 1 ? bridge.snapshot()->rooms.first().unread
                                                                             : -1;
        };
        const auto texts = [](const ChatBridge &bridge) {
            QStringList list;
            if (bridge.snapshot()) {
                for (const ChatMessage &message : bridge.snapshot()->messages)
                    list << message.text;
            }
            return list;
        };
        ChatBridge bridge;
        auto frame = openThread(bridge);
        QTRY_VERIFY_WITH_TIMEOUT(bridge.snapshot().has_value() || bridge.error().has_value(), 60000);
        QVERIFY2(!bridge.error(), qPrintable(frame->failureText().value_or(QString())));
        // The thread is selected from the start: the test sends no command to open or select it.
        QVERIFY(bridge.snapshot()->ticket);
        QCOMPARE(bridge.snapshot()->selected, room);
        QCOMPARE(texts(bridge), QStringList{QStringLiteral("Passo domani")});
        QVERIFY(!bridge.snapshot()->messages.first().sender.isEmpty());
        QCOMPARE(bridge.snapshot()->members.size(), 0);
        QCOMPARE(unread(bridge), 0);

        // A message arriving while the thread is open is read as it shows.
        QCOMPARE(staffSays(QStringLiteral("Porto la sirena nuova")), 200);
        // Once the second text is there, no events run before the next check, so the count must be
        // 0 in the same snapshot that brings the message.
        QTRY_COMPARE_WITH_TIMEOUT(texts(bridge).size(), 2, 20000);
        QCOMPARE(unread(bridge), 0);

        awaitTask(bridge.command(QStringLiteral("send"), {{QStringLiteral("text"), QStringLiteral("Grazie")},
                                                          {QStringLiteral("transaction"), QStringLiteral("c1")}}));
        QCOMPARE(texts(bridge).size(), 3);
        QCOMPARE(unread(bridge), 0);

        // Opened again (as after signing in again): nothing is counted that was read.
        frame.reset();
        // A new bridge starts without a snapshot, so what is checked below comes from the second
        // frame and not from the first.
        ChatBridge again;
        frame = openThread(again);
        QTRY_VERIFY_WITH_TIMEOUT(again.snapshot().has_value() || again.error().has_value(), 60000);
        QVERIFY(!again.error());
        QCOMPARE(texts(again).size(), 3);
        QCOMPARE(unread(again), 0);
        // What the staff read is theirs: the contact's reading leaves the technician's count alone.
        const auto staffState = [&] {
            // A GET with the technician's token, run to its end in a nested loop as in
            // engineRelayPost; it returns the state as the relay sees it for him.
            QNetworkAccessManager network;
            QUrl url = relay;
            url.setPath(QStringLiteral("/chat/v1/state"));
            QNetworkRequest request(url);
            request.setRawHeader("Authorization", "Bearer " + staff.toUtf8());
            QNetworkReply *reply = network.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            delete reply;
            return answer;
        };
        // The thread holds three messages, two of them his own. The one left is the contact's
        // reply, which he has not read.
        QCOMPARE(staffState().value(QStringLiteral("rooms")).toArray().first().toObject().value(QStringLiteral("unread")).toInt(),
                 1);

        frame.reset();
        Platform::setWebView(nullptr);
        Platform::setPreferences(nullptr);
    }
};

// Written out by hand because the environment and the attribute below have to be set before the
// application object is constructed.
int main(int argc, char *argv[])
{
    // The engine's sandbox cannot start as root, and the offscreen platform has no GPU.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-software-rasterizer");
    // Qt WebEngine needs shared OpenGL contexts, and Qt takes this attribute into account only if
    // it is set before the application is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    CommunicationsEngineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "communications_engine_test.moc"
