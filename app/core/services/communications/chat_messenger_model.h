#pragma once

#include "models/communications/chat_snapshot.h"
#include "services/communications/chat_file_stream.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ChatBridge;

// What the native chat shows and does, without a widget: the chat page's last published state
// (through its bridge), one command at a time, the composer's unsent texts per conversation, the
// search, and the upload of a file (pick, size and type check, sending, failure). The messenger
// draws it and hands every control to it; a failure comes as `failed` with the text to show.
class ChatMessengerModel final : public QObject
{
    Q_OBJECT

public:
    // Asks for a file to attach; nothing when none was chosen.
    using FileOpener = std::function<QCoro::Task<std::unique_ptr<ChatFileStream>>()>;
    // Sends a file straight to the chat server on the page's chat session; answers its id there.
    using Uploader = std::function<QCoro::Task<qint64>(std::shared_ptr<QIODevice> device, QString name, QString mime,
                                                       QString chatToken)>;

    static constexpr qsizetype kSliceBytes = 65536;

    struct Options
    {
        bool board = false;
        // None: the platform's file dialog.
        FileOpener fileOpener;
        // With one, a page that answers "attachBegin" with its "uploadToken" gets the file from
        // the chat server instead of in slices over the bridge.
        Uploader uploader;
    };

    explicit ChatMessengerModel(Options options, QObject *parent = nullptr);
    ~ChatMessengerModel() override;

    ChatBridge *bridge() const { return m_bridge; }
    const ChatSnapshot &snapshot() const;
    QString selected() const;
    bool can(const QString &capability) const;
    bool isBoard() const;
    // The entries of the options menu "Opzioni chat", as values ("link", "publish", "security");
    // empty: no menu.
    QStringList optionEntries() const;

    bool isBusy() const { return m_busy; }
    bool isSearching() const { return m_searching; }
    const QString &searchText() const { return m_searchText; }
    const QString &transaction() const { return m_transaction; }
    const QHash<QString, QString> &unsentTexts() const { return m_unsentTexts; }

    // The owner's counters: each change toggles the message search or asks to publish (true).
    void setSearchRequests(int value);
    bool setPublishRequests(int value);
    void setSearchText(const QString &text);

    // The composer's text when the page selected another conversation: `composerText` is kept for
    // the one left, the answer is what was left unsent in the new one; nothing when it stayed.
    std::optional<QString> followSelection(const QString &composerText);

    // One command at a time: asked while another runs it is dropped (false, nothing sent).
    QCoro::Task<bool> perform(QString action, QJsonObject args = {});
    // The text to the selected conversation with the files attached; the same room, text and
    // files keep their transaction, so a repeat after a failure is recognised. True once sent.
    QCoro::Task<bool> send(QString text);
    // Takes the conversation off this account ("delete"); its unsent text goes with it.
    QCoro::Task<bool> removeChat(QString roomId);
    // Asks for a file and uploads it; nothing while a command runs or when none was chosen.
    QCoro::Task<> pickAttachment();
    // The upload of a file already chosen.
    QCoro::Task<> attachFile(std::unique_ptr<ChatFileStream> stream);

    // The widget goes: commands still waiting end with "Chat chiusa." and land nothing.
    void dispose();

signals:
    // Busy or searching changed, or the page published a new state.
    void changed();
    // A command failed: the text to show.
    void failed(const QString &text);

private:
    void setBusy(bool busy);
    void fail(const std::exception_ptr &failure);
    QCoro::Task<std::unique_ptr<ChatFileStream>> openFile();
    QCoro::Task<> upload(std::unique_ptr<ChatFileStream> stream);

    Options m_options;
    ChatBridge *m_bridge;
    QHash<QString, QString> m_unsentTexts;
    QString m_selectedRoom;
    QString m_searchText;
    QString m_transaction;
    QString m_transactionKey;
    bool m_busy = false;
    bool m_searching = false;
    int m_searchRequests = 0;
    int m_publishRequests = 0;
    std::shared_ptr<bool> m_alive;
};
