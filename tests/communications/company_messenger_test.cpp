/*
 * Drives a CompanyMessenger through its public calls and checks both ends: the commands that reach
 * the fake page, and what the user is left with in the composer and the notices. Each test calls
 * open() to build the window, notice host, page and messenger, then usually publishes a JSON
 * snapshot as the page's state and awaits a coroutine such as send() or pickAttachment(). The
 * page's hooks decide whether a command is answered, refused or given extra data, so they are set
 * before the command they affect. BlockStream plays the picked file, handed over in blocks or as a
 * device. The fixture's members are shared, and cleanup() drops them after each test function and
 * data row.
 */
#include "fake_chat_page.h"
#include "runner/test_entry.h"

#include "pages/communications/company_messenger.h"
#include "screen/message_host.h"
#include "services/communications/chat_bridge.h"
#include "services/communications/chat_file_stream.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"
#include "widgets/communications/publish_dialog.h"
#include "support/await.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace {

QJsonObject room(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("preview"), QString()}};
}

// Page state with the same two rooms whatever is selected; the selected id doubles as the title.
// Only chat.send is granted, so a test that needs another right has to replace "features" itself.
// An empty `selected` means no room is open.
QJsonObject snapshot(const QString &selected, int pendingFiles = 0)
{
    QJsonArray files;
    // Only the number of pending files matters to the tests: 5 gives foto0.jpg to foto4.jpg, and 0
    // leaves the array empty.
    for (int i = 0; i < pendingFiles; ++i)
        files.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("foto%1.jpg").arg(i)}});
    return {{QStringLiteral("selected"), selected},
            {QStringLiteral("features"), QJsonObject{{QStringLiteral("chat.send"), true}}},
            {QStringLiteral("rooms"), QJsonArray{room(QStringLiteral("A"), QStringLiteral("Anna")),
                                                 room(QStringLiteral("B"), QStringLiteral("Bruno"))}},
            {QStringLiteral("title"), selected},
            {QStringLiteral("messages"), QJsonArray()},
            {QStringLiteral("files"), files},
            {QStringLiteral("members"), QJsonArray()}};
}

// A file that arrives in the given blocks, and as a device when `asDevice`.
class BlockStream final : public ChatFileStream
{
public:
    BlockStream(QString name, QList<QByteArray> blocks, bool asDevice = false)
        : m_name(std::move(name)), m_blocks(std::move(blocks)), m_asDevice(asDevice)
    {
        // Sums the member, not the parameter: `blocks` has already been moved from by the time the
        // body runs.
        for (const QByteArray &block : m_blocks)
            m_size += block.size();
    }
    // Null tells the caller that there is no device and that it has to read through next(). The
    // buffer gets its own joined copy, so opening it uses up none of the blocks.
    std::unique_ptr<QIODevice> openDevice() const override
    {
        if (!m_asDevice)
            return nullptr;
        auto buffer = std::make_unique<QBuffer>();
        // The data has to be set before open(), since QBuffer ignores setData() on an open buffer.
        buffer->setData(m_blocks.join());
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    QString name() const override { return m_name; }
    qint64 size() const override { return m_size; }
    QCoro::Task<QByteArray> next() override
    {
        // An empty array marks the end of the file, so a test must not put an empty block in the
        // middle. The check also keeps takeFirst() off an empty list, where it is not allowed.
        co_return m_blocks.isEmpty() ? QByteArray() : m_blocks.takeFirst();
    }
    // With the blocks gone, the following next() reports the end of the file; size() still gives
    // the original total.
    void cancel() override { m_blocks.clear(); }

private:
    QString m_name;
    QList<QByteArray> m_blocks;
    bool m_asDevice = false;
    // Total fixed at construction; it does not shrink as next() takes blocks away.
    qint64 m_size = 0;
};

} // namespace

