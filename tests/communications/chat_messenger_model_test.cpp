/*
 * Runs ChatMessengerModel::pickAttachment() against a fake page, one table row per case. A row
 * supplies a file with a declared name and size, a page that already holds some attachments, and
 * perhaps a command the page refuses. The test then compares the exact list of commands the page
 * received, the failure text signalled by the model and whether the file stream was cancelled. The
 * page has to be linked to the model's bridge and publish its snapshot before the file is picked.
 */
#include "fake_chat_page.h"
#include "runner/test_entry.h"

#include "services/communications/chat_bridge.h"
#include "services/communications/chat_file_stream.h"
#include "services/communications/chat_messenger_model.h"
#include "support/await.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A file of `size` bytes as it declares it, read in one block of real bytes.
class DeclaredStream final : public ChatFileStream
{
public:
    DeclaredStream(QString name, qint64 size, bool *cancelled) : m_name(std::move(name)), m_size(size), m_cancelled(cancelled)
    {
    }
    QString name() const override { return m_name; }
    qint64 size() const override { return m_size; }
    QCoro::Task<QByteArray> next() override
    {
        // The first call gives min(size, 1000) bytes and later calls an empty block: a size of 100
        // yields 100 bytes, while a file declared as 200 MiB costs 1000 bytes of memory.
        const QByteArray block = m_read ? QByteArray() : QByteArray(int(qMin<qint64>(m_size, 1000)), 'x');
        m_read = true;
        co_return block;
    }
    void cancel() override { *m_cancelled = true; }

private:
    QString m_name;
    qint64 m_size;
    // Points at a flag in the test function, since the stream itself is handed over by unique_ptr
    // and is out of the test's reach afterwards.
    bool *m_cancelled;
    bool m_read = false;
};

// A page state with room "A" selected and sending allowed, listing `files` attachments named
// foto0.jpg, foto1.jpg and so on. Their number is what the limit on attachments is tested with.
QJsonObject withFiles(int files)
{
    QJsonArray names;
    for (int i = 0; i < files; ++i)
        names.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("foto%1.jpg").arg(i)}});
    return {{QStringLiteral("selected"), QStringLiteral("A")},
            {QStringLiteral("features"), QJsonObject{{QStringLiteral("chat.send"), true}}},
            {QStringLiteral("rooms"), QJsonArray()},
            {QStringLiteral("messages"), QJsonArray()},
            {QStringLiteral("files"), names},
            {QStringLiteral("members"), QJsonArray()}};
}

} // namespace

// The upload of a chosen file as the model runs it against a page: what reaches the page, what
// the user is told, and that the file stops being read once the upload failed.
class ChatMessengerModelTest final : public QObject
{
    Q_OBJECT

private slots:
    void upload_data();
    void upload();
};

void ChatMessengerModelTest::upload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("attached");
    QTest::addColumn<QString>("refusedAction"); // the page answers this command with an error
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("cancelled");
    const QString generic = QStringLiteral("Operazione non riuscita. Riprova.");
    // Four files attached leave room for this fifth one; the next row starts from five and is
    // refused. The 100 bytes fit one block, hence a single attachChunk.
    QTest::newRow("sent") << "nota.txt" << qint64(100) << 4 << QString()
                          << QStringList{"attachBegin", "attachChunk", "attachFinish"} << QString() << false;
    // Refused before the page hears of the file; the page still forgets any upload it began.
    QTest::newRow("a sixth file") << "foto.jpg" << qint64(100) << 5 << QString() << QStringList{"attachCancel"}
                                  << generic << false;
    QTest::newRow("unknown type") << "setup.exe" << qint64(100) << 0 << QString() << QStringList{"attachCancel"}
                                  << generic << false;
    QTest::newRow("empty file") << "nota.txt" << qint64(0) << 0 << QString() << QStringList{"attachCancel"}
                                << generic << false;
    // 200 * 1024 * 1024 is 209715200 bytes, by declaration only; the refusal comes from size(),
    // before any attachBegin.
    QTest::newRow("over the image limit") << "foto.jpg" << qint64(200) * 1024 * 1024 << 0 << QString()
                                          << QStringList{"attachCancel"} << generic << false;
    QTest::newRow("page refuses the start") << "nota.txt" << qint64(100) << 0 << "attachBegin"
                                            << QStringList{"attachBegin", "attachCancel"} << "Allegato rifiutato."
                                            << false;
    // The one row where the stream is cancelled: the page had accepted the start, and the refusal
    // came once a block had been read.
    QTest::newRow("page refuses a slice") << "nota.txt" << qint64(100) << 0 << "attachChunk"
                                          << QStringList{"attachBegin", "attachChunk", "attachCancel"}
                                          << "Allegato rifiutato." << true;
}

void ChatMessengerModelTest::upload()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(int, attached);
    QFETCH(QString, refusedAction);
    QFETCH(QStringList, actions);
    QFETCH(QString, failure);
    QFETCH(bool, cancelled);
    // Declared before the model, so it outlives the model and any stream that still points at it.
    bool streamCancelled = false;
    ChatMessengerModel::Options options;
    options.fileOpener = [name, size, &streamCancelled]() -> QCoro::Task<std::unique_ptr<ChatFileStream>> {
        co_return std::make_unique<DeclaredStream>(name, size, &streamCancelled);
    };
    ChatMessengerModel model(options);
    FakeChatPage page;
    // Called for its effect of linking the page to the model's bridge. The returned object has no
    // parent and is not needed, so it is deleted at once.
    delete page.frames(true)({}, model.bridge(), nullptr);
    page.failWith = [refusedAction](const QJsonObject &command) -> std::optional<QString> {
        if (command.value(QStringLiteral("action")).toString() == refusedAction)
            return QStringLiteral("Allegato rifiutato.");
        return std::nullopt;
    };
    page.publish(withFiles(attached));
    // Created after the snapshot is published, so it counts failures of the upload alone.
    QSignalSpy failed(&model, &ChatMessengerModel::failed);

    awaitTask(model.pickAttachment());
    QCOMPARE(page.actions(), actions);
    // A failed upload is reported exactly once, even when the page is also told to cancel.
    QCOMPARE(failed.size(), failure.isEmpty() ? 0 : 1);
    if (!failure.isEmpty())
        QCOMPARE(failed.first().first().toString(), failure);
    QCOMPARE(streamCancelled, cancelled);
    // Checked for every row: a failed upload must release the model just as a finished one does.
    QVERIFY(!model.isBusy());
}

MORVANE_TEST_MAIN(ChatMessengerModelTest)
#include "chat_messenger_model_test.moc"
