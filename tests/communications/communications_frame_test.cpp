/*
 * Tests the communications frame without a web engine: FakeWebViewProvider hands it a view whose
 * callbacks and handlers the tests call as the page would. init builds a new clock, data folder,
 * bridge and grant script for each test, openFrame puts a frame on them, and cleanup takes the
 * frame down before the things it points to. Requests go through pageCall and callHandler, which
 * record whether and what the frame answered. Time passes when a test advances the FakeClock, so
 * limits of a minute or more are checked at once. A failure is expected to close the frame, set
 * its text and leave an error on the bridge.
 */
#include "fake_web_view.h"
#include "outcome.h"

#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/communications/chat_bridge.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/relay_url.h"
#include "pages/communications/communications_frame_native.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <coroutine>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The frame's text for failed loads, refused or late grants and a missing web engine alike; a
// missing profile folder has a text of its own.
const QString kDefaultText = QStringLiteral("Accesso alla chat non disponibile. Chiudi e riapri la sezione.");

// What a handler answered the page: nothing yet, nothing at all, or a map.
struct Reply
{
    // Kept apart from the value, because an answer with nothing in it is a refusal, while no
    // answer at all means that the request is still open.
    bool answered = false;
    std::optional<QJsonObject> value;
};

// The grant the page holding the messenger would hand out; the test decides when.
struct Grants
{
    // The participants of each request that got as far as the grant function, in order. An empty
    // list proves that the frame refused before asking.
    QList<QStringList> asked;
    bool hold = false;
    // Set while a grant is suspended, and to be resumed once. There is room for one handle: a
    // second held grant would overwrite the first.
    std::coroutine_handle<> release;
    // Read after the hold ends, so it also applies to a grant that was already waiting when it was
    // set.
    bool refuse = false;
};

// The point where grantFrom stops if the test wants it to. With hold false it is ready at once and
// the coroutine runs through without suspending.
struct GrantHold
{
    Grants *grants;
    bool await_ready() const noexcept { return !grants->hold; }
    // Hands the suspended coroutine to the test, which decides when it goes on. Clearing hold does
    // not wake it; resume does.
    void await_suspend(std::coroutine_handle<> waiter) { grants->release = waiter; }
    void await_resume() const noexcept {}
};

// The participants are taken by value because the coroutine may outlive the call that started it.
// They are recorded before the hold, so a test can see the request while the grant is still
// pending.
QCoro::Task<QJsonObject> grantFrom(Grants *grants, QStringList participants)
{
    grants->asked << participants;
    GrantHold hold{grants};
    co_await hold;
    // The exception leaves through the task, as a failed request for a grant would, and the frame
    // has to turn it into an answer to the page.
    if (grants->refuse)
        throw StateException(QStringLiteral("Accesso alle comunicazioni non disponibile."));
    co_return QJsonObject{{QStringLiteral("loginToken"), QStringLiteral("token")}};
}

// An empty grant for frames that are made for other checks and whose page never asks for one.
QCoro::Task<QJsonObject> noGrant()
{
    co_return QJsonObject();
}

} // namespace

// The frame over a web view the test plays: what it loads, whom it answers, and how it fails closed.
class CommunicationsFrameTest : public QObject
{
    Q_OBJECT

private:
    // QtTest runs all the tests on one object, so what a test leaves in these members would reach
    // the next one; init replaces or resets what matters.
    std::unique_ptr<FakeClock> m_clock;
    FakeWebViewProvider m_provider;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<ChatBridge> m_bridge;
    Grants m_grants;
    std::unique_ptr<CommunicationsFrame> m_frame;

    // Valid once a frame has made its view. Where no view was created the pointer is null and this
    // must not be called.
    FakeWebView &view() { return *m_provider.last; }

    // An empty profile is passed on as an empty path, not as the data folder itself, so that the
    // frame sees that it has no folder.
    void openFrame(const QString &profile = QStringLiteral("profile"))
    {
        m_frame = std::make_unique<CommunicationsFrame>(
            [this](QStringList participants) { return grantFrom(&m_grants, std::move(participants)); }, m_bridge.get(),
            kRelayUrl, profile.isEmpty() ? QString() : m_data->filePath(profile), nullptr);
        m_frame->resize(1, 1);
        m_frame->show();
    }

