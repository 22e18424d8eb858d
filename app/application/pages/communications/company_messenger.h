#pragma once

#include "models/communications/chat_snapshot.h"
#include "services/communications/chat_file_stream.h"
#include "services/communications/chat_messenger_model.h"
#include "screen/task_scope.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class CardListArea;
class ChatBridge;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The native chat: draws its ChatMessengerModel (the chat page's last published state, the
// composer's unsent texts per conversation, which die with it) and hands every control to it,
// asking first where a control needs the user's answer (a new chat, a deletion, a notice to publish).
//
// Three layers: the hidden chat frame (1×1, or the whole area while the page shows something
// itself), the native layer over it, and "Torna alla chat" in front of a shown frame.
class CompanyMessenger final : public QWidget
{
    Q_OBJECT

public:
    using Authorize = std::function<QCoro::Task<QJsonObject>(QStringList participants)>;
    // Builds the hidden frame on `bridge`; the default runs the relay's chat page.
    using FrameFactory = std::function<QWidget *(const Authorize &authorize, ChatBridge *bridge, QWidget *parent)>;
    using FileOpener = ChatMessengerModel::FileOpener;
    using Uploader = ChatMessengerModel::Uploader;

    static constexpr int kNarrowBelow = 800;
    static constexpr int kListWidth = 340;
    static constexpr qsizetype kSliceBytes = ChatMessengerModel::kSliceBytes;
    static constexpr int kMaxTextLength = 16000;
    static constexpr int kTickerHeight = 64;

    struct Options
    {
        bool board = false;
        bool ticker = false;
        FrameFactory frameFactory;
        FileOpener fileOpener;
        // With one, a page that answers "attachBegin" with its "uploadToken" gets the file from
        // the chat server instead of in slices over the bridge.
        Uploader uploader;
    };

    CompanyMessenger(Authorize authorize, Options options, QWidget *parent = nullptr);
    ~CompanyMessenger() override;

    // The owner's counters: each change toggles the message search or starts publishing.
    void setSearchRequests(int value);
    void setPublishRequests(int value);

    // One command at a time: asked while another runs it is dropped (false, nothing sent).
    QCoro::Task<bool> perform(QString action, QJsonObject args = {});
    QCoro::Task<> send();
    QCoro::Task<> publish();
    QCoro::Task<> deleteChat(QString roomId);
    QCoro::Task<> clearBoard();
    QCoro::Task<> newChat();
    QCoro::Task<> pickAttachment(bool camera = false);
    // The upload of a file already chosen, as "Allega" runs it after the dialog.
    QCoro::Task<> attachFile(std::unique_ptr<ChatFileStream> stream);
    QCoro::Task<> attachment(QString action, ChatMessage message, ChatFile file);
    // "link" and "security" bring the frame to the front first; "closePreview" sends its
    // command and hides the frame at once, even when the command is dropped.
    QCoro::Task<> overlay(QString action);
    // "Riprova": a new frame on the same bridge.
    void retry();

    ChatMessengerModel &model() const { return *m_model; }
    ChatBridge *bridge() const { return m_bridge; }
    QWidget *frame() const { return m_frame; }
    bool isBusy() const { return m_model->isBusy(); }
    bool isSearching() const { return m_model->isSearching(); }
    bool isNarrow() const { return width() < kNarrowBelow; }
    int frameGeneration() const { return m_frameGeneration; }
    const QString &transaction() const { return m_model->transaction(); }
    const QHash<QString, QString> &unsentTexts() const { return m_model->unsentTexts(); }
    QPlainTextEdit *composer() const { return m_composer; }
    QLineEdit *roomSearch() const { return m_roomSearch; }
    QLineEdit *messageSearch() const { return m_messageSearch; }

    // Reading the snapshot.
    const ChatSnapshot &snapshot() const;
    QString selected() const;
    bool can(const QString &capability) const;
    // "Scrivi a un collega": the right to send, outside a ticket's thread.
    bool mayStartChat() const;
    bool isBoard() const;
    // The entries of the options menu "Opzioni chat", as values ("link", "publish", "security");
    // empty: no menu.
    QStringList optionEntries() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updated();
    void showFailure(const QString &text);
    void buildFrame();
    void placeLayers();
    void redraw();
    QWidget *buildNative();
    QWidget *buildTicker();
    QWidget *buildConversations();
    QWidget *buildConversation();
    QWidget *buildRoomRow(const ChatRoom &room);
    QWidget *buildMessage(const ChatMessage &message, bool board, QWidget *parent);
    QWidget *buildComposer();
    QPushButton *roomMenuButton(const QString &roomId);
    void setSearchText(const QString &text);
    void scrollToNewest();

    Authorize m_authorize;
    Options m_options;
    ChatMessengerModel *m_model = nullptr;
    ChatBridge *m_bridge = nullptr;
    QPointer<QWidget> m_frame;
    QWidget *m_native = nullptr;
    QVBoxLayout *m_nativeLayout = nullptr;
    QPointer<QWidget> m_content;
    QPushButton *m_closeOverlay = nullptr;
    QPlainTextEdit *m_composer = nullptr;
    QLineEdit *m_roomSearch = nullptr;
    QLineEdit *m_messageSearch = nullptr;
    QPointer<CardListArea> m_messageScroll;
    bool m_stickToNewest = true;
    int m_frameGeneration = 0;
    int m_drawnNarrow = -1;
    TaskScope m_scope; // last: ends the running work first
};
