#include "models/communications/chat_snapshot.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonArray>

#include <cmath>

namespace {

bool isTrue(const QJsonObject &map, QLatin1String field)
{
    return map.value(field) == QJsonValue(true);
}

QString textAt(const QJsonObject &map, QLatin1String field)
{
    return model_fields::scalarText(map.value(field));
}

template <typename T>
QList<T> listAt(const QJsonObject &map, QLatin1String field)
{
    QList<T> result;
    const QJsonValue value = map.value(field);
    if (!value.isArray())
        return result;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isObject())
            result << T::fromMap(element.toObject());
    }
    return result;
}

} // namespace

ChatFile ChatFile::fromMap(const QJsonObject &map)
{
    ChatFile file;
    const QJsonValue index = map.value(QLatin1String("index"));
    if (index.isDouble())
        file.index = index.toInt(-1);
    file.name = textAt(map, QLatin1String("name"));
    file.mime = textAt(map, QLatin1String("mime"));
    return file;
}

qint64 ChatMessage::millisecondsOf(const QJsonValue &time)
{
    double value = time.isDouble() ? time.toDouble() : time.toString().toDouble();
    // Beyond what milliseconds in 64 bits hold the conversion is undefined: such a time counts as absent.
    if (!std::isfinite(value) || std::fabs(value) >= std::ldexp(1.0, 63))
        value = 0;
    return static_cast<qint64>(std::trunc(value));
}

ChatMessage ChatMessage::fromMap(const QJsonObject &map)
{
    ChatMessage message;
    message.id = textAt(map, QLatin1String("id"));
    message.roomId = textAt(map, QLatin1String("roomId"));
    message.sender = textAt(map, QLatin1String("sender"));
    message.text = textAt(map, QLatin1String("text"));
    message.time = millisecondsOf(map.value(QLatin1String("time")));
    message.mine = isTrue(map, QLatin1String("mine"));
    message.pending = isTrue(map, QLatin1String("pending"));
    message.files = listAt<ChatFile>(map, QLatin1String("files"));
    return message;
}

ChatRoom ChatRoom::fromMap(const QJsonObject &map)
{
    ChatRoom room;
    room.id = textAt(map, QLatin1String("id"));
    room.name = textAt(map, QLatin1String("name"));
    room.preview = textAt(map, QLatin1String("preview"));
    room.unread = map.value(QLatin1String("unread")).toInt();
    return room;
}

ChatMember ChatMember::fromMap(const QJsonObject &map)
{
    return ChatMember{textAt(map, QLatin1String("id")), textAt(map, QLatin1String("name"))};
}

ChatSnapshot ChatSnapshot::fromMap(const QJsonObject &map)
{
    ChatSnapshot snapshot;
    snapshot.selected = textAt(map, QLatin1String("selected"));
    snapshot.title = textAt(map, QLatin1String("title"));
    const QJsonObject features = map.value(QLatin1String("features")).toObject();
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (it.value() == QJsonValue(true))
            snapshot.features.insert(it.key());
    }
    snapshot.board = isTrue(map, QLatin1String("board"));
    snapshot.admin = isTrue(map, QLatin1String("admin"));
    snapshot.manualKeys = map.value(QLatin1String("manualKeys")) != QJsonValue(false);
    snapshot.recording = isTrue(map, QLatin1String("recording"));
    snapshot.ticket = isTrue(map, QLatin1String("ticket"));
    snapshot.rooms = listAt<ChatRoom>(map, QLatin1String("rooms"));
    snapshot.messages = listAt<ChatMessage>(map, QLatin1String("messages"));
    snapshot.files = listAt<ChatFile>(map, QLatin1String("files"));
    snapshot.members = listAt<ChatMember>(map, QLatin1String("members"));
    return snapshot;
}

ChatPrintout ChatPrintout::fromMap(const QJsonObject &map, const ChatPrintLimits &limits)
{
    const QJsonValue title = map.value(QLatin1String("title"));
    const QJsonValue lines = map.value(QLatin1String("lines"));
    const auto beyond = [](qsizetype size, qsizetype limit) { return limit > 0 && size > limit; };
    if (!title.isString() || beyond(title.toString().size(), limits.title) || !lines.isArray()
        || beyond(lines.toArray().size(), limits.lines))
        throw FormatException(QStringLiteral("Stampa non valida"));
    ChatPrintout printout;
    printout.title = title.toString();
    qsizetype characters = 0;
    for (const QJsonValue &line : lines.toArray()) {
        if (!line.isString())
            throw FormatException(QStringLiteral("Stampa non valida"));
        printout.lines << line.toString();
        characters += printout.lines.last().size();
    }
    if (beyond(characters, limits.characters))
        throw FormatException(QStringLiteral("Stampa non valida"));
    return printout;
}

namespace ChatFrameMessage {

bool onChannel(const QJsonObject &message, const QString &channel)
{
    return message.value(QLatin1String("channel")) == QJsonValue(channel);
}

bool asksToPrint(const QJsonObject &request)
{
    return request.value(QLatin1String("operation")) == QJsonValue(QStringLiteral("printChat"));
}

} // namespace ChatFrameMessage
