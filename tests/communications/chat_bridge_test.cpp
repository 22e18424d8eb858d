/*
 * Drives ChatBridge through its message interface alone: commands go out through a plugged sender,
 * and hand-built JSON messages come back through receive(). Each command runs as a started
 * coroutine whose outcome object shows whether it is done and with which value, failure or
 * time-out. Time moves when a test advances the fake clock, so the 180 s limit is checked without
 * waiting. The clock has to be installed before a bridge sends its first command and taken out of
 * Platform before it is destroyed, which init() and cleanup() do around every test.
 */
#include "outcome.h"

#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/communications/chat_bridge.h"
#include "support/fake_clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Delivery functions the frame might plug in: one that records, one that fails, one that answers later.
QCoro::Task<> recordEnvelope(QList<QJsonObject> *sent, QJsonObject envelope)
{
    // The list belongs to the test object, which outlives the bridges made inside its test
    // functions.
    sent->append(envelope);
    co_return;
}

QCoro::Task<> refuseEnvelope(QJsonObject)
{
    throw AppException(QStringLiteral("script failed"));
    // Not reached, but the keyword makes this function a coroutine: the exception is then stored
    // in the task and surfaces where the task is awaited. As a plain function it would throw out
    // of the call itself.
    co_return;
}

// An Undefined argument leaves its key out of the message, while Null is written as an explicit
// JSON null, so a test can tell "no data" from "data: null".
QJsonObject result(const QString &id, const QJsonValue &data, const QJsonValue &error = QJsonValue::Undefined)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("morvane.result")}, {QStringLiteral("id"), id}};
    if (!data.isUndefined())
        message.insert(QStringLiteral("data"), data);
    if (!error.isUndefined())
        message.insert(QStringLiteral("error"), error);
    return message;
}

QJsonObject typed(const char *type)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)}};
}

// Takes any JSON value, not just an object, so that linkStates() can also send a snapshot of the
// wrong shape.
QJsonObject snapshotMessage(const QJsonValue &data)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.snapshot")}, {QStringLiteral("data"), data}};
}

} // namespace

// The bridge on a fake clock: envelopes out, results matched by id, the link state and the 180 s limit.
class ChatBridgeTest : public QObject
{
    Q_OBJECT

private:
    // Owned here, while Platform holds a bare pointer to it between init() and cleanup().
    std::unique_ptr<FakeClock> m_clock;
    QList<QJsonObject> m_sent;

    // A bridge without a sender refuses commands, so tests that expect an envelope or a waiting
    // command call this first.
    void plugRecorder(ChatBridge &bridge)
    {
        bridge.setSender([this](QJsonObject envelope) { return recordEnvelope(&m_sent, std::move(envelope)); });
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<FakeClock>();
        Platform::setClock(m_clock.get());
        m_sent.clear();
    }
    void cleanup()
    {
        // Platform lets go of the clock before it is destroyed; the other order would leave it
        // with a dangling pointer.
        Platform::setClock(nullptr);
        m_clock.reset();
    }

