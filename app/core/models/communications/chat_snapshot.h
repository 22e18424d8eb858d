#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What the chat page publishes over the bridge, read once. Every text is lenient (a number or a
// flag is shown as written, anything else is empty) and every flag is on only when it is `true`,
// so a page that leaves a field out draws as one that has nothing to say there.

// A file of a message, or one waiting to be sent (then only the name is known).
struct ChatFile
{
    // Its place in the message's list, as the page counts; -1 when the page gave none.
    int index = -1;
    QString name;
    QString mime;

    static ChatFile fromMap(const QJsonObject &map);
};

struct ChatMessage
{
    QString id;
    QString roomId;
    QString sender;
    QString text;
    // Milliseconds since the epoch; 0 when absent or beyond what 64 bits of milliseconds hold.
    qint64 time = 0;
    bool mine = false;
    bool pending = false;
    QList<ChatFile> files;

    static ChatMessage fromMap(const QJsonObject &map);
    // A time as the page writes it (a number, or a number as text) in milliseconds.
    static qint64 millisecondsOf(const QJsonValue &time);
};

struct ChatRoom
{
    QString id;
    QString name;
    QString preview;
    int unread = 0;

    static ChatRoom fromMap(const QJsonObject &map);
};

struct ChatMember
{
    QString id;
    QString name;

    static ChatMember fromMap(const QJsonObject &map);
};

struct ChatSnapshot
{
    // The open conversation's id; empty: none.
    QString selected;
    QString title;
    QSet<QString> features;
    bool board = false;
    bool admin = false;
    // The chat keeps device keys the user links and recovers by hand; on unless the page says not.
    bool manualKeys = true;
    bool recording = false;
    // A self-ticket's thread: kept whole, never deleted.
    bool ticket = false;
    QList<ChatRoom> rooms;
    QList<ChatMessage> messages;
    // The files waiting to go with the next message.
    QList<ChatFile> files;
    QList<ChatMember> members;

    bool can(const QString &feature) const { return features.contains(feature); }

    static ChatSnapshot fromMap(const QJsonObject &map);
};

// How long a conversation to print may be; 0 holds no limit.
struct ChatPrintLimits
{
    qsizetype title = 0;
    qsizetype lines = 0;
    qsizetype characters = 0;
};

// A conversation to print: its title and lines, each a string.
struct ChatPrintout
{
    QString title;
    QStringList lines;

    // FormatException "Stampa non valida" for anything else or beyond a limit.
    static ChatPrintout fromMap(const QJsonObject &map, const ChatPrintLimits &limits);
    static ChatPrintout fromMap(const QJsonObject &map) { return fromMap(map, ChatPrintLimits{}); }
};

// The frame's messages to the application.
namespace ChatFrameMessage {
// Whether the message names this channel.
bool onChannel(const QJsonObject &message, const QString &channel);
// Whether a files request asks to print a conversation.
bool asksToPrint(const QJsonObject &request);
} // namespace ChatFrameMessage
