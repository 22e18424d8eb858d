#include "services/communications/chat_messenger_model.h"

#include "models/communications/communication_attachment_policy.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "services/communications/chat_bridge.h"
#include "services/communications/local_chat_file_stream.h"
#include "services/printing/section_print_service.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

const QStringList kAttachmentExtensions{
    QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
    QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("wav"),
    QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mov"), QStringLiteral("pdf"),
    QStringLiteral("txt"), QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx")};

} // namespace

ChatMessengerModel::ChatMessengerModel(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_bridge(new ChatBridge(this))
    , m_alive(std::make_shared<bool>(true))
{
    connect(m_bridge, &ChatBridge::changed, this, &ChatMessengerModel::changed);
}

ChatMessengerModel::~ChatMessengerModel()
{
    dispose();
}

void ChatMessengerModel::dispose()
{
    if (!*m_alive)
        return;
    *m_alive = false;
    disconnect(m_bridge, nullptr, this, nullptr);
    // Commands still waiting end with "Chat chiusa.".
    m_bridge->dispose();
}

// ---- reading the snapshot ---------------------------------------------------------------------

const ChatSnapshot &ChatMessengerModel::snapshot() const
{
    static const ChatSnapshot none;
    const std::optional<ChatSnapshot> &published = m_bridge->snapshot();
    return published ? *published : none;
}

QString ChatMessengerModel::selected() const
{
    return snapshot().selected;
}

bool ChatMessengerModel::can(const QString &capability) const
{
    return snapshot().can(capability);
}

bool ChatMessengerModel::isBoard() const
{
    return m_options.board || snapshot().board;
}

QStringList ChatMessengerModel::optionEntries() const
{
    const bool manualKeys = snapshot().manualKeys;
    QStringList entries;
    if (manualKeys)
        entries << QStringLiteral("link");
    if (can(QStringLiteral("board.publish")))
        entries << QStringLiteral("publish");
    if (manualKeys)
        entries << QStringLiteral("security");
    return entries;
}

// ---- state of the widget's controls -----------------------------------------------------------

void ChatMessengerModel::setSearchRequests(int value)
{
    if (value == m_searchRequests)
        return;
    m_searchRequests = value;
    m_searching = !m_searching;
    emit changed();
}

bool ChatMessengerModel::setPublishRequests(int value)
{
    if (value == m_publishRequests)
        return false;
    m_publishRequests = value;
    return true;
}

void ChatMessengerModel::setSearchText(const QString &text)
{
    m_searchText = text;
    emit changed();
}

std::optional<QString> ChatMessengerModel::followSelection(const QString &composerText)
{
    const QString room = selected();
    if (room == m_selectedRoom)
        return std::nullopt;
    m_unsentTexts.insert(m_selectedRoom, composerText);
    m_selectedRoom = room;
    return m_unsentTexts.value(room);
}

// ---- commands ---------------------------------------------------------------------------------

void ChatMessengerModel::setBusy(bool busy)
{
    m_busy = busy;
    emit changed();
}

void ChatMessengerModel::fail(const std::exception_ptr &failure)
{
    QString text = QStringLiteral("Operazione non riuscita. Riprova.");
    try {
        std::rethrow_exception(failure);
    } catch (const StateException &stateError) {
        text = stateError.message();
    } catch (...) {
    }
    emit failed(text);
}

QCoro::Task<bool> ChatMessengerModel::perform(QString action, QJsonObject args)
{
    if (m_busy || !*m_alive)
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto call = m_bridge->command(action, args);
        const QJsonObject result = co_await std::move(call);
        if (action == QLatin1String("print") && *alive) {
            const ChatPrintout printout = ChatPrintout::fromMap(result);
            SectionPrintService printing;
            auto printed = printing.printList(QStringLiteral("Morvane"), printout.title, std::nullopt, printout.lines);
            co_await std::move(printed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return false;
    if (failure)
        fail(failure);
    setBusy(false);
    co_return !failure;
}

QCoro::Task<bool> ChatMessengerModel::send(QString text)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString room = selected();
    QJsonArray files;
    for (const ChatFile &file : snapshot().files)
        files.append(file.name);
    const QString key = room + QLatin1Char('\n') + text + QLatin1Char('\n')
                        + QString::fromUtf8(QJsonDocument(files).toJson(QJsonDocument::Compact));
    if (key != m_transactionKey) {
        m_transactionKey = key;
        m_transaction = newUuidV4();
    }
    auto sending = perform(QStringLiteral("send"),
                           {{QStringLiteral("text"), text}, {QStringLiteral("transaction"), m_transaction}});
    const bool sent = co_await std::move(sending);
    if (!sent || !*alive)
        co_return false;
    m_unsentTexts.remove(selected());
    m_transactionKey.clear();
    co_return true;
}

QCoro::Task<bool> ChatMessengerModel::removeChat(QString roomId)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto deleting = perform(QStringLiteral("delete"), {{QStringLiteral("roomId"), roomId}});
    const bool removed = co_await std::move(deleting);
    if (!removed || !*alive)
        co_return false;
    m_unsentTexts.remove(roomId);
    co_return true;
}

QCoro::Task<std::unique_ptr<ChatFileStream>> ChatMessengerModel::openFile()
{
    if (m_options.fileOpener) {
        auto opening = m_options.fileOpener();
        co_return co_await std::move(opening);
    }
    auto asking = Platform::fileSelector().openFile(QStringLiteral("Allega alla conversazione"), kAttachmentExtensions);
    const std::optional<QString> path = co_await std::move(asking);
    std::unique_ptr<ChatFileStream> stream;
    if (path)
        stream = std::make_unique<LocalChatFileStream>(*path);
    co_return stream;
}

QCoro::Task<> ChatMessengerModel::pickAttachment()
{
    if (m_busy || !*m_alive)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    setBusy(true);
    std::unique_ptr<ChatFileStream> stream;
    std::exception_ptr failure;
    try {
        auto opening = openFile();
        stream = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive && stream && !failure) {
        auto uploading = upload(std::move(stream));
        co_await std::move(uploading);
    } else if (*alive && failure) {
        fail(failure);
    }
    if (*alive)
        setBusy(false);
}

QCoro::Task<> ChatMessengerModel::attachFile(std::unique_ptr<ChatFileStream> stream)
{
    if (m_busy || !stream || !*m_alive)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    setBusy(true);
    auto uploading = upload(std::move(stream));
    co_await std::move(uploading);
    if (*alive)
        setBusy(false);
}

QCoro::Task<> ChatMessengerModel::upload(std::unique_ptr<ChatFileStream> stream)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<ChatBridge> bridge(m_bridge);
    std::exception_ptr failure;
    bool reading = false;
    try {
        const QString mime = CommunicationAttachmentPolicy::mimeForFileName(stream->name());
        CommunicationAttachmentPolicy::validate(stream->size(), static_cast<int>(snapshot().files.size()), mime);
        auto beginning = bridge->command(QStringLiteral("attachBegin"),
                                         {{QStringLiteral("name"), stream->name()},
                                          {QStringLiteral("mime"), mime},
                                          {QStringLiteral("size"), static_cast<double>(stream->size())}});
        const QJsonObject begun = co_await std::move(beginning);
        if (!*alive)
            throw StateException(QStringLiteral("Chat chiusa."));
        // A page that hands over its chat session gets the file from the chat server: read from
        // disk in slices as it goes out, without a round trip through the page for each slice.
        const QJsonValue chatToken = begun.value(QLatin1String("uploadToken"));
        std::unique_ptr<QIODevice> device;
        if (chatToken.isString() && !chatToken.toString().isEmpty() && m_options.uploader)
            device = stream->openDevice();
        if (device) {
            const Uploader uploader = m_options.uploader;
            auto sending = uploader(std::shared_ptr<QIODevice>(std::move(device)), stream->name(), mime,
                                    chatToken.toString());
            const qint64 id = co_await std::move(sending);
            if (!*alive)
                throw StateException(QStringLiteral("Chat chiusa."));
            auto finishing = bridge->command(QStringLiteral("attachFinish"), {{QStringLiteral("id"), static_cast<double>(id)}});
            co_await std::move(finishing);
            co_return;
        }
        reading = true;
        qint64 offset = 0;
        for (;;) {
            if (!*alive)
                throw StateException(QStringLiteral("Chat chiusa."));
            auto next = stream->next();
            const QByteArray block = co_await std::move(next);
            if (block.isEmpty())
                break;
            // Slices stay inside their block, so one can be short in the middle of the file.
            for (qsizetype start = 0; start < block.size(); start += kSliceBytes) {
                if (!*alive)
                    throw StateException(QStringLiteral("Chat chiusa."));
                // A view into the block: only the Base64 text is a new copy.
                const QByteArray slice =
                    QByteArray::fromRawData(block.constData() + start, qMin(kSliceBytes, block.size() - start));
                auto chunk = bridge->command(QStringLiteral("attachChunk"),
                                             {{QStringLiteral("offset"), static_cast<double>(offset)},
                                              {QStringLiteral("data"), QString::fromLatin1(slice.toBase64())}});
                co_await std::move(chunk);
                offset += slice.size();
            }
        }
        reading = false;
        if (!*alive)
            throw StateException(QStringLiteral("Chat chiusa."));
        auto finishing = bridge->command(QStringLiteral("attachFinish"));
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (reading)
        stream->cancel();
    if (!*alive)
        co_return;
    fail(failure);
    try {
        auto cancelling = bridge->command(QStringLiteral("attachCancel"));
        co_await std::move(cancelling);
    } catch (...) {
        // The page may not know the upload any more; nothing else to undo.
    }
}
