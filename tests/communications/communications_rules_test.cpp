/*
 * Exercises the rules of the embedded chat that need no widgets: which addresses the frame may
 * open, how requests and snapshots from the page are read, and which attachments pass. The rest
 * drives the file transfer as the page would, with one JSON request after another, through run().
 * Its dialogs are coroutines over a shared Desk, which supplies the picked file, records the saved
 * one and can hold the pick dialog open. Time comes from a fake clock, so the idle limit is
 * reached by advancing it. Several tests keep a second QByteArray on the transfer's data in order
 * to see that it was zeroed.
 */
#include "outcome.h"

#include "models/communications/chat_snapshot.h"
#include "models/communications/communication_attachment_policy.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/communications/communications_file_transfer.h"
#include "services/communications/communications_navigation_policy.h"
#include "support/fake_clock.h"
#include "support/relay_url.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <coroutine>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Serves both as the fragment of the page's address and as the "channel" of its requests; the
// rules compare against this one value.
const QString kChannel = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345");

// The user's side of the dialogs: what the picker hands over and what the save dialog receives.
struct Desk
{
    // Left empty, it stands for a dialog the user cancelled.
    std::optional<CommunicationPickedFile> picked;
    // While set, the pick dialog stays open until `release` is resumed.
    bool holdPick = false;
    // Filled by HoldAwaiter when the dialog is held, so it is valid only after a pick has been
    // started with holdPick set.
    std::coroutine_handle<> release;
    QString savedName;
    QByteArray savedBytes; // shares the transfer's data, to see it zeroed afterwards
    // What the save dialog reports back; with true the page is answered "saved": true.
    bool saveAnswer = true;
};

// Suspends the pick only if holdPick is set at the moment of the co_await; otherwise await_ready
// lets the coroutine run straight on. The flag is not looked at again, so clearing it later wakes
// nobody: the stored handle has to be resumed.
struct HoldAwaiter
{
    Desk *desk;
    bool await_ready() const noexcept { return !desk->holdPick; }
    void await_suspend(std::coroutine_handle<> waiter) { desk->release = waiter; }
    void await_resume() const noexcept {}
};

// The file is copied out of the desk after the wait, so a test may change it while the dialog is
// open. The copy shares its bytes with the desk, as QByteArray is implicitly shared.
QCoro::Task<std::optional<CommunicationPickedFile>> pickFrom(Desk *desk)
{
    HoldAwaiter hold{desk};
    co_await hold;
    co_return desk->picked;
}

// Name and bytes are taken by value, so the coroutine frame owns them. Assigning the bytes shares
// the buffer instead of duplicating it, which lets the test see a later overwrite in place.
QCoro::Task<bool> saveTo(Desk *desk, QString name, QByteArray bytes)
{
    desk->savedName = name;
    desk->savedBytes = bytes;
    co_return desk->saveAnswer;
}

QJsonObject op(const char *operation, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("operation"), QString::fromLatin1(operation));
    return fields;
}

// The letters a to z over and over. 65536 is not a multiple of 26, so the second block starts with
// 'q' (65536 % 26 is 16) and a block sent twice or out of place would change the content. No byte
// is zero, so allZero is false until the data is wiped.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// An empty array passes too, so a test that could be looking at no bytes has to check the size as
// well.
bool allZero(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == '\0'; });
}

} // namespace

// The chat frame's static rules, the attachment rules, and the file transfer on a fake clock.
class CommunicationsRulesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> m_clock;
    Desk m_desk;
    // The transfer keeps callbacks into m_desk and works with the registered clock. It is declared
    // last, so it is destroyed before both.
    std::unique_ptr<CommunicationsFileTransfer> m_transfer;

    // The request's answer, or its failure text prefixed with "!".
    QString run(const QJsonObject &request, QJsonObject *answer = nullptr)
    {
        // Starts the request and looks at it at once, without an event loop: the fake dialogs
        // finish immediately unless the pick is held. A request that is still suspended gives
        // "(waiting)", a text that matches neither success nor a failure.
        auto outcome = start(m_transfer->handle(request));
        if (!outcome->done)
            return QStringLiteral("(waiting)");
        if (!outcome->failure.isEmpty())
            return QLatin1Char('!') + outcome->failure;
        // Written on success only; after a failure the caller's object still holds the previous
        // answer.
        if (answer)
            *answer = *outcome->value;
        return {};
    }