    // Ids count from 1 per bridge; answers are matched by id in any order; unknown ids change nothing.
    void commandsAndResults()
    {
        ChatBridge bridge;
        plugRecorder(bridge);
        // Both commands are left waiting on purpose, so that the answers can arrive in the
        // opposite order below.
        auto first = start(bridge.command(QStringLiteral("select"), {{QStringLiteral("roomId"), QStringLiteral("r1")}}));
        auto second = start(bridge.command(QStringLiteral("older")));
        QCOMPARE(m_sent.size(), 2);
        QCOMPARE(m_sent.at(0),
                 (QJsonObject{{QStringLiteral("type"), QStringLiteral("morvane.command")},
                              {QStringLiteral("id"), QStringLiteral("1")},
                              {QStringLiteral("action"), QStringLiteral("select")},
                              {QStringLiteral("args"), QJsonObject{{QStringLiteral("roomId"), QStringLiteral("r1")}}}}));
        QCOMPARE(m_sent.at(1).value(QStringLiteral("id")).toString(), QStringLiteral("2"));
        // A command given no arguments still carries "args", as an empty object rather than a
        // missing key.
        QCOMPARE(m_sent.at(1).value(QStringLiteral("args")), QJsonValue(QJsonObject()));

        // No command has id 7, so both entries stay pending.
        bridge.receive(result(QStringLiteral("7"), QJsonObject{}));
        QCOMPARE(bridge.pendingCount(), 2);
        bridge.receive(result(QStringLiteral("2"), QJsonObject{{QStringLiteral("n"), 2}}));
        QVERIFY(second->done && !first->done);
        QCOMPARE(second->value->value(QStringLiteral("n")).toInt(), 2);
        // A result without data completes the command with an empty object, not with a failure.
        bridge.receive(result(QStringLiteral("1"), QJsonValue::Undefined));
        QVERIFY(first->done);
        QCOMPARE(*first->value, QJsonObject());
        QCOMPARE(bridge.pendingCount(), 0);

        ChatBridge next;
        plugRecorder(next);
        start(next.command(QStringLiteral("older")));
        QCOMPARE(m_sent.last().value(QStringLiteral("id")).toString(), QStringLiteral("1"));
        // Nobody answers the command above, so closing the bridge ends it here, while the fake
        // clock still exists.
        next.dispose();
    }