    // Builds a call that the frame accepts: one argument, main frame, the relay's origin, and the
    // page's address without the channel in the fragment. Tests for refusals change one thing in
    // it.
    WebViewCall pageCall(const QJsonValue &argument)
    {
        WebViewCall call;
        call.arguments = QJsonArray{argument};
        call.mainFrame = true;
        call.origin = kRelayUrl;
        call.documentUrl = m_frame->pageUrl();
        call.documentUrl.setFragment(QString());
        return call;
    }

    // The reply is shared with the answer callback, since an answer may come long after this
    // function has returned, as with a grant on hold.
    std::shared_ptr<Reply> callHandler(const QString &name, const WebViewCall &call)
    {
        auto reply = std::make_shared<Reply>();
        view().handlers.at(name)(call, [reply](std::optional<QJsonObject> value) {
            reply->answered = true;
            reply->value = std::move(value);
        });
        return reply;
    }

    // Repeats the same name as often as asked; the number of participants is what the tests vary.
    QJsonObject authorizeRequest(int participants = 1)
    {
        QJsonArray list;
        for (int i = 0; i < participants; ++i)
            list.append(QStringLiteral("p"));
        return {{QStringLiteral("type"), QStringLiteral("morvane.authorize")},
                {QStringLiteral("channel"), m_frame->channel()},
                {QStringLiteral("participants"), list}};
    }

    QJsonObject snapshotMessage()
    {
        return {{QStringLiteral("type"), QStringLiteral("morvane.snapshot")},
                {QStringLiteral("channel"), m_frame->channel()},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("selected"), QStringLiteral("r")}}}};
    }

    // The bridge's text is the same for every failure, while the frame's text depends on the
    // cause. A failed check here returns from this helper but not from the test that called it.
    void expectFailed(const QString &text)
    {
        QVERIFY(m_frame->isClosed());
        QCOMPARE(m_frame->failureText(), std::optional<QString>(text));
        QCOMPARE(m_bridge->error(), std::optional<QString>(QStringLiteral("Collegamento interrotto. Premi Riprova.")));
    }