// The messenger's commands over a fake chat page: transaction ids, unsent texts, one command at a
// time, chunked uploads and the failures the user reads.
class CompanyMessengerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<MessageHost> m_host;
    std::unique_ptr<FakeChatPage> m_page;
    // Not owned here: the messenger is a child of m_window and is deleted with it.
    CompanyMessenger *m_messenger = nullptr;

    // Builds a new fixture; by default the page is connected and there is neither a file opener
    // nor an uploader. Call it once per test function: a second call would replace m_window,
    // destroying the old window while the old host still exists.
    CompanyMessenger *open(bool connected = true, CompanyMessenger::FileOpener opener = {},
                           CompanyMessenger::Uploader uploader = {})
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_host = std::make_unique<MessageHost>(m_window.get());
        m_page = std::make_unique<FakeChatPage>();
        CompanyMessenger::Options options;
        // The factory comes from m_page, so the page has to exist before the messenger that builds
        // its frame with it.
        options.frameFactory = m_page->frames(connected);
        options.fileOpener = std::move(opener);
        options.uploader = std::move(uploader);
        m_messenger = new CompanyMessenger({}, options, m_window.get());
        m_messenger->resize(1000, 700);
        m_window->show();
        return m_messenger;
    }

    void type(const QString &text) { m_messenger->composer()->setPlainText(text); }
    QStringList snackBars() const { return m_host->visibleTexts(); }