    // An empty failure means success with an empty object. An error counts when it is text, and
    // then wins over data sent beside it; an error of true is passed over. Data that is a list
    // fits neither case, so the caller gets no answer from it.
    void resultShapes_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QJsonValue>("error");
        QTest::addColumn<QString>("failure"); // "-": still waiting until the time-out
        QTest::newRow("error and data") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}})
                                        << QJsonValue(QStringLiteral("Stanza chiusa")) << "Stanza chiusa";
        QTest::newRow("neither") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("null data") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("error not text") << QJsonValue(QJsonValue::Undefined) << QJsonValue(true) << "";
        QTest::newRow("data a list") << QJsonValue(QJsonArray{1}) << QJsonValue(QJsonValue::Undefined) << "-";
    }
    void resultShapes()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QJsonValue, error);
        QFETCH(QString, failure);
        ChatBridge bridge;
        plugRecorder(bridge);
        auto outcome = start(bridge.command(QStringLiteral("send")));
        bridge.receive(result(QStringLiteral("1"), data, error));
        // Holds for the list row too: its result takes the entry off the pending list although the
        // caller goes on waiting for the time-out.
        QCOMPARE(bridge.pendingCount(), 0);
        if (failure == QLatin1String("-")) {
            QVERIFY(!outcome->done);
            m_clock->advance(180s);
            QVERIFY(outcome->timedOut);
            return;
        }
        QVERIFY(outcome->done);
        QCOMPARE(outcome->failure, failure);
        if (failure.isEmpty())
            QCOMPARE(*outcome->value, QJsonObject());
    }

    // A command that is never answered (the frame dropped it) ends at 180 s; a late answer then changes nothing.
    void timeOut()
    {
        ChatBridge bridge;
        plugRecorder(bridge);
        auto outcome = start(bridge.command(QStringLiteral("send")));
        // 179999 ms is one short of the limit; the next single millisecond makes 180000 ms and
        // ends the command.
        m_clock->advance(179999ms);
        QVERIFY(!outcome->done);
        m_clock->advance(1ms);
        QVERIFY(outcome->timedOut);
        QCOMPARE(bridge.pendingCount(), 0);
        bridge.receive(result(QStringLiteral("1"), QJsonObject{}));
        QCOMPARE(bridge.pendingCount(), 0);
        // Neither the expired command nor the late answer leaves a timer behind.
        QCOMPARE(m_clock->activeTimerCount(), 0);
    }

    void notReadyAndFailedDelivery()
    {
        ChatBridge bridge;
        auto early = start(bridge.command(QStringLiteral("send")));
        QVERIFY(early->done);
        QCOMPARE(early->failure, QStringLiteral("Collegamento non pronto."));
        // A command refused for want of a sender uses up no id, so the numbering still starts at 1
        // afterwards.
        QCOMPARE(bridge.commandCounter(), 0);

        // Here the envelope is handed over but delivery throws: the caller gets the exception's
        // text at once, and both the pending entry and its timer are gone.
        bridge.setSender(refuseEnvelope);
        auto refused = start(bridge.command(QStringLiteral("send")));
        QVERIFY(refused->done);
        QCOMPARE(refused->failure, QStringLiteral("script failed"));
        QCOMPARE(bridge.pendingCount(), 0);
        QCOMPARE(m_clock->activeTimerCount(), 0);
    }

    // Just the boolean false hides the overlay. A missing key, null, 0 and the text "false" all
    // show it.
    void overlay_data()
    {
        QTest::addColumn<QJsonValue>("visible");
        QTest::addColumn<bool>("shown");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("text false") << QJsonValue(QStringLiteral("false")) << true;
        QTest::newRow("zero") << QJsonValue(0) << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
    }
    void overlay()
    {
        QFETCH(QJsonValue, visible);
        QFETCH(bool, shown);
        ChatBridge bridge;
        // Starts from the opposite state, so a message that changed nothing would fail the check.
        bridge.showOverlay(!shown);
        QJsonObject message = typed("morvane.overlay");
        if (!visible.isUndefined())
            message.insert(QStringLiteral("visible"), visible);
        bridge.receive(message);
        QCOMPARE(bridge.overlayVisible(), shown);
    }

    // Waiting → live → failed (overlay kept) → live → waiting (overlay hidden), each change notified.
    void linkStates()
    {
        ChatBridge bridge;
        QSignalSpy changed(&bridge, &ChatBridge::changed);
        // A snapshot whose data is a list is ignored: no state is set and no signal is sent.
        bridge.receive(snapshotMessage(QJsonArray{}));
        QVERIFY(!bridge.snapshot());
        QCOMPARE(changed.count(), 0);

        bridge.receive(snapshotMessage(QJsonObject{{QStringLiteral("selected"), QStringLiteral("r")}}));
        QCOMPARE(bridge.snapshot()->selected, QStringLiteral("r"));
        bridge.showOverlay(true);
        bridge.receive(typed("morvane.failure"));
        QCOMPARE(bridge.error(), std::optional<QString>(QStringLiteral("Collegamento interrotto. Premi Riprova.")));
        QVERIFY(!bridge.snapshot());
        QVERIFY(bridge.overlayVisible());

        bridge.receive(snapshotMessage(QJsonObject{}));
        QVERIFY(!bridge.error() && bridge.snapshot());
        // Reconnecting clears the overlay as well, unlike the failure above, which drops the
        // snapshot but keeps the overlay up.
        bridge.receive(typed("morvane.reconnecting"));
        QVERIFY(!bridge.error() && !bridge.snapshot() && !bridge.overlayVisible());
        bridge.receive(typed("morvane.unknown"));
        // Five steps changed something: first snapshot, overlay shown, failure, second snapshot,
        // reconnecting. The unknown type adds nothing to the count.
        QCOMPARE(changed.count(), 5);
    }

    // Closing fails every waiting command with the same text, drops snapshot and sender and stops
    // the timers. The bridge then ignores messages, and a new command fails as it does on a bridge
    // that was given no sender.
    void dispose()
    {
        ChatBridge bridge;
        plugRecorder(bridge);
        auto first = start(bridge.command(QStringLiteral("send")));
        auto second = start(bridge.command(QStringLiteral("older")));
        bridge.receive(snapshotMessage(QJsonObject{}));
        bridge.dispose();
        QCOMPARE(first->failure, QStringLiteral("Chat chiusa."));
        QCOMPARE(second->failure, QStringLiteral("Chat chiusa."));
        QVERIFY(!bridge.snapshot() && !bridge.hasSender());
        QCOMPARE(m_clock->activeTimerCount(), 0);

        bridge.receive(snapshotMessage(QJsonObject{}));
        bridge.receive(result(QStringLiteral("1"), QJsonObject{}));
        QVERIFY(!bridge.snapshot());
        auto late = start(bridge.command(QStringLiteral("send")));
        QCOMPARE(late->failure, QStringLiteral("Collegamento non pronto."));
    }
};

MORVANE_TEST_GUILESS_MAIN(ChatBridgeTest)
#include "chat_bridge_test.moc"
