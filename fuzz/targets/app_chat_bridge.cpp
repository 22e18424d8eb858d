// The chat's messages from its web page: a JSON message, or an array of them in order, handed to
// the bridge of a native messenger as the hidden frame hands them, which then draws the state.
#include "app_support.h"
#include "fuzz_input.h"

#include "pages/communications/company_messenger.h"
#include "services/communications/chat_bridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace {

// The page itself is not here: its frame is an empty widget.
CompanyMessenger *makeMessenger(bool board)
{
    CompanyMessenger::Options options;
    options.board = board;
    options.ticker = board;
    options.frameFactory = [](const CompanyMessenger::Authorize &, ChatBridge *, QWidget *parent) { return new QWidget(parent); };
    auto *messenger = new CompanyMessenger(CompanyMessenger::Authorize{}, options);
    messenger->resize(board ? 400 : 1000, 700);
    return messenger;
}

// One messenger of each kind for the whole run: building one costs far more than reading a
// message, and the page's own "reconnecting" puts it back to the waiting state between inputs.
CompanyMessenger &messenger(bool board)
{
    static CompanyMessenger *const chat = makeMessenger(false);
    static CompanyMessenger *const boardPanel = makeMessenger(true);
    return board ? *boardPanel : *chat;
}

// The board panel's messenger (with its ticker) for a page that publishes the board, else the chat's.
void draw(const QList<QJsonObject> &messages)
{
    const bool board = std::any_of(messages.begin(), messages.end(), [](const QJsonObject &message) {
        return message.value(QStringLiteral("data")).toObject().value(QStringLiteral("board")) == QJsonValue(true);
    });
    CompanyMessenger &target = messenger(board);
    target.bridge()->receive(QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.reconnecting")}});
    for (const QJsonObject &message : messages)
        target.bridge()->receive(message);
    // The contents each redraw replaced go now, not at the end of the run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    target.grab();
    fuzz::check(target.bridge()->pendingCount() == 0, "the page cannot make commands wait");
    fuzz::check(!target.bridge()->isDisposed(), "the page cannot close the chat");
}

// A snapshot with every part drawn (rooms, messages with files, members, all actions, a character
// only a fallback font has), for each messenger: what drawing loads once (fonts, icons, styles)
// is loaded here, not in the first input that shows it.
QJsonObject fullSnapshot(bool board)
{
    QJsonObject snapshot = QJsonDocument::fromJson(R"({"type": "morvane.snapshot", "data": {
        "selected": "A", "title": "Anna Neri", "admin": true, "ticket": false, "recording": false,
        "features": {"send": true, "board.view": true, "board.publish": true, "board.clear": true,
                     "attach": true, "record": true, "print": true, "delete": true},
        "rooms": [{"id": "A", "name": "\u00c9va \ud83d\ude00 Rossi", "preview": "ciao", "unread": 2},
                  {"id": "B", "name": "Team", "preview": null, "unread": 0}],
        "messages": [{"id": "1", "sender": "Anna", "text": "Ciao\nriga due", "time": 1700000000000, "mine": false,
                      "files": [{"id": 1, "name": "foto.jpg", "mime": "image/jpeg"},
                                {"id": 2, "name": "doc.pdf", "mime": "application/pdf"}]},
                     {"id": "2", "text": "ok", "mine": true, "pending": true, "time": 1700000060000}],
        "members": [{"id": "a", "name": "Anna"}], "files": [{"name": "x.pdf", "mime": "application/pdf"}]}})")
                                  .object();
    QJsonObject data = snapshot.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("board"), board);
    snapshot.insert(QStringLiteral("data"), data);
    return snapshot;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    for (const bool board : {false, true}) {
        draw({fullSnapshot(board)});
        draw({});
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(fuzz::text(data, size)), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    QList<QJsonObject> messages;
    if (document.isObject())
        messages.append(document.object());
    for (const QJsonValue &value : document.array())
        messages.append(value.toObject());
    draw(messages);
    return 0;
}