private slots:
    void init()
    {
        // Runs before each test and each data row, so no row sees a file left by another. The
        // clock is registered before the transfer is built, and the desk is replaced so that no
        // dialog setting carries over.
        m_clock = std::make_unique<FakeClock>();
        Platform::setClock(m_clock.get());
        m_desk = Desk();
        m_transfer = std::make_unique<CommunicationsFileTransfer>(
            [this] { return pickFrom(&m_desk); },
            [this](QString name, QByteArray bytes) { return saveTo(&m_desk, std::move(name), std::move(bytes)); });
    }
    void cleanup()
    {
        // Reverse order of init: the transfer goes while its clock is still registered, then the
        // pointer is withdrawn, and only then is the clock freed.
        m_transfer.reset();
        Platform::setClock(nullptr);
        m_clock.reset();
    }

    void permits_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("permitted");
        const QString page = QStringLiteral("https://relay.example/app/index.html");
        const QString fragment = QLatin1Char('#') + kChannel;
        // Accepted are three exact queries: host alone, host with theme, and both followed by
        // ui=messenger. The later rows change one thing at a time, such as order, value or an
        // additional parameter, and expect a refusal.
        QTest::newRow("page, dark, marker") << page + "?host=native&theme=dark&ui=messenger" + fragment << true;
        QTest::newRow("page, light") << page + "?host=native&theme=light" + fragment << true;
        QTest::newRow("host only") << page + "?host=native" + fragment << true;
        // 443 is the default port of https, so writing it out names the same address; 8443 in the
        // next row does not.
        QTest::newRow(":443 written") << "https://relay.example:443/app/index.html?host=native" + fragment << true;
        QTest::newRow("other port") << "https://relay.example:8443/app/index.html?host=native" + fragment << false;
        QTest::newRow("user information") << "https://me@relay.example/app/index.html?host=native" + fragment << false;
        QTest::newRow("other fragment") << page + "?host=native#other" << false;
        QTest::newRow("no fragment") << page + "?host=native" << false;
        QTest::newRow("marker without theme") << page + "?host=native&ui=messenger" + fragment << false;
        QTest::newRow("reordered query") << page + "?theme=dark&host=native" + fragment << false;
        QTest::newRow("other marker") << page + "?host=native&theme=dark&ui=web" + fragment << false;
        QTest::newRow("extra parameter") << page + "?host=native&theme=dark&x=1" + fragment << false;
        QTest::newRow("no query") << page + fragment << false;
        QTest::newRow("plain http") << "http://relay.example/app/index.html?host=native" + fragment << false;
        // The relay's host is a prefix of this one, so the row fails if hosts are compared by
        // their beginning instead of whole.
        QTest::newRow("other host") << "https://relay.example.evil/app/index.html?host=native" + fragment << false;
        QTest::newRow("other path") << "https://relay.example/app/other.html?host=native" + fragment << false;
    }
    void permits()
    {
        QFETCH(QString, url);
        QFETCH(bool, permitted);
        QCOMPARE(CommunicationsNavigationPolicy::permits(QUrl(url), kChannel, kRelayUrl), permitted);
    }

    void pageAndCallbacks()
    {
        const QUrl page = CommunicationsNavigationPolicy::pageUrl(kRelayUrl, true, kChannel);
        QCOMPARE(page.toString(),
                 "https://relay.example/app/index.html?host=native&theme=dark&ui=messenger#" + kChannel);
        QVERIFY(CommunicationsNavigationPolicy::permits(page, kChannel, kRelayUrl));
        // An empty channel permits nothing, even for an address that is right in every other part.
        QVERIFY(!CommunicationsNavigationPolicy::permits(page, QString(), kRelayUrl));
        QUrl document = page;
        // A null QString removes the fragment altogether. permits() refuses an address without
        // one, as its "no fragment" row shows, but a callback may come from it; a fragment that is
        // present must still be the channel.
        document.setFragment(QString());
        QVERIFY(CommunicationsNavigationPolicy::permitsCallback(document, kChannel, kRelayUrl));
        document.setFragment(QStringLiteral("other"));
        QVERIFY(!CommunicationsNavigationPolicy::permitsCallback(document, kChannel, kRelayUrl));

        // The loopback relay on plain HTTP keeps its port in every rule.
        const QUrl local(QStringLiteral("http://127.0.0.1:5400"));
        // Plain http is accepted here because the configured relay itself uses it. Scheme and port
        // are compared with the relay's own, so 5401 is refused where 5400 passes.
        const QUrl localPage = CommunicationsNavigationPolicy::pageUrl(local, false, kChannel);
        QVERIFY(CommunicationsNavigationPolicy::permits(localPage, kChannel, local));
        QUrl otherPort = localPage;
        otherPort.setPort(5401);
        QVERIFY(!CommunicationsNavigationPolicy::permits(otherPort, kChannel, local));
        QVERIFY(CommunicationsNavigationPolicy::trustedOrigin(QUrl(QStringLiteral("http://127.0.0.1:5400/x")), local));
        QVERIFY(!CommunicationsNavigationPolicy::trustedOrigin(QUrl(QStringLiteral("http://127.0.0.1:5401")), local));
    }

    void trustedOrigin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("relay") << "https://relay.example" << true;
        // An origin is scheme, host and port, so the path plays no part and the default port may
        // be written or left out.
        QTest::newRow("relay :443 with path") << "https://relay.example:443/app/index.html" << true;
        QTest::newRow("other port") << "https://relay.example:444" << false;
        QTest::newRow("http") << "http://relay.example" << false;
        QTest::newRow("sub-domain") << "https://x.relay.example" << false;
        QTest::newRow("no origin") << "about:blank" << false;
        QTest::newRow("empty") << "" << false;
    }
    void trustedOrigin()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(CommunicationsNavigationPolicy::trustedOrigin(QUrl(url), kRelayUrl), trusted);
    }

    void participants_data()
    {
        QTest::addColumn<QJsonValue>("request");
        QTest::addColumn<QString>("failure");
        // Builds a valid request unless told otherwise, so each row states just the part it
        // breaks.
        const auto request = [](const QJsonValue &participants, const QString &channel = kChannel,
                                const QString &type = QStringLiteral("morvane.authorize")) {
            return QJsonValue(QJsonObject{{QStringLiteral("type"), type},
                                          {QStringLiteral("channel"), channel},
                                          {QStringLiteral("participants"), participants}});
        };
        // Meets both limits in one list: 50 entries, the first of them 200 characters long. The
        // 51-entry list and the 201-character entry each go one past a single limit.
        QJsonArray fifty;
        for (int i = 0; i < 50; ++i)
            fifty.append(QString(i == 0 ? 200 : 1, QLatin1Char('p')));
        QJsonArray fiftyOne = fifty;
        fiftyOne.append(QStringLiteral("p"));
        const QString invalidRequest = QStringLiteral("Richiesta non valida");
        const QString invalidParticipants = QStringLiteral("Partecipanti non validi");
        QTest::newRow("50 entries, one of 200") << request(fifty) << "";
        // Neither an empty text nor an empty list of people is an error; only type, count and
        // length are.
        QTest::newRow("empty list and text") << request(QJsonArray{QString()}) << "";
        QTest::newRow("51 entries") << request(fiftyOne) << invalidParticipants;
        QTest::newRow("201 characters") << request(QJsonArray{QString(201, QLatin1Char('p'))}) << invalidParticipants;
        QTest::newRow("entry not text") << request(QJsonArray{1}) << invalidParticipants;
        QTest::newRow("not a list") << request(QStringLiteral("a")) << invalidParticipants;
        // A wrong type, channel or envelope is reported as an invalid request, while a bad list
        // inside a proper envelope gets the message about participants.
        QTest::newRow("other channel") << request(QJsonArray{}, QStringLiteral("x")) << invalidRequest;
        QTest::newRow("other type") << request(QJsonArray{}, kChannel, QStringLiteral("morvane.chat")) << invalidRequest;
        QTest::newRow("not an object") << QJsonValue(QJsonArray{}) << invalidRequest;
    }
    void participants()
    {
        QFETCH(QJsonValue, request);
        QFETCH(QString, failure);
        try {
            const QStringList list = CommunicationsNavigationPolicy::participants(request, kChannel);
            // Reached only when nothing was thrown, so a row that expects a failure stops here.
            QVERIFY(failure.isEmpty());
            // The list keeps one entry for each one sent, the empty text included.
            QCOMPARE(list.size(), request.toObject().value(QStringLiteral("participants")).toArray().size());
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), failure);
        }
    }

    void safeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned"); // empty: refused
        QTest::newRow("forbidden characters") << "a:b?.txt" << "a_b_.txt";
        // Each forbidden character becomes one underscore: nine printable ones and two control
        // characters give eleven. The dot after \x7f also ends the hex escape, which would
        // otherwise swallow following hex digits.
        QTest::newRow("all the forbidden ones") << "<>:\"/\\|?*\x01\x7f.pdf" << "___________.pdf";
        // Dots and blanks at the end are stripped together until something else is found, so ". ."
        // goes entirely and "report" remains.
        QTest::newRow("trailing dots and blanks") << "report. ." << "report";
        // The part before the extension is what counts, without regard to case; the name gets an
        // underscore in front and keeps its spelling. "console" merely starts with the device name
        // and is left alone.
        QTest::newRow("device name") << "con.txt" << "_con.txt";
        QTest::newRow("device name, other case") << "Lpt1" << "_Lpt1";
        QTest::newRow("longer word") << "console.txt" << "console.txt";
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("dots only") << "..." << "";
        // The limit covers the extension: 176 + 4 is 180 and passes, 177 + 4 is 181 and is
        // refused, not shortened.
        QTest::newRow("180 characters") << QString(176, QLatin1Char('n')) + ".txt" << QString(176, QLatin1Char('n')) + ".txt";
        QTest::newRow("181 characters") << QString(177, QLatin1Char('n')) + ".txt" << "";
    }
    void safeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        try {
            QCOMPARE(CommunicationsFileTransfer::safeName(name), cleaned);
            // An empty expectation means that safeName must throw. Without this line a returned
            // empty name would match the row and pass.
            QVERIFY(!cleaned.isEmpty());
        } catch (const FormatException &error) {
            QVERIFY(cleaned.isEmpty());
            QCOMPARE(error.message(), QStringLiteral("Nome file non valido"));
        }
    }

    void attachments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("attached");
        QTest::addColumn<QString>("failure");
        const QString unsupported = QStringLiteral("Formato allegato non supportato.");
        // The limits are in units of 1024 * 1024 although the messages say MB: 10 * 1048576 is
        // 10485760, which still passes, and one byte more does not. Extensions are matched in
        // either case.
        QTest::newRow("10 MiB .PNG") << "photo.PNG" << qint64(10485760) << 0 << "";
        QTest::newRow("10 MiB and a byte") << "photo.png" << qint64(10485761) << 0 << "Il limite per questo allegato è 10 MB.";
        QTest::newRow("50 MiB video") << "clip.mov" << qint64(52428800) << 0 << "";
        QTest::newRow("video too large") << "clip.mp4" << qint64(52428801) << 0 << "Il limite per questo allegato è 50 MB.";
        QTest::newRow("document too large") << "a.pdf" << qint64(20971521) << 0 << "Il limite per questo allegato è 20 MB.";
        QTest::newRow("empty") << "a.pdf" << qint64(0) << 0 << "Il file è vuoto.";
        // `attached` counts the files already in the message, so 4 makes this one the fifth and
        // last; with 5 it would be the sixth.
        QTest::newRow("fifth file") << "a.pdf" << qint64(1) << 4 << "";
        QTest::newRow("sixth file") << "a.pdf" << qint64(1) << 5 << "Puoi allegare al massimo 5 file per messaggio.";
        QTest::newRow("count below zero") << "a.pdf" << qint64(1) << -1 << "Puoi allegare al massimo 5 file per messaggio.";
        // A name needs something before the dot and a known extension after it; the bare extension
        // has no name part.
        QTest::newRow("only an extension") << ".png" << qint64(1) << 0 << unsupported;
        QTest::newRow("no dot") << "png" << qint64(1) << 0 << unsupported;
        QTest::newRow("unknown extension") << "run.exe" << qint64(1) << 0 << unsupported;
    }
    void attachments()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(int, attached);
        QFETCH(QString, failure);
        try {
            CommunicationAttachmentPolicy::validate(size, attached, CommunicationAttachmentPolicy::mimeForFileName(name));
            // Nothing was thrown, so the row must expect no failure; otherwise this comparison
            // shows the message that was missing.
            QCOMPARE(QString(), failure);
        } catch (const FormatException &error) {
            QCOMPARE(error.message(), failure);
        }
    }

    // What a page that leaves fields out, or writes them in another type, draws.
    void snapshotFields_data()
    {
        QTest::addColumn<QJsonObject>("page");
        QTest::addColumn<QString>("shown");
        // Takes the expectation as one text of seven parts joined by "|": selected, title, kind of
        // page, manualKeys, features, number of rooms, number of messages. An empty part means
        // nothing was shown there.
        const auto row = [](const char *name, QJsonObject page, const char *shown) {
            QTest::newRow(name) << page << QString::fromUtf8(shown);
        };
        row("nothing published", {}, "|||manualKeys||0 rooms|0 messages");
        // Numbers and booleans are turned into text, so 7 becomes "7" and true becomes "true".
        row("texts as written", {{QStringLiteral("selected"), 7}, {QStringLiteral("title"), true}}, "7|true||manualKeys||0 rooms|0 messages");
        row("null and objects are no text",
            {{QStringLiteral("selected"), QJsonValue(QJsonValue::Null)}, {QStringLiteral("title"), QJsonObject{}}},
            "|||manualKeys||0 rooms|0 messages");
        // Only a JSON true sets a flag: the 1 for board and the text "true" for admin are ignored,
        // which leaves ticket. manualKeys works the other way round, and null leaves it on.
        row("flags only when true",
            {{QStringLiteral("board"), 1}, {QStringLiteral("admin"), QStringLiteral("true")},
             {QStringLiteral("ticket"), true}, {QStringLiteral("manualKeys"), QJsonValue(QJsonValue::Null)},
             {QStringLiteral("features"), QJsonObject{{QStringLiteral("chat.send"), true}, {QStringLiteral("board.view"), 1}}}},
            "||ticket|manualKeys|chat.send|0 rooms|0 messages");
        row("keys off only when false", {{QStringLiteral("manualKeys"), false}}, "|||||0 rooms|0 messages");
        // An object in place of the room list counts as no rooms. Of the three message entries the
        // number and the text are skipped, so one message remains.
        row("a list that is not one holds nothing, other entries are skipped",
            {{QStringLiteral("rooms"), QJsonObject{}},
             {QStringLiteral("messages"), QJsonArray{1, QJsonObject{{QStringLiteral("id"), 5}}, QStringLiteral("x")}}},
            "|||manualKeys||0 rooms|1 messages");
    }
    void snapshotFields()
    {
        QFETCH(QJsonObject, page);
        QFETCH(QString, shown);
        const ChatSnapshot snapshot = ChatSnapshot::fromMap(page);
        // Sorted so that the expected text does not depend on the order in which the features are
        // stored.
        QStringList features(snapshot.features.cbegin(), snapshot.features.cend());
        features.sort();
        // One word stands for the kind of page; if more than one flag were set, board would win
        // over admin and admin over ticket.
        const QStringList fields{snapshot.selected, snapshot.title,
                                 QString::fromLatin1(snapshot.board ? "board" : snapshot.admin ? "admin" : snapshot.ticket ? "ticket" : ""),
                                 QString::fromLatin1(snapshot.manualKeys ? "manualKeys" : ""), features.join(QLatin1Char(',')),
                                 QString::number(snapshot.rooms.size()) + QStringLiteral(" rooms"),
                                 QString::number(snapshot.messages.size()) + QStringLiteral(" messages")};
        QCOMPARE(fields.join(QLatin1Char('|')), shown);
    }

    // A file's place goes back to the page as its number; one the page did not give is no place.
    void fileIndex()
    {
        const auto indexOf = [](const QJsonValue &index) {
            return ChatMessage::fromMap({{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("index"), index}}}}})
                .files.value(0)
                .index;
        };
        QCOMPARE(indexOf(2), 2);
        // Zero is a real place, which is why a missing one is -1 and not 0.
        QCOMPARE(indexOf(0), 0);
        QCOMPARE(indexOf(QStringLiteral("2")), -1);
        QCOMPARE(indexOf(QJsonValue(QJsonValue::Null)), -1);
        // Text is not converted to a number here either; the unread count falls back to zero
        // instead of reading 3.
        QCOMPARE(ChatRoom::fromMap({{QStringLiteral("unread"), QStringLiteral("3")}}).unread, 0);
    }

    void voiceNotes()
    {
        QCOMPARE(CommunicationAttachmentPolicy::limitFor(QStringLiteral("audio/webm")), CommunicationAttachmentPolicy::kOtherLimit);
        // A type outside the accepted ones has no limit to return, so the lookup throws.
        QVERIFY_THROWS_EXCEPTION(FormatException, CommunicationAttachmentPolicy::limitFor(QStringLiteral("image/gif")));
    }

    // A picked file of 65,537 bytes goes to the page in two blocks; a third read is refused and
    // drops the file, whose bytes are zeroed.
    void readInBlocks()
    {
        const QByteArray content = pattern(65537);
        // A deep copy, so the buffer that gets zeroed is not the one `content` is compared from.
        m_desk.picked = CommunicationPickedFile{QStringLiteral("a:b.pdf"), QByteArray(content.constData(), content.size())};
        // Shares the picked buffer without detaching it. It can turn to zeros only if the transfer
        // overwrites that very memory, not a copy of it.
        const QByteArray held = m_desk.picked->bytes;
        QJsonObject answer;
        QCOMPARE(run(op("pick"), &answer), QString());
        QCOMPARE(answer, (QJsonObject{{QStringLiteral("name"), QStringLiteral("a_b.pdf")},
                                      {QStringLiteral("size"), 65537},
                                      {QStringLiteral("type"), QStringLiteral("application/pdf")}}));
        // The desk lets go of the file, so the reads below have to be served from what the
        // transfer holds.
        m_desk.picked.reset();

        QCOMPARE(run(op("read", {{QStringLiteral("offset"), 0}}), &answer), QString());
        // The returned offset is where the next read begins: 0 + 65536 after the full block, then
        // 65536 + 1 after the single byte left.
        QCOMPARE(answer.value(QStringLiteral("offset")).toInteger(), 65536);
        QByteArray received = QByteArray::fromBase64(answer.value(QStringLiteral("data")).toString().toLatin1());
        QCOMPARE(run(op("read", {{QStringLiteral("offset"), 65536}}), &answer), QString());
        QCOMPARE(answer.value(QStringLiteral("offset")).toInteger(), 65537);
        received += QByteArray::fromBase64(answer.value(QStringLiteral("data")).toString().toLatin1());
        QCOMPARE(received, content);

        // The offset equals the size, so there is no byte left to read; the refusal also ends the
        // transfer.
        QCOMPARE(run(op("read", {{QStringLiteral("offset"), 65537}})), QStringLiteral("!Blocco non valido"));
        QVERIFY(!m_transfer->hasBuffer());
        QVERIFY(allZero(held));
    }

    void upload()
    {
        const QByteArray content = pattern(65536 + 10);
        QCOMPARE(run(op("begin", {{QStringLiteral("name"), QStringLiteral("con.txt")},
                                  {QStringLiteral("size"), content.size()}})),
                 QString());
        QJsonObject answer;
        QCOMPARE(run(op("chunk", {{QStringLiteral("offset"), 0},
                                  {QStringLiteral("data"), QString::fromLatin1(content.left(65536).toBase64())}}),
                     &answer),
                 QString());
        QCOMPARE(answer.value(QStringLiteral("offset")).toInteger(), 65536);
        // 65536 of 65546 bytes have arrived, so saving is refused and the partial file is dropped.
        // That is why the upload starts over with "begin" below.
        QCOMPARE(run(op("save")), QStringLiteral("!File incompleto"));

        QCOMPARE(run(op("begin", {{QStringLiteral("name"), QStringLiteral("con.txt")}, {QStringLiteral("size"), content.size()}})),
                 QString());
        run(op("chunk", {{QStringLiteral("offset"), 0}, {QStringLiteral("data"), QString::fromLatin1(content.left(65536).toBase64())}}));
        run(op("chunk", {{QStringLiteral("offset"), 65536}, {QStringLiteral("data"), QString::fromLatin1(content.mid(65536).toBase64())}}));
        // The answers of the two chunks above are not looked at: had one been refused, the file
        // would be gone and this save would fail.
        QCOMPARE(run(op("save"), &answer), QString());
        QCOMPARE(answer, (QJsonObject{{QStringLiteral("saved"), true}}));
        QCOMPARE(m_desk.savedName, QStringLiteral("_con.txt"));
        // The size is checked first because allZero would also accept an empty array.
        QCOMPARE(m_desk.savedBytes.size(), content.size());
        // The bytes were handed over and zeroed once the save dialog was done with them.
        QVERIFY(allZero(m_desk.savedBytes));
        QVERIFY(!m_transfer->hasBuffer());
        // Finishing the transfer also stops its idle timer, so none is left to fire later.
        QCOMPARE(m_clock->activeTimerCount(), 0);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("failure");
        const auto chunk = [](const QJsonValue &offset, const QJsonValue &data) {
            return op("chunk", {{QStringLiteral("offset"), offset}, {QStringLiteral("data"), data}});
        };
        // Every row runs after "begin" of 100 bytes and one chunk of 10 at offset 0.
        QTest::newRow("repeated offset") << chunk(0, QString::fromLatin1(pattern(10).toBase64())) << "!Blocco non valido";
        // Ten bytes are in, so the next chunk has to start at 10; going back to 0 is refused and
        // not treated as a repeat.
        QTest::newRow("data not text") << chunk(10, 5) << "!Blocco non valido";
        // A full block of 65536 bytes is 87384 characters in Base64 (21846 groups of 4), so 87385
        // is one too long whatever it contains.
        QTest::newRow("text too long") << chunk(10, QString(87385, QLatin1Char('A'))) << "!Blocco non valido";
        QTest::newRow("empty block") << chunk(10, QString()) << "!Dimensione non valida";
        // 10 + 91 is 101, one byte more than the 100 announced by "begin".
        QTest::newRow("past the size") << chunk(10, QString::fromLatin1(pattern(91).toBase64())) << "!Dimensione non valida";
        QTest::newRow("malformed Base64") << chunk(10, QStringLiteral("@@@@")) << "!Invalid Base64 data";
        // A "begin" does not replace a file in progress. It is refused and, like the other
        // refusals in this table, costs the page the file it had.
        QTest::newRow("second begin") << op("begin", {{QStringLiteral("name"), QStringLiteral("b.txt")}, {QStringLiteral("size"), 5}})
                                      << "!File non valido";
        // The offset fits the ten bytes received, so the refusal comes from the direction: an
        // upload in progress cannot be read back.
        QTest::newRow("read while receiving") << op("read", {{QStringLiteral("offset"), 10}}) << "!Blocco non valido";
        QTest::newRow("unknown operation") << op("delete") << "!Operazione non valida";
    }
    void refusedRequests()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, failure);
        // Brings the transfer into the state the table assumes, 10 of 100 bytes received, and
        // checks that on the way.
        QCOMPARE(run(op("begin", {{QStringLiteral("name"), QStringLiteral("a.txt")}, {QStringLiteral("size"), 100}})), QString());
        QCOMPARE(run(op("chunk", {{QStringLiteral("offset"), 0}, {QStringLiteral("data"), QString::fromLatin1(pattern(10).toBase64())}})),
                 QString());
        QCOMPARE(run(request), failure);
        // Every refusal drops the file: the page starts again from "begin".
        QVERIFY(!m_transfer->hasBuffer());
        QCOMPARE(run(op("save")), QStringLiteral("!File incompleto"));
    }

    void beginChecks_data()
    {
        // Name and size are raw JSON values so that rows can send the wrong type as well as a
        // wrong value.
        QTest::addColumn<QJsonValue>("name");
        QTest::addColumn<QJsonValue>("size");
        QTest::addColumn<QString>("failure");
        QTest::newRow("size 0") << QJsonValue(QStringLiteral("a.txt")) << QJsonValue(0) << "!Il file è vuoto.";
        QTest::newRow("size with a fraction") << QJsonValue(QStringLiteral("a.txt")) << QJsonValue(12.5) << "!File non valido";
        QTest::newRow("size as text") << QJsonValue(QStringLiteral("a.txt")) << QJsonValue(QStringLiteral("12")) << "!File non valido";
        QTest::newRow("name not text") << QJsonValue(3) << QJsonValue(12) << "!File non valido";
        // Dots and blanks are stripped from the name, and here nothing is left.
        QTest::newRow("name refused") << QJsonValue(QStringLiteral(" . ")) << QJsonValue(12) << "!Nome file non valido";
        QTest::newRow("type refused") << QJsonValue(QStringLiteral("a.exe")) << QJsonValue(12) << "!Formato allegato non supportato.";
        // The limit is applied to the announced size, so an oversized file is refused before its
        // first chunk.
        QTest::newRow("image too large") << QJsonValue(QStringLiteral("a.jpg")) << QJsonValue(10485761)
                                         << "!Il limite per questo allegato è 10 MB.";
    }
    void beginChecks()
    {
        QFETCH(QJsonValue, name);
        QFETCH(QJsonValue, size);
        QFETCH(QString, failure);
        QCOMPARE(run(op("begin", {{QStringLiteral("name"), name}, {QStringLiteral("size"), size}})), failure);
        // A refused "begin" leaves nothing behind that a later chunk could be added to.
        QVERIFY(!m_transfer->hasBuffer());
    }

    // A held file is dropped 120 s after the last request, and by a second pick.
    void idleAndSecondPick()
    {
        QCOMPARE(run(op("begin", {{QStringLiteral("name"), QStringLiteral("a.txt")}, {QStringLiteral("size"), 20}})), QString());
        // One second short of the limit, so the file is still held and the chunk is accepted. That
        // chunk restarts the count: the file goes at 119 + 120 = 239 seconds, not at 120.
        m_clock->advance(119s);
        QCOMPARE(run(op("chunk", {{QStringLiteral("offset"), 0}, {QStringLiteral("data"), QString::fromLatin1(pattern(10).toBase64())}})),
                 QString());
        m_clock->advance(120s);
        QVERIFY(!m_transfer->hasBuffer());
        QCOMPARE(run(op("chunk", {{QStringLiteral("offset"), 10}, {QStringLiteral("data"), QString::fromLatin1(pattern(10).toBase64())}})),
                 QStringLiteral("!Blocco non valido"));

        m_desk.picked = CommunicationPickedFile{QStringLiteral("a.txt"), pattern(5)};
        QCOMPARE(run(op("pick")), QString());
        // The first pick copied the file, and the copy still shares its bytes with the desk, so
        // this third reference sees the buffer the transfer holds.
        const QByteArray held = m_desk.picked->bytes;
        QCOMPARE(run(op("pick")), QStringLiteral("!Trasferimento in corso"));
        QVERIFY(!m_transfer->hasBuffer());
        QVERIFY(allZero(held));

        // With no file on the desk the dialog counts as cancelled, which is an ordinary answer and
        // not a failure. It also shows that the refused second pick did not block the transfer.
        m_desk.picked.reset();
        QJsonObject answer;
        QCOMPARE(run(op("pick"), &answer), QString());
        QCOMPARE(answer, (QJsonObject{{QStringLiteral("cancelled"), true}}));
        // Releasing is accepted although no file is held.
        QCOMPARE(run(op("release"), &answer), QString());
    }

    // One request at a time: while the pick dialog is open others are refused; closing meanwhile
    // zeroes what was picked.
    void busyAndClosed()
    {
        m_desk.picked = CommunicationPickedFile{QStringLiteral("a.txt"), pattern(5)};
        // Taken before the pick starts, because the desk's bytes are the ones the transfer will
        // receive when the dialog returns.
        const QByteArray held = m_desk.picked->bytes;
        m_desk.holdPick = true;
        // Runs up to the co_await in pickFrom and stays suspended there, which leaves the request
        // unfinished and its handle in m_desk.release.
        auto picking = start(m_transfer->handle(op("pick")));
        QVERIFY(!picking->done);
        QCOMPARE(run(op("release")), QStringLiteral("!Trasferimento non disponibile"));
        // Closing does not end the waiting pick; it finishes only when the dialog returns. The
        // bytes arrive after the close, and the transfer has to wipe them then.
        m_transfer->dispose();
        m_desk.holdPick = false;
        // Resuming runs the rest of the pick within this call, so the outcome can be checked on
        // the next line without an event loop.
        m_desk.release.resume();
        QVERIFY(picking->done);
        QCOMPARE(picking->failure, QStringLiteral("Chiuso"));
        QVERIFY(allZero(held));
        // The pick is over, so this refusal comes from the close, which is final; the text is the
        // same as for a busy transfer.
        QCOMPARE(run(op("release")), QStringLiteral("!Trasferimento non disponibile"));
    }
};

MORVANE_TEST_GUILESS_MAIN(CommunicationsRulesTest)
#include "communications_rules_test.moc"