private slots:
    // QTest runs this after each test function and each data row. The order matters: the host goes
    // while the window it was given is still alive, the window then deletes the messenger, and the
    // page goes last because the messenger's frames come from it.
    void cleanup()
    {
        m_messenger = nullptr;
        m_host.reset();
        m_window.reset();
        m_page.reset();
    }

    // A transaction id may be reused only for an unchanged retry after a failure, so that the
    // first row alone expects the same id. A changed text, room or file list makes it a new
    // message, and so does repeating a text that was already sent.
    void transactionIds_data()
    {
        QTest::addColumn<bool>("firstSucceeds");
        QTest::addColumn<QString>("change"); // "", "text", "room", "files"
        QTest::addColumn<bool>("sameId");
        QTest::newRow("unchanged retry after a failure") << false << "" << true;
        QTest::newRow("text changed after a failure") << false << "text" << false;
        QTest::newRow("room changed after a failure") << false << "room" << false;
        QTest::newRow("pending files changed after a failure") << false << "files" << false;
        QTest::newRow("same text again after a success") << true << "" << false;
    }

    void transactionIds()
    {
        QFETCH(bool, firstSucceeds);
        QFETCH(QString, change);
        QFETCH(bool, sameId);
        open();
        int sends = 0;
        m_page->failWith = [&sends, firstSucceeds](const QJsonObject &command) -> std::optional<QString> {
            // The order of the conditions matters: the counter moves only for a "send" in a row
            // whose first attempt must fail. The first such send makes it 1 and is refused, the
            // second makes it 2 and passes.
            if (command.value(QStringLiteral("action")) != QStringLiteral("send") || firstSucceeds || ++sends > 1)
                return std::nullopt;
            return QStringLiteral("Invio non riuscito.");
        };
        m_page->publish(snapshot(QStringLiteral("A")));
        type(QStringLiteral("Ciao"));
        awaitTask(m_messenger->send());
        const QString first = m_page->last(QStringLiteral("send")).value(QStringLiteral("transaction")).toString();
        QVERIFY(!first.isEmpty());
        // The composer is emptied only by a successful send; after a failure the text stays there
        // for the retry.
        QCOMPARE(m_messenger->composer()->toPlainText().isEmpty(), firstSucceeds);
        if (!firstSucceeds)
            QCOMPARE(snackBars(), QStringList{QStringLiteral("Invio non riuscito.")});
        // A success has cleared the composer, so the same text is typed again; the new id then
        // cannot be put down to a different text.
        if (firstSucceeds)
            type(QStringLiteral("Ciao"));
        if (change == QLatin1String("text"))
            type(QStringLiteral("Ciao!"));
        else if (change == QLatin1String("room")) {
            m_page->publish(snapshot(QStringLiteral("B")));
            // Changing room swaps the composer's text for that room's own draft, so "Ciao" is
            // typed again to leave the room as the only difference.
            type(QStringLiteral("Ciao"));
        }
        else if (change == QLatin1String("files"))
            m_page->publish(snapshot(QStringLiteral("A"), 1));
        awaitTask(m_messenger->send());
        const QString second = m_page->last(QStringLiteral("send")).value(QStringLiteral("transaction")).toString();
        QCOMPARE(second == first, sameId);
        // Proves that the second send reached the page. Without it, last() could return the first
        // command again and the "same id" row would pass by accident.
        QCOMPARE(m_page->actions().count(QStringLiteral("send")), 2);
    }

    // Drafts are kept per room: publishing another selected room stores the current text and
    // brings back that room's own, or an empty composer if it has none.
    void unsentTextsFollowTheRoom()
    {
        open();
        m_page->publish(snapshot(QStringLiteral("A")));
        type(QStringLiteral("bozza per Anna"));
        m_page->publish(snapshot(QStringLiteral("B")));
        QCOMPARE(m_messenger->composer()->toPlainText(), QString());
        type(QStringLiteral("per Bruno"));
        m_page->publish(snapshot(QStringLiteral("A")));
        QCOMPARE(m_messenger->composer()->toPlainText(), QStringLiteral("bozza per Anna"));

        // Sent: A's draft is gone; B's stays.
        awaitTask(m_messenger->send());
        QCOMPARE(m_page->last(QStringLiteral("send")).value(QStringLiteral("text")).toString(),
                 QStringLiteral("bozza per Anna"));
        QCOMPARE(m_messenger->composer()->toPlainText(), QString());
        // The entry itself must be gone from the map, not merely be empty.
        QVERIFY(!m_messenger->unsentTexts().contains(QStringLiteral("A")));
        m_page->publish(snapshot(QStringLiteral("B")));
        QCOMPARE(m_messenger->composer()->toPlainText(), QStringLiteral("per Bruno"));
        // Coming back to A shows that the sent text is not restored from a leftover draft.
        m_page->publish(snapshot(QStringLiteral("A")));
        QCOMPARE(m_messenger->composer()->toPlainText(), QString());
    }

    void aSecondCommandIsDroppedButTheOverlayStillCloses()
    {
        open();
        // Leaves commands unanswered until answer() is called, which keeps the first one in
        // progress for as long as the test needs.
        m_page->answerAtOnce = false;
        m_page->publish(snapshot(QString()));
        // perform() runs up to its wait for the page straight away, so the messenger is busy on
        // the next line. The task is kept in order to be awaited once the page has answered.
        auto older = m_messenger->perform(QStringLiteral("older"));
        QVERIFY(m_messenger->isBusy());
        // The refused command finishes at once with false; if it were queued behind "older", this
        // wait could not end before the answer given further down.
        QVERIFY(!awaitTask(m_messenger->perform(QStringLiteral("select"), {{QStringLiteral("roomId"), QStringLiteral("A")}})));
        m_page->bridge->showOverlay(true);
        QVERIFY(m_messenger->frame()->width() > 1);
        awaitTask(m_messenger->overlay(QStringLiteral("closePreview")));
        QVERIFY(!m_page->bridge->overlayVisible());
        // Without an overlay the frame shrinks back to a single pixel instead of being removed, so
        // the page stays loaded.
        QCOMPARE(m_messenger->frame()->size(), QSize(1, 1));
        // Neither the dropped "select" nor the closing of the overlay shows up as a page command.
        QCOMPARE(m_page->actions(), QStringList{QStringLiteral("older")});

        m_page->answer(m_page->sent.first());
        QVERIFY(awaitTask(std::move(older)));
        QVERIFY(!m_messenger->isBusy());
    }

    // Slices hold at most 65536 bytes. In the first row 150 KiB is 153600 bytes, so the third
    // slice starts at 131072 and has 22528 left. In the second row the first block of 102400 ends
    // with a slice of 36864; it is not topped up from the next block, whose 51200 bytes start at
    // offset 102400.
    void uploadsInSlices_data()
    {
        QTest::addColumn<QList<int>>("blocks");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<QList<int>>("lengths");
        QTest::newRow("150 KiB in one block") << QList<int>{150 * 1024} << QList<int>{0, 65536, 131072}
                                              << QList<int>{65536, 65536, 22528};
        QTest::newRow("a slice never spans two blocks") << QList<int>{100 * 1024, 50 * 1024}
                                                        << QList<int>{0, 65536, 102400}
                                                        << QList<int>{65536, 36864, 51200};
    }

    void uploadsInSlices()
    {
        QFETCH(QList<int>, blocks);
        QFETCH(QList<int>, offsets);
        QFETCH(QList<int>, lengths);
        QList<QByteArray> content;
        QByteArray whole;
        for (int i = 0; i < blocks.size(); ++i) {
            // Each block is filled with its own letter, so that blocks sent in the wrong order
            // would show in the final comparison.
            content << QByteArray(blocks.at(i), char('a' + i));
            whole += content.last();
        }
        open(true, [content]() -> QCoro::Task<std::unique_ptr<ChatFileStream>> {
            co_return std::make_unique<BlockStream>(QStringLiteral("rapporto.pdf"), content);
        });
        m_page->publish(snapshot(QStringLiteral("A")));
        awaitTask(m_messenger->pickAttachment());

        QStringList expected{QStringLiteral("attachBegin")};
        for (int i = 0; i < offsets.size(); ++i)
            expected << QStringLiteral("attachChunk");
        expected << QStringLiteral("attachFinish");
        QCOMPARE(m_page->actions(), expected);
        const QJsonObject begin = m_page->sent.first().value(QStringLiteral("args")).toObject();
        QCOMPARE(begin.value(QStringLiteral("name")).toString(), QStringLiteral("rapporto.pdf"));
        // The test's stream supplies a name, a size and bytes but no MIME type; the ".pdf" name is
        // the only hint to it.
        QCOMPARE(begin.value(QStringLiteral("mime")).toString(), QStringLiteral("application/pdf"));
        QCOMPARE(begin.value(QStringLiteral("size")).toInteger(), whole.size());
        QByteArray received;
        for (int i = 0; i < offsets.size(); ++i) {
            // Entry 0 is attachBegin, so slice i is command i + 1. Entries of `sent` are whole
            // commands with their fields under "args", whereas last() is read for the fields
            // directly.
            const QJsonObject args = m_page->sent.at(i + 1).value(QStringLiteral("args")).toObject();
            QCOMPARE(args.value(QStringLiteral("offset")).toInt(), offsets.at(i));
            // The bytes travel as base64 text inside JSON, so lengths are compared after decoding;
            // offsets count raw bytes as well.
            const QByteArray slice = QByteArray::fromBase64(args.value(QStringLiteral("data")).toString().toLatin1());
            QCOMPARE(slice.size(), lengths.at(i));
            received += slice;
        }
        QCOMPARE(received, whole);
        QVERIFY(!m_messenger->isBusy());
        QCOMPARE(snackBars(), QStringList());
    }

    void aSixthFileIsRefusedAndCancelled()
    {
        open(true, []() -> QCoro::Task<std::unique_ptr<ChatFileStream>> {
            co_return std::make_unique<BlockStream>(QStringLiteral("sesta.jpg"), QList<QByteArray>{QByteArray(100, 'x')});
        });
        // Five files are already pending, which is the limit. The sixth is turned away before
        // attachBegin, and the only command the page sees is the cancel.
        m_page->publish(snapshot(QStringLiteral("A"), 5));
        awaitTask(m_messenger->pickAttachment());
        QCOMPARE(m_page->actions(), QStringList{QStringLiteral("attachCancel")});
        QCOMPARE(snackBars(), QStringList{QStringLiteral("Operazione non riuscita. Riprova.")});
        QVERIFY(!m_messenger->isBusy());
    }

    void aFailedChunkCancelsTheUpload()
    {
        open(true, []() -> QCoro::Task<std::unique_ptr<ChatFileStream>> {
            // 70000 bytes would take two slices, 65536 and 4464. The single attachChunk expected
            // below therefore also shows that nothing more is sent after the first refusal.
            co_return std::make_unique<BlockStream>(QStringLiteral("nota.txt"), QList<QByteArray>{QByteArray(70000, 'x')});
        });
        // Only chunks are refused, so the attachCancel that follows is still accepted.
        m_page->failWith = [](const QJsonObject &command) -> std::optional<QString> {
            if (command.value(QStringLiteral("action")) == QStringLiteral("attachChunk"))
                return QStringLiteral("Allegato rifiutato.");
            return std::nullopt;
        };
        m_page->publish(snapshot(QStringLiteral("A")));
        awaitTask(m_messenger->pickAttachment());
        QCOMPARE(m_page->actions(), (QStringList{QStringLiteral("attachBegin"), QStringLiteral("attachChunk"),
                                                 QStringLiteral("attachCancel")}));
        // The page's own message reaches the user here, unlike the general text shown when the
        // messenger itself refuses a sixth file.
        QCOMPARE(snackBars(), QStringList{QStringLiteral("Allegato rifiutato.")});
    }

    // A page that hands over its chat session gets the file from the chat server, sent from the
    // file's own device, and then only its id; without the token, a device or an uploader, the
    // slices go over the bridge as before. A failed send cancels at the page.
    void uploadsStraightToTheChatServer_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("uploader");
        QTest::addColumn<bool>("sendFails");
        QTest::addColumn<QStringList>("actions");
        const QStringList direct{QStringLiteral("attachBegin"), QStringLiteral("attachFinish")};
        // Two chunks because the test file has 70003 bytes: one slice of 65536 and one of 4467.
        const QStringList slices{QStringLiteral("attachBegin"), QStringLiteral("attachChunk"), QStringLiteral("attachChunk"),
                                 QStringLiteral("attachFinish")};
        QTest::newRow("token, device and uploader: straight") << true << true << true << false << direct;
        QTest::newRow("no token from the page: slices") << false << true << true << false << slices;
        QTest::newRow("a stream without a device: slices") << true << false << true << false << slices;
        QTest::newRow("no uploader: slices") << true << true << false << false << slices;
        // The upload has begun at the page by the time the uploader throws, so it is ended with
        // attachCancel and attachFinish is not sent.
        QTest::newRow("the chat server refuses: cancelled")
            << true << true << true << true << QStringList{QStringLiteral("attachBegin"), QStringLiteral("attachCancel")};
    }

    void uploadsStraightToTheChatServer()
    {
        QFETCH(bool, token);
        QFETCH(bool, device);
        QFETCH(bool, uploader);
        QFETCH(bool, sendFails);
        QFETCH(QStringList, actions);
        const QByteArray content = QByteArray(70000, 'v') + QByteArray(3, 'w');
        QByteArray sent;
        QString usedToken;
        // Records what it is given through references to the test's locals; that holds because
        // pickAttachment() is awaited before they go out of scope.
        CompanyMessenger::Uploader send = [&](std::shared_ptr<QIODevice> from, QString name, QString mime,
                                              QString chatToken) -> QCoro::Task<qint64> {
            if (sendFails)
                throw AppException(QStringLiteral("Allegato non caricato."));
            sent = from->readAll();
            usedToken = chatToken;
            // The id is 41 only if both name and MIME type arrived as expected, so checking for 41
            // in attachFinish checks them too.
            co_return name == QStringLiteral("sopralluogo.mp4") && mime == QStringLiteral("video/mp4") ? 41 : 0;
        };
        open(
            true,
            [content, device]() -> QCoro::Task<std::unique_ptr<ChatFileStream>> {
                co_return std::make_unique<BlockStream>(QStringLiteral("sopralluogo.mp4"), QList<QByteArray>{content},
                                                        device);
            },
            uploader ? send : CompanyMessenger::Uploader());
        // The token travels in the answer to attachBegin. In the row without it the hook stays
        // unset, and the messenger has to fall back to slices even though a device and an uploader
        // are there.
        if (token) {
            m_page->dataFor = [](const QJsonObject &command) {
                return command.value(QStringLiteral("action")) == QStringLiteral("attachBegin")
                           ? QJsonObject{{QStringLiteral("uploadToken"), QStringLiteral("sessione-chat")}}
                           : QJsonObject();
            };
        }
        m_page->publish(snapshot(QStringLiteral("A")));
        awaitTask(m_messenger->pickAttachment());

        QCOMPARE(m_page->actions(), actions);
        QVERIFY(!m_messenger->isBusy());
        if (actions == QStringList{QStringLiteral("attachBegin"), QStringLiteral("attachFinish")}) {
            QCOMPARE(sent, content);
            QCOMPARE(usedToken, QStringLiteral("sessione-chat"));
            QCOMPARE(m_page->last(QStringLiteral("attachFinish")).value(QStringLiteral("id")).toInteger(), 41);
        } else if (sendFails) {
            // The uploader's own exception text is not shown; the user gets the general message.
            QCOMPARE(snackBars(), QStringList{QStringLiteral("Operazione non riuscita. Riprova.")});
        } else {
            // In the rows that fall back to slices the uploader must not have read anything, not
            // even before the fallback.
            QVERIFY(sent.isEmpty());
        }
    }

    // The page never connects and no snapshot is published. send() must still finish, tell the
    // user, keep the text and leave the messenger free for another try.
    void notConnectedKeepsTheText()
    {
        open(false);
        type(QStringLiteral("Messaggio importante"));
        awaitTask(m_messenger->send());
        QCOMPARE(snackBars(), QStringList{QStringLiteral("Collegamento non pronto.")});
        QCOMPARE(m_messenger->composer()->toPlainText(), QStringLiteral("Messaggio importante"));
        QVERIFY(!m_messenger->isBusy());
    }

    void publishRequestsNeedTheRight()
    {
        open();
        m_page->publish(snapshot(QStringLiteral("A")));
        m_messenger->setPublishRequests(1);
        // That something does not appear cannot be polled for, so a fixed wait gives a dialog
        // opened late the chance to show up.
        QTest::qWait(50);
        QVERIFY(!m_window->findChild<PublishDialog *>());

        QJsonObject data = snapshot(QStringLiteral("A"));
        // insert() replaces the whole "features" object, so chat.send is gone here and publishing
        // is shown to depend on board.publish alone.
        data.insert(QStringLiteral("features"), QJsonObject{{QStringLiteral("board.publish"), true}});
        m_page->publish(data);
        // The value is a running count of requests, so a new request needs a new number; the one
        // made without the right does not open a dialog.
        m_messenger->setPublishRequests(2);
        PublishDialog *dialog = nullptr;
        // The assignment is repeated on each poll until the dialog exists; the extra parentheses
        // mark it as intended rather than a comparison.
        QTRY_VERIFY((dialog = m_window->findChild<PublishDialog *>()));
        // Blanks only: "Pubblica" does nothing.
        dialog->editor()->setPlainText(QStringLiteral("  \n "));
        dialog->publishButton()->click();
        QVERIFY(dialog->isVisible());
        dialog->editor()->setPlainText(QStringLiteral("  Riunione lunedì alle 9\n"));
        dialog->publishButton()->click();
        // A single publish in the list also confirms that the click on the blank text sent
        // nothing.
        QTRY_COMPARE(m_page->actions(), QStringList{QStringLiteral("publish")});
        const QJsonObject args = m_page->last(QStringLiteral("publish"));
        // The surrounding blanks and the line break are trimmed before sending.
        QCOMPARE(args.value(QStringLiteral("text")).toString(), QStringLiteral("Riunione lunedì alle 9"));
        QVERIFY(isUuid(args.value(QStringLiteral("transaction")).toString()));
    }

    // Each new search request flips the search: the first opens it and the second closes it. The
    // second half puts the page into failure and checks that retry() starts over with a new frame
    // without losing the draft.
    void searchRequestsToggleAndRetryRebuildsTheFrame()
    {
        open();
        m_messenger->setSearchRequests(1);
        QVERIFY(m_messenger->isSearching());
        m_messenger->setSearchRequests(2);
        QVERIFY(!m_messenger->isSearching());

        m_page->publish(snapshot(QStringLiteral("A")));
        type(QStringLiteral("resta"));
        m_page->bridge->receive({{QStringLiteral("type"), QStringLiteral("morvane.failure")}});
        // A QPointer turns null when its widget is destroyed. It is checked right after retry()
        // with no event loop in between, so the old frame has to be deleted at once, not through
        // deleteLater().
        const QPointer<QWidget> oldFrame = m_messenger->frame();
        m_messenger->retry();
        QCOMPARE(m_messenger->frameGeneration(), 1);
        QVERIFY(!oldFrame);
        QVERIFY(m_messenger->frame());
        // After the retry the bridge starts empty, with neither the earlier error nor the old
        // snapshot.
        QVERIFY(!m_page->bridge->error() && !m_page->bridge->snapshot());
        // The draft waits for its room to come back with the next snapshot.
        m_page->publish(snapshot(QStringLiteral("A")));
        QCOMPARE(m_messenger->composer()->toPlainText(), QStringLiteral("resta"));
    }
};

MORVANE_TEST_MAIN(CompanyMessengerTest)

#include "company_messenger_test.moc"