private slots:
    void init()
    {
        // The clock is installed before the bridge and the frame are made, since their time-outs
        // are driven by it.
        m_clock = std::make_unique<FakeClock>();
        Platform::setClock(m_clock.get());
        Platform::setWebView(&m_provider);
        // The provider is one object for the whole run and is not rebuilt, so its state is reset
        // by hand.
        m_provider.available = true;
        m_provider.profiles.clear();
        m_provider.last = nullptr;
        m_data = std::make_unique<QTemporaryDir>();
        m_bridge = std::make_unique<ChatBridge>();
        m_grants = Grants();
    }
    void cleanup()
    {
        // The frame goes first because it holds a plain pointer to the bridge, and the clock goes
        // last, after Platform has let go of it.
        m_frame.reset();
        m_bridge.reset();
        Platform::setWebView(nullptr);
        Platform::setClock(nullptr);
        m_clock.reset();
    }

    // Opening loads the one page with a fresh channel, in the frame's own profile; the finished
    // load tells the page that the application is ready.
    void opensThePage()
    {
        // The channel is new for each frame and travels in the fragment of the address, a part
        // that browsers do not send to the server.
        openFrame();
        QCOMPARE(m_frame->channel().size(), 32);
        QCOMPARE(m_provider.profiles.size(), 1);
        QCOMPARE(m_provider.profiles.first().storagePath, m_data->filePath(QStringLiteral("profile")));
        QVERIFY(QDir(m_data->filePath(QStringLiteral("profile"))).exists());
        // One load, of exactly the frame's own address.
        QCOMPARE(view().loads, QList<QUrl>{m_frame->pageUrl()});
        QCOMPARE(m_frame->pageUrl().toString(),
                 "https://relay.example/app/index.html?host=native&theme=dark&ui=messenger#" + m_frame->channel());
        view().callbacks.loadStarted(m_frame->pageUrl());
        view().callbacks.loadFinished(m_frame->pageUrl(), true);
        // The script does two things so that timing does not matter: the flag serves a page that
        // looks later, the event one that is already listening.
        QCOMPARE(view().scripts,
                 QStringList{"window.morvaneNativeReady = true; window.dispatchEvent(new Event('morvane.nativeReady')); "});
        QVERIFY(m_bridge->hasSender());

        // Another frame has another channel.
        CommunicationsFrame other([](QStringList) { return noGrant(); }, nullptr, kRelayUrl,
                                  m_data->filePath(QStringLiteral("other")), nullptr);
        // This frame has no bridge at all, which the constructor accepts, and a profile folder of
        // its own.
        QVERIFY(other.channel() != m_frame->channel());
    }

    // Each row differs from the accepted one in a single respect: frame, redirect or address.
    void navigation_data()
    {
        QTest::addColumn<QString>("url"); // "page": the frame's own page
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the page") << "page" << true << false << true;
        QTest::newRow("the page in a sub-frame") << "page" << false << false << false;
        // The target is the right page, but a redirect to it is refused all the same.
        QTest::newRow("a redirect to the page") << "page" << true << true << false;
        QTest::newRow("another page of the relay") << "https://relay.example/other" << true << false << false;
        QTest::newRow("another site") << "https://evil.example/app/index.html?host=native" << true << false << false;
    }
    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, redirect);
        QFETCH(bool, allowed);
        openFrame();
        // The page's address contains the channel, which exists once the frame is open, so the row
        // carries a word that is replaced here.
        const QUrl target = url == QLatin1String("page") ? m_frame->pageUrl() : QUrl(url);
        QCOMPARE(view().callbacks.navigation(WebViewNavigation{target, mainFrame, redirect}), allowed);
        // A cancelled navigation leaves the frame running.
        QVERIFY(!m_frame->isClosed());
    }

    // Rows for the ways in which a frame can fail. Each is named by the event that the test plays,
    // and "late" is the one left to the final branch.
    void failures_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("load starts elsewhere") << "start";
        QTest::newRow("main-frame load error") << "error";
        QTest::newRow("failed load") << "finished";
        QTest::newRow("ready script throws") << "script";
        QTest::newRow("watchdog") << "watchdog";
        QTest::newRow("51 participants") << "participants";
        QTest::newRow("refused grant") << "refused";
        QTest::newRow("grant later than 60 s") << "late";
    }
    void failures()
    {
        QFETCH(QString, event);
        openFrame();
        if (event == QLatin1String("start")) {
            // The host is the relay's, yet another path is enough to fail.
            view().callbacks.loadStarted(QUrl(QStringLiteral("https://relay.example/login")));
        } else if (event == QLatin1String("error")) {
            // An error on something the page loads, outside the main frame, is tolerated; the same
            // error on the page itself ends the frame.
            view().callbacks.loadError(QUrl(QStringLiteral("https://relay.example/app/app.js")), false);
            QVERIFY(!m_frame->isClosed());
            view().callbacks.loadError(m_frame->pageUrl(), true);
        } else if (event == QLatin1String("finished")) {
            view().callbacks.loadFinished(m_frame->pageUrl(), false);
        } else if (event == QLatin1String("script")) {
            // The page loads well, but the ready script cannot run in it, so it would never learn
            // that the application is there.
            view().scriptsSucceed = false;
            view().callbacks.loadFinished(m_frame->pageUrl(), true);
        } else if (event == QLatin1String("watchdog")) {
            // The limit is 60 seconds without a grant: after 59 the frame still runs, and one more
            // second closes it.
            m_clock->advance(59s);
            QVERIFY(!m_frame->isClosed());
            m_clock->advance(1s);
        } else if (event == QLatin1String("participants")) {
            // Too many participants are refused before the grant function is called, and the frame
            // fails as well.
            const auto reply = callHandler(QStringLiteral("morvaneAuthorize"), pageCall(authorizeRequest(51)));
            QVERIFY(reply->answered && !reply->value);
            QVERIFY(m_grants.asked.isEmpty());
        } else if (event == QLatin1String("refused")) {
            // The exception thrown by the grant does not reach the page, which gets an empty
            // answer while the frame closes.
            m_grants.refuse = true;
            const auto reply = callHandler(QStringLiteral("morvaneAuthorize"), pageCall(authorizeRequest()));
            QVERIFY(reply->answered && !reply->value);
        } else {
            // The page is answered when the minute is up, although the grant is still pending.
            m_grants.hold = true;
            const auto reply = callHandler(QStringLiteral("morvaneAuthorize"), pageCall(authorizeRequest()));
            m_clock->advance(60s);
            QVERIFY(reply->answered && !reply->value);
            expectFailed(kDefaultText);
            // The suspended coroutine is resumed so that it can finish after the frame has failed.
            // The checks were made before that, hence the early return.
            m_grants.hold = false;
            m_grants.release.resume();
            return;
        }
        expectFailed(kDefaultText);
        // Asks whether the view would be visible if the frame were, so the answer does not depend
        // on the frame's own window.
        QVERIFY(!view().widget()->isVisibleTo(m_frame.get()));
    }

    // A grant goes to the page once; the watchdog stops with it; a second request meanwhile gets nothing.
    void grant()
    {
        // The first request is held so that the second arrives while it is open. The second is
        // answered at once with nothing and does not reach the grant function, which has seen one
        // list of two participants.
        openFrame();
        m_grants.hold = true;
        const auto first = callHandler(QStringLiteral("morvaneAuthorize"), pageCall(authorizeRequest(2)));
        const auto second = callHandler(QStringLiteral("morvaneAuthorize"), pageCall(authorizeRequest()));
        QVERIFY(!first->answered);
        QVERIFY(second->answered && !second->value);
        QCOMPARE(m_grants.asked, (QList<QStringList>{{QStringLiteral("p"), QStringLiteral("p")}}));
        m_grants.hold = false;
        // resume runs the rest of the grant at once, so the answer is there when it returns and no
        // event loop is needed.
        m_grants.release.resume();
        QVERIFY(first->answered);
        // The page gets the grant wrapped in a message with the channel, not the bare object from
        // the grant function.
        QCOMPARE(*first->value, (QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.grant")},
                                             {QStringLiteral("channel"), m_frame->channel()},
                                             {QStringLiteral("grant"), QJsonObject{{QStringLiteral("loginToken"), QStringLiteral("token")}}}}));
        // Twice the watchdog's minute passes without closing the frame, so the grant did stop it.
        m_clock->advance(120s);
        QVERIFY(!m_frame->isClosed());
    }

    // A grant that arrives after the frame failed, or after the page moved, is not delivered.
    void lateGrant_data()
    {
        // Both rows hold the grant and release it too late: one after the frame has failed, the
        // other after the view's address has changed.
        QTest::addColumn<bool>("failFirst");
        QTest::newRow("frame failed") << true;
        QTest::newRow("page moved") << false;
    }
    void lateGrant()
    {
        QFETCH(bool, failFirst);
        openFrame();
        m_grants.hold = true;
        const auto reply = callHandler(QStringLiteral("morvaneAuthorize"), pageCall(authorizeRequest()));
        if (failFirst)
            view().callbacks.loadError(m_frame->pageUrl(), true);
        else
            view().currentUrl = QUrl(QStringLiteral("https://relay.example/app/index.html?host=native#other"));
        m_grants.hold = false;
        m_grants.release.resume();
        // The page is told something in both cases, so its request does not stay open, but the
        // login token is not in the answer.
        QVERIFY(reply->answered && !reply->value);
    }

    // The handlers answer only the main frame of the relay's page with this frame's channel.
    void handlerGate_data()
    {
        // An empty change leaves the call as pageCall built it. The document's address may carry
        // the channel as its fragment or no fragment, but not another one.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the page") << "" << true;
        QTest::newRow("document with the channel") << "fragment" << true;
        QTest::newRow("sub-frame") << "subframe" << false;
        QTest::newRow("another origin") << "origin" << false;
        QTest::newRow("document with another fragment") << "document" << false;
        QTest::newRow("wrong channel in the message") << "channel" << false;
        QTest::newRow("page moved away") << "moved" << false;
        QTest::newRow("two arguments") << "arguments" << false;
        QTest::newRow("frame failed") << "failed" << false;
    }
    void handlerGate()
    {
        QFETCH(QString, change);
        QFETCH(bool, accepted);
        openFrame();
        QJsonObject snapshot = snapshotMessage();
        QJsonObject fileRequest{{QStringLiteral("operation"), QStringLiteral("begin")},
                                {QStringLiteral("channel"), m_frame->channel()},
                                {QStringLiteral("name"), QStringLiteral("a.txt")},
                                {QStringLiteral("size"), 3}};
        // The channel is wrong inside the messages themselves, while the address and the origin of
        // the call stay right.
        if (change == QLatin1String("channel")) {
            snapshot.insert(QStringLiteral("channel"), QStringLiteral("x"));
            fileRequest.insert(QStringLiteral("channel"), QStringLiteral("x"));
        }
        // Changes one thing in a copy of the call. The other origin differs from the relay's in
        // its port alone, which is enough to make it another origin.
        const auto adjust = [&](WebViewCall call) {
            if (change == QLatin1String("fragment"))
                call.documentUrl = m_frame->pageUrl();
            else if (change == QLatin1String("subframe"))
                call.mainFrame = false;
            else if (change == QLatin1String("origin"))
                call.origin = QUrl(QStringLiteral("https://relay.example:8443"));
            else if (change == QLatin1String("document"))
                call.documentUrl.setFragment(QStringLiteral("x"));
            else if (change == QLatin1String("arguments"))
                call.arguments.append(1);
            return call;
        };
        // The call itself is still correct here; what has changed is the address the view is now
        // at.
        if (change == QLatin1String("moved"))
            view().currentUrl = QUrl(QStringLiteral("https://relay.example/app/index.html?host=native#x"));
        // The handlers of the fake view can still be called after the failure, which is how the
        // test shows that they accept nothing any more.
        if (change == QLatin1String("failed")) {
            view().callbacks.loadError(m_frame->pageUrl(), true);
            m_bridge->resetLink();
        }

        const auto chat = callHandler(QStringLiteral("morvaneChat"), adjust(pageCall(snapshot)));
        // The chat handler answers with nothing whether it took the message or not, so the
        // bridge's snapshot tells the two apart.
        QVERIFY(chat->answered && !chat->value);
        QCOMPARE(m_bridge->snapshot().has_value(), accepted);

        const auto files = callHandler(QStringLiteral("morvaneFiles"), adjust(pageCall(fileRequest)));
        QVERIFY(files->answered);
        // The file handler does answer a refusal with an object, unlike the other two, whose
        // refusal is an empty answer.
        const QJsonObject expected = accepted ? QJsonObject{{QStringLiteral("ok"), true}} : QJsonObject{{QStringLiteral("error"), true}};
        QCOMPARE(*files->value, expected);

        if (change != QLatin1String("failed")) {
            QJsonObject request = authorizeRequest();
            if (change == QLatin1String("channel"))
                request.insert(QStringLiteral("channel"), QStringLiteral("x"));
            // With no hold set, the grant runs through at once, so an accepted request already has
            // its value when callHandler returns.
            const auto authorize = callHandler(QStringLiteral("morvaneAuthorize"), adjust(pageCall(request)));
            QVERIFY(authorize->answered);
            QCOMPARE(authorize->value.has_value(), accepted);
        }
    }

    // Each row has one thing wrong with the title or the lines: a length, a type or a count. The
    // values are QJsonValue so that wrong types can be passed as they are.
    void printChecks_data()
    {
        QTest::addColumn<QJsonValue>("title");
        QTest::addColumn<QJsonValue>("lines");
        QTest::newRow("title of 251") << QJsonValue(QString(251, QLatin1Char('t'))) << QJsonValue(QJsonArray{QStringLiteral("a")});
        QTest::newRow("title not text") << QJsonValue(5) << QJsonValue(QJsonArray{});
        QTest::newRow("a line not text") << QJsonValue(QStringLiteral("Chat")) << QJsonValue(QJsonArray{QStringLiteral("a"), 1});
        QTest::newRow("lines not a list") << QJsonValue(QStringLiteral("Chat")) << QJsonValue(QStringLiteral("a"));
        QJsonArray tooMany;
        for (int i = 0; i < 10001; ++i)
            tooMany.append(QStringLiteral("a"));
        QTest::newRow("10001 lines") << QJsonValue(QStringLiteral("Chat")) << QJsonValue(tooMany);
        // 600000 and 400001 characters make 1000001. There are just two lines, so it is the total
        // length that is refused and not their number.
        QTest::newRow("over a million characters") << QJsonValue(QStringLiteral("Chat"))
                                                   << QJsonValue(QJsonArray{QString(600000, QLatin1Char('a')), QString(400001, QLatin1Char('a'))});
    }
    void printChecks()
    {
        QFETCH(QJsonValue, title);
        QFETCH(QJsonValue, lines);
        openFrame();
        // The call passes the checks on page and channel, so the error comes from the title or the
        // lines.
        const auto reply = callHandler(QStringLiteral("morvaneFiles"),
                                       pageCall(QJsonObject{{QStringLiteral("operation"), QStringLiteral("printChat")},
                                                            {QStringLiteral("channel"), m_frame->channel()},
                                                            {QStringLiteral("title"), title},
                                                            {QStringLiteral("lines"), lines}}));
        QVERIFY(reply->answered);
        QCOMPARE(*reply->value, (QJsonObject{{QStringLiteral("error"), true}}));
    }

    // Commands reach the page as one event built by a JSON writer with the channel added; after a
    // failure they are dropped and end at the bridge's time-out.
    void delivery()
    {
        // Three commands in turn: one delivered, one whose script fails, and one sent after the
        // frame has failed.
        openFrame();
        // Pasted into the script as it is, this text would end the string and run code of its own.
        // It also holds a closing script tag and U+2028, which older JavaScript treats as the end
        // of a line.
        const QString hostile = QStringLiteral("\"}));alert(1);//</script>\u2028");
        // start lets the command run without waiting for it: nobody plays the page's answer here,
        // so waiting would not end until the time-out.
        auto sent = start(m_bridge->command(QStringLiteral("send"), {{QStringLiteral("text"), hostile}}));
        QCOMPARE(view().scripts.size(), 1);
        const QString script = view().scripts.first();
        const QString prefix = QStringLiteral("window.dispatchEvent(new CustomEvent(\"morvane.search\", {detail: ");
        const QString suffix = QStringLiteral("}));");
        QVERIFY(script.startsWith(prefix) && script.endsWith(suffix));
        // What stands between prefix and suffix must parse as JSON on its own and give back the
        // same text. The id is 1 because this is the first command of a new bridge.
        const QJsonDocument detail = QJsonDocument::fromJson(script.mid(prefix.size(), script.size() - prefix.size() - suffix.size()).toUtf8());
        QCOMPARE(detail.object(), (QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.command")},
                                               {QStringLiteral("id"), QStringLiteral("1")},
                                               {QStringLiteral("action"), QStringLiteral("send")},
                                               {QStringLiteral("args"), QJsonObject{{QStringLiteral("text"), hostile}}},
                                               {QStringLiteral("channel"), m_frame->channel()}}));

        view().scriptsSucceed = false;
        auto refused = start(m_bridge->command(QStringLiteral("older")));
        // A script that cannot run ends the command at once with an error; it does not wait for
        // the time-out.
        QVERIFY(refused->done && !refused->failure.isEmpty() && !refused->timedOut);

        view().callbacks.loadError(m_frame->pageUrl(), true);
        auto dropped = start(m_bridge->command(QStringLiteral("older")));
        // The count stays at the two scripts of the earlier commands: after the failure the frame
        // no longer touches the page.
        QCOMPARE(view().scripts.size(), 2);
        QVERIFY(!dropped->done);
        // The dropped command is not told of the failure; the bridge's own limit of 180 seconds
        // ends it.
        m_clock->advance(180s);
        QVERIFY(dropped->timedOut);
    }

    // Requests refused outright: the camera, alone or together with the microphone, and the
    // microphone for an origin other than the relay's.
    void permissions_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QStringList>("resources");
        QTest::newRow("camera") << "https://relay.example" << QStringList{"camera"};
        QTest::newRow("microphone and camera") << "https://relay.example" << QStringList{"microphone", "camera"};
        QTest::newRow("microphone for another origin") << "https://evil.example" << QStringList{"microphone"};
    }
    void permissions()
    {
        QFETCH(QString, origin);
        QFETCH(QStringList, resources);
        openFrame();
        // Optional, so that a callback that was never called does not look like a refusal. The
        // check follows directly, so the refusal must come without a question to the user.
        std::optional<bool> granted;
        view().callbacks.permission(WebViewPermissionRequest{QUrl(origin), resources}, [&granted](bool grant) { granted = grant; });
        QCOMPARE(granted, std::optional<bool>(false));
    }

    // Files reach the page through the application's own dialogs, under the attachment rules.
    void filesThroughTheDialogs()
    {
        // Goes through both directions in turn: pick, read and release a file for the page, then
        // begin, chunk and save one that comes from it. The selector answers from its queues, so
        // each dialog needs an answer put there beforehand.
        FakeFileSelector selector;
        Platform::setFileSelector(&selector);
        const QString path = m_data->filePath(QStringLiteral("plan.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 70000 bytes do not fit in one read of 65536, so the first read stops there and leaves
        // 4464 bytes.
        file.write(QByteArray(70000, 'x'));
        file.close();
        selector.openAnswers << QStringList{path};
        openFrame();
        // Adds the channel to each request, without which the handler would refuse it.
        const auto request = [this](QJsonObject fields) {
            fields.insert(QStringLiteral("channel"), m_frame->channel());
            return pageCall(fields);
        };

        auto reply = callHandler(QStringLiteral("morvaneFiles"), request({{QStringLiteral("operation"), QStringLiteral("pick")}}));
        QCOMPARE(*reply->value, (QJsonObject{{QStringLiteral("name"), QStringLiteral("plan.pdf")},
                                             {QStringLiteral("size"), 70000},
                                             {QStringLiteral("type"), QStringLiteral("application/pdf")}}));
        QCOMPARE(selector.calls.first().title, QStringLiteral("Allega alla conversazione"));
        // The dialog offers the attachment types that the chat takes, 16 of them, and heic is not
        // one.
        QCOMPARE(selector.calls.first().extensions.size(), 16);
        QVERIFY(!selector.calls.first().extensions.contains(QStringLiteral("heic")));
        reply = callHandler(QStringLiteral("morvaneFiles"),
                            request({{QStringLiteral("operation"), QStringLiteral("read")}, {QStringLiteral("offset"), 0}}));
        // The offset in the answer is where the next read starts, not where this one began.
        QCOMPARE(reply->value->value(QStringLiteral("offset")).toInteger(), 65536);
        callHandler(QStringLiteral("morvaneFiles"), request({{QStringLiteral("operation"), QStringLiteral("release")}}));

        selector.saveAnswers << m_data->filePath(QStringLiteral("saved.txt"));
        // The question mark in the page's name for the file is replaced by an underscore before
        // the name is suggested in the save dialog.
        callHandler(QStringLiteral("morvaneFiles"), request({{QStringLiteral("operation"), QStringLiteral("begin")},
                                                            {QStringLiteral("name"), QStringLiteral("note?.txt")},
                                                            {QStringLiteral("size"), 3}}));
        callHandler(QStringLiteral("morvaneFiles"), request({{QStringLiteral("operation"), QStringLiteral("chunk")},
                                                            {QStringLiteral("offset"), 0},
                                                            {QStringLiteral("data"), QStringLiteral("YWJj")}}));
        reply = callHandler(QStringLiteral("morvaneFiles"), request({{QStringLiteral("operation"), QStringLiteral("save")}}));
        QCOMPARE(*reply->value, (QJsonObject{{QStringLiteral("saved"), true}}));
        QCOMPARE(selector.calls.last().title, QStringLiteral("Salva file della chat"));
        QCOMPARE(selector.calls.last().suggestedName, QStringLiteral("note_.txt"));

        // A file of a type the chat does not take is refused before it is read.
        const QString program = m_data->filePath(QStringLiteral("tool.exe"));
        QFile other(program);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("MZ");
        other.close();
        selector.openAnswers << QStringList{program};
        // The dialog's own filter is not relied on: the selector returns the file anyway, and the
        // handler refuses it by its type.
        reply = callHandler(QStringLiteral("morvaneFiles"), request({{QStringLiteral("operation"), QStringLiteral("pick")}}));
        QCOMPARE(*reply->value, (QJsonObject{{QStringLiteral("error"), true}}));
        // The selector is a local of this test, so Platform must not keep the pointer.
        Platform::setFileSelector(nullptr);
    }

    // The microphone only after the user agrees, one question at a time, and only while the page stays.
    void microphone_data()
    {
        // The third row has the user agree and still expects a refusal, because the page has moved
        // while the question was open.
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("pageMoves");
        QTest::addColumn<bool>("granted");
        QTest::newRow("agreed") << true << false << true;
        QTest::newRow("cancelled") << false << false << false;
        QTest::newRow("page moved meanwhile") << true << true << false;
    }
    void microphone()
    {
        QFETCH(bool, agree);
        QFETCH(bool, pageMoves);
        QFETCH(bool, granted);
        openFrame();
        std::optional<bool> first;
        std::optional<bool> second;
        const WebViewPermissionRequest request{kRelayUrl, {QStringLiteral("microphone")}};
        view().callbacks.permission(request, [&first](bool grant) { first = grant; });
        QDialog *dialog = nullptr;
        // The dialog may open after the request has returned, so it is looked for over up to five
        // seconds. The assignment inside the condition is meant: it keeps the dialog that was
        // found.
        QVERIFY(QTest::qWaitFor([&] { return (dialog = m_frame->findChild<QDialog *>(QStringLiteral("chatMicrophoneDialog"))); }, 5000));
        // Refused at once while the first question is open, so the dialogs cannot pile up; the
        // first request stays unanswered until the user decides.
        view().callbacks.permission(request, [&second](bool grant) { second = grant; });
        QCOMPARE(second, std::optional<bool>(false));
        QVERIFY(!first);
        // Moves the view before the click, so the frame has to look at the address again after the
        // answer and not just when the request came in.
        if (pageMoves)
            view().currentUrl = QUrl(QStringLiteral("https://relay.example/app/index.html?host=native#x"));
        dialog->findChild<QPushButton *>(agree ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(first.has_value());
        QCOMPARE(*first, granted);
    }

    // Two things can be missing before a page is loaded. Each has its own text, so the one shown
    // tells them apart.
    void preparation_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("text");
        QTest::newRow("no web engine") << false << "profile" << kDefaultText;
        QTest::newRow("no profile folder") << true << "" << "Profilo non disponibile";
    }
    void preparation()
    {
        QFETCH(bool, available);
        QFETCH(QString, profile);
        QFETCH(QString, text);
        // Set after init has made the provider available and before the frame looks at it.
        m_provider.available = available;
        openFrame(profile);
        // No view was ever asked for, so view() has nothing to return in this test.
        QVERIFY(m_provider.profiles.isEmpty());
        expectFailed(text);
    }

    // Disposal takes the handlers away in order and leaves the bridge's sender dropping envelopes.
    void disposal()
    {
        openFrame();
        // The view and the list of names are taken before disposal; the list lives in the test, so
        // it can be read whatever becomes of the view.
        FakeWebView *page = &view();
        QStringList removedNames;
        page->removedNames = &removedNames;
        m_frame->dispose();
        // The handler that gives out grants goes first and the chat handler last.
        QCOMPARE(removedNames, (QStringList{"morvaneAuthorize", "morvaneFiles", "morvaneChat"}));
        QVERIFY(m_frame->isClosed());
        // The sender stays in place, so a later command is swallowed and ends at the time-out
        // instead of being refused at once.
        QVERIFY(m_bridge->hasSender());
        auto dropped = start(m_bridge->command(QStringLiteral("older")));
        QVERIFY(!dropped->done);
        m_clock->advance(180s);
        QVERIFY(dropped->timedOut);
    }

    // Profile folders: one per backend and user; a sweep removes those of other users unless in use.
    void profiles()
    {
        // Profile folders are created and removed for real here, so the paths are switched to the
        // test locations first and back again at the end.
        QStandardPaths::setTestModeEnabled(true);
        const QUrl backend(QStringLiteral("http://127.0.0.1:54321"));
        const QString mine = CommunicationsFrame::profileFolder(backend, QStringLiteral("u1"));
        const QString other = CommunicationsFrame::profileFolder(backend, QStringLiteral("u2"));
        QVERIFY(!mine.isEmpty() && mine != other);
        // The same user on another backend gets another folder, while the same pair gives the same
        // path again, which is how a later start finds the profile.
        QVERIFY(mine != CommunicationsFrame::profileFolder(QUrl(QStringLiteral("https://other.example")), QStringLiteral("u1")));
        QCOMPARE(CommunicationsFrame::profileFolder(backend, QStringLiteral("u1")), mine);

        // Both folders must exist beforehand, or the check that one was removed would prove
        // nothing.
        QVERIFY(QDir().mkpath(mine) && QDir().mkpath(other));
        // This frame makes the second folder one that is in use, which protects it from the sweep.
        m_frame = std::make_unique<CommunicationsFrame>([](QStringList) { return noGrant(); }, m_bridge.get(),
                                                        kRelayUrl, other, nullptr);
        m_frame->show();
        // Nobody is signed in: every folder but the one in use goes.
        CommunicationsFrame::sweepProfiles();
        QVERIFY(!QDir(mine).exists());
        QVERIFY(QDir(other).exists());
        m_frame.reset();
        // Once the frame is gone, so is its folder, without another sweep: nobody is signed in, so
        // there is no user to keep it for.
        QVERIFY(!QDir(other).exists());
        QStandardPaths::setTestModeEnabled(false);
    }
};

MORVANE_TEST_MAIN(CommunicationsFrameTest)
#include "communications_frame_test.moc"
#include "moc_fake_web_view.cpp"
