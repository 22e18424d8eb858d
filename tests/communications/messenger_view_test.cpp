#include "fake_chat_page.h"
#include "runner/test_entry.h"

#include "pages/communications/company_messenger.h"
#include "widgets/communications/chat_text.h"
#include "widgets/communications/new_chat_dialog.h"
#include "widgets/controls/notice_ticker.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <ctime>
#include <memory>

namespace {

QJsonObject viewSnapshot(QJsonObject features, QJsonObject extra = {})
{
    QJsonObject data{{QStringLiteral("selected"), QString()},
                     {QStringLiteral("features"), features},
                     {QStringLiteral("rooms"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("A")},
                                                                      {QStringLiteral("name"), QStringLiteral("Anna Neri")},
                                                                      {QStringLiteral("preview"), QStringLiteral("ciao")},
                                                                      {QStringLiteral("unread"), 2}}}},
                     {QStringLiteral("messages"), QJsonArray()},
                     {QStringLiteral("manualKeys"), false}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

QJsonObject allowed(std::initializer_list<const char *> keys)
{
    QJsonObject features;
    for (const char *key : keys)
        features.insert(QString::fromLatin1(key), true);
    return features;
}

bool isShown(const QWidget *root, const QString &name)
{
    const auto *widget = root->findChild<QWidget *>(name);
    return widget && widget->isVisible();
}

} // namespace

// What the messenger draws from a snapshot, and the small rules behind names and times.
class MessengerViewTest : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        qputenv("TZ", "Europe/Rome");
        tzset();
    }

private:
    std::unique_ptr<FakeChatPage> m_page;
    std::unique_ptr<CompanyMessenger> m_messenger;

    CompanyMessenger *open(int width = 1000, bool board = false, bool ticker = false)
    {
        m_page = std::make_unique<FakeChatPage>();
        CompanyMessenger::Options options;
        options.board = board;
        options.ticker = ticker;
        options.frameFactory = m_page->frames();
        m_messenger = std::make_unique<CompanyMessenger>(CompanyMessenger::Authorize{}, options);
        m_messenger->resize(width, 600);
        m_messenger->show();
        return m_messenger.get();
    }

private slots:
    void cleanup()
    {
        m_messenger.reset();
        m_page.reset();
    }

    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("799 is narrow") << 799 << true;
        QTest::newRow("800 is wide") << 800 << false;
    }

    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        CompanyMessenger *messenger = open(width);
        m_page->publish(viewSnapshot(allowed({"chat.send"})));
        QCOMPARE(messenger->isNarrow(), narrow);
        QVERIFY(isShown(messenger, QStringLiteral("conversationList")));
        QCOMPARE(isShown(messenger, QStringLiteral("chooseColleague")), !narrow);

        m_page->publish(viewSnapshot(allowed({"chat.send"}), {{QStringLiteral("selected"), QStringLiteral("A")},
                                                              {QStringLiteral("title"), QStringLiteral("Anna Neri")}}));
        QVERIFY(isShown(messenger, QStringLiteral("conversationView")));
        QCOMPARE(isShown(messenger, QStringLiteral("conversationList")), !narrow);
        auto *back = messenger->findChild<QToolButton *>(QStringLiteral("backToList"));
        QCOMPARE(back != nullptr, narrow);
        if (back) {
            QTest::mouseClick(back, Qt::LeftButton);
            QTRY_COMPARE(m_page->actions(), QStringList{QStringLiteral("select")});
            QCOMPARE(m_page->last(QStringLiteral("select")).value(QStringLiteral("roomId")), QJsonValue(QString()));
        }
    }

    void aFailureWinsOverTheSnapshot()
    {
        CompanyMessenger *messenger = open();
        QVERIFY(isShown(messenger, QStringLiteral("messengerProgress")));
        m_page->publish(viewSnapshot(allowed({"chat.send"})));
        QVERIFY(isShown(messenger, QStringLiteral("conversationList")));
        m_page->bridge->receive({{QStringLiteral("type"), QStringLiteral("morvane.failure")}});
        QVERIFY(!isShown(messenger, QStringLiteral("conversationList")));
        auto *failure = messenger->findChild<Text *>(QStringLiteral("messengerFailure"));
        QVERIFY(failure && failure->isVisible());
        QCOMPARE(failure->text(), QStringLiteral("Collegamento interrotto. Premi Riprova."));

        QTest::mouseClick(messenger->findChild<QPushButton *>(QStringLiteral("messengerRetry")), Qt::LeftButton);
        QVERIFY(isShown(messenger, QStringLiteral("messengerProgress")));
        QVERIFY(!isShown(messenger, QStringLiteral("messengerFailure")));
        m_page->publish(viewSnapshot(allowed({"chat.send"})));
        QVERIFY(isShown(messenger, QStringLiteral("conversationList")));
    }

    void optionsMenu_data()
    {
        QTest::addColumn<QJsonValue>("manualKeys");
        QTest::addColumn<bool>("publish");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("no keys, no publishing: no menu") << QJsonValue(false) << false << QStringList();
        QTest::newRow("no keys, publishing") << QJsonValue(false) << true << QStringList{"Pubblica in bacheca"};
        QTest::newRow("keys absent count as kept") << QJsonValue(QJsonValue::Undefined) << false
                                                   << QStringList{"Collega un tuo dispositivo", "Sicurezza e recupero"};
        QTest::newRow("keys and publishing") << QJsonValue(true) << true
                                             << QStringList{"Collega un tuo dispositivo", "Pubblica in bacheca",
                                                            "Sicurezza e recupero"};
    }

    void optionsMenu()
    {
        QFETCH(QJsonValue, manualKeys);
        QFETCH(bool, publish);
        QFETCH(QStringList, entries);
        CompanyMessenger *messenger = open();
        QJsonObject data = viewSnapshot(publish ? allowed({"chat.send", "board.publish"}) : allowed({"chat.send"}));
        if (manualKeys.isUndefined())
            data.remove(QStringLiteral("manualKeys"));
        else
            data.insert(QStringLiteral("manualKeys"), manualKeys);
        m_page->publish(data);
        auto *options = messenger->findChild<QToolButton *>(QStringLiteral("chatOptions"));
        QCOMPARE(options != nullptr, !entries.isEmpty());
        QStringList labels;
        if (options) {
            for (const QAction *action : options->menu()->actions())
                labels << action->text();
        }
        QCOMPARE(labels, entries);
    }

    void aTicketThreadCannotBeDeleted_data()
    {
        QTest::addColumn<bool>("ticket");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("conversation") << false << QStringList{"Stampa chat", "Elimina chat"};
        QTest::newRow("self-ticket thread") << true << QStringList{"Stampa chat"};
    }

    void aTicketThreadCannotBeDeleted()
    {
        QFETCH(bool, ticket);
        QFETCH(QStringList, entries);
        CompanyMessenger *messenger = open();
        m_page->publish(viewSnapshot(allowed({"chat.send"}), {{QStringLiteral("selected"), QStringLiteral("A")},
                                                              {QStringLiteral("ticket"), ticket}}));
        const QList<QPushButton *> menus = messenger->findChildren<QPushButton *>(QStringLiteral("roomMenu"));
        QCOMPARE(menus.size(), 2); // the row's and the header's
        for (const QPushButton *menu : menus) {
            QStringList labels;
            for (const QAction *action : menu->menu()->actions())
                labels << action->text();
            QCOMPARE(labels, entries);
        }
    }

    void withoutSendingRight()
    {
        CompanyMessenger *messenger = open();
        m_page->publish(viewSnapshot(allowed({}), {{QStringLiteral("rooms"), QJsonArray()}}));
        QVERIFY(isShown(messenger, QStringLiteral("noConversations")));
        QVERIFY(!messenger->findChild<QWidget *>(QStringLiteral("writeColleague")));
        QVERIFY(!messenger->findChild<QWidget *>(QStringLiteral("writeColleagueEmpty")));
        m_page->publish(viewSnapshot(allowed({}), {{QStringLiteral("selected"), QStringLiteral("A")}}));
        auto *send = messenger->findChild<QPushButton *>(QStringLiteral("send"));
        QVERIFY(send && !send->isEnabled());

        m_page->publish(viewSnapshot(allowed({"chat.send"}), {{QStringLiteral("selected"), QStringLiteral("A")}}));
        QVERIFY(messenger->findChild<QPushButton *>(QStringLiteral("send"))->isEnabled());
        QVERIFY(isShown(messenger, QStringLiteral("writeColleague")));
    }

    // A ticket's thread is its one conversation: whoever reads it (a customer's contact too) is
    // offered no colleague to write to, with or without a room listed.
    void aTicketThreadOffersNoNewChat_data()
    {
        QTest::addColumn<bool>("ticket");
        QTest::addColumn<bool>("withRoom");
        QTest::addColumn<bool>("offered");
        QTest::newRow("company chat") << false << true << true;
        QTest::newRow("company chat, no conversation") << false << false << true;
        QTest::newRow("ticket thread") << true << true << false;
        QTest::newRow("ticket thread, no room yet") << true << false << false;
    }

    void aTicketThreadOffersNoNewChat()
    {
        QFETCH(bool, ticket);
        QFETCH(bool, withRoom);
        QFETCH(bool, offered);
        CompanyMessenger *messenger = open();
        QJsonObject extra{{QStringLiteral("ticket"), ticket},
                          {QStringLiteral("members"),
                           QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")},
                                                  {QStringLiteral("name"), QStringLiteral("Anna Neri")}}}}};
        if (!withRoom)
            extra.insert(QStringLiteral("rooms"), QJsonArray());
        m_page->publish(viewSnapshot(allowed({"chat.send"}), extra));
        QVERIFY(messenger->can(QStringLiteral("chat.send")));
        QCOMPARE(isShown(messenger, QStringLiteral("writeColleague")), offered);
        QCOMPARE(isShown(messenger, QStringLiteral("writeColleagueEmpty")), offered && !withRoom);
        QCOMPARE(messenger->mayStartChat(), offered);
        // Asked anyway (a stale button, a shortcut), the ticket's thread lists nobody.
        messenger->newChat();
        QCOMPARE(messenger->findChild<NewChatDialog *>() != nullptr, offered);
    }

    void oneSearchTextFiltersBothLists()
    {
        CompanyMessenger *messenger = open();
        QJsonArray messages;
        for (const char *text : {"Cancello rotto", "Tutto ok"})
            messages.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(text)},
                                        {QStringLiteral("text"), QString::fromLatin1(text)},
                                        {QStringLiteral("sender"), QStringLiteral("Anna")}});
        m_page->publish(viewSnapshot(allowed({"chat.send"}), {{QStringLiteral("selected"), QStringLiteral("A")},
                                                              {QStringLiteral("messages"), messages}}));
        messenger->setSearchRequests(1);
        QTest::keyClicks(messenger->roomSearch(), QStringLiteral("CANC"));
        QCOMPARE(messenger->messageSearch()->text(), QStringLiteral("CANC"));
        // Bubbles are made for the messages on screen once the list has its size.
        QTRY_VERIFY(messenger->findChild<QWidget *>(QStringLiteral("message_Cancello rotto")));
        QVERIFY(!messenger->findChild<QWidget *>(QStringLiteral("message_Tutto ok")));
        // The anna row does not contain "canc": the room list is empty too.
        QVERIFY(!messenger->findChild<QWidget *>(QStringLiteral("room_A")));
    }

    void tickerLine_data()
    {
        QTest::addColumn<QJsonArray>("messages");
        QTest::addColumn<QString>("line");
        QTest::newRow("no notices") << QJsonArray() << "Nessuna comunicazione aziendale";
        QTest::newRow("two notices")
            << QJsonArray{QJsonObject{{"sender", "Ufficio"}, {"text", "Chiusura venerdì"}},
                          QJsonObject{{"sender", "Mario"}, {"text", "Nuovo furgone"}}}
            << "Ufficio: Chiusura venerdì     •     Mario: Nuovo furgone";
    }

    void tickerLine()
    {
        QFETCH(QJsonArray, messages);
        QFETCH(QString, line);
        CompanyMessenger *messenger = open(400, true, true);
        m_page->publish(viewSnapshot(allowed({"board.view"}), {{QStringLiteral("messages"), messages}}));
        auto *ticker = messenger->findChild<NoticeTicker *>(QStringLiteral("boardTicker"));
        QVERIFY(ticker);
        QCOMPARE(ticker->text(), line);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "Mario Rossi" << "MR";
        QTest::newRow("one word in lower case") << "anna" << "A";
        QTest::newRow("only the first two words") << "Maria Luisa Bianchi" << "ML";
        QTest::newRow("blanks around and between") << "  Élodie \t  Ünal " << "ÉÜ";
        QTest::newRow("decomposed accent stays with its letter") << QStringLiteral("e\u0301lia verdi")
                                                                 << QStringLiteral("E\u0301V");
        QTest::newRow("emoji first") << QStringLiteral("\U0001F600 Tecnico") << QStringLiteral("\U0001F600T");
        QTest::newRow("empty") << "" << "";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(ChatText::initials(name), initials);
    }

    void clock_data()
    {
        QTest::addColumn<QJsonValue>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the epoch in Rome") << QJsonValue(0) << "01:00";
        QTest::newRow("absent counts as 0") << QJsonValue(QJsonValue::Undefined) << "01:00";
        QTest::newRow("fraction dropped, summer time") << QJsonValue(1751371199999.9) << "13:59";
        // Once converted beyond the range of 64 bits, which is undefined.
        QTest::newRow("beyond 64 bits counts as 0") << QJsonValue(-1e300) << "01:00";
        QTest::newRow("text beyond 64 bits counts as 0") << QJsonValue(QStringLiteral("1e19")) << "01:00";
    }

    void clock()
    {
        QFETCH(QJsonValue, time);
        QFETCH(QString, shown);
        QCOMPARE(ChatText::clock(ChatMessage::fromMap({{QStringLiteral("time"), time}}).time), shown);
    }

    void createGroupNeedsMembersAndAName()
    {
        auto result = std::make_shared<QJsonObject>();
        NewChatDialog dialog({{QStringLiteral("u1"), QStringLiteral("Anna")}, {QStringLiteral("u2"), QStringLiteral("Bruno")},
                              {QStringLiteral("u3"), QStringLiteral("Carla")}},
                             result);
        dialog.show();
        QVERIFY(!dialog.createButton()->isVisible());
        dialog.groupSwitch()->click();
        QVERIFY(dialog.isGroupMode());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Nuovo gruppo"));
        QVERIFY(dialog.createButton()->isVisible() && !dialog.createButton()->isEnabled());

        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("colleague_u3")), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("colleague_u1")), Qt::LeftButton);
        QVERIFY(dialog.createButton()->isEnabled());
        dialog.groupNameField()->setText(QStringLiteral("   "));
        dialog.createButton()->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(result->isEmpty());

        dialog.groupNameField()->setText(QStringLiteral("  Squadra nord "));
        dialog.createButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(*result, (QJsonObject{{QStringLiteral("members"), QJsonArray{"u3", "u1"}},
                                       {QStringLiteral("name"), QStringLiteral("Squadra nord")}}));
    }

    void aDirectConversationIsOneTap()
    {
        auto result = std::make_shared<QJsonObject>();
        NewChatDialog dialog({{QStringLiteral("u1"), QStringLiteral("Anna")}, {QStringLiteral("u2"), QStringLiteral("Bruno")}},
                             result);
        dialog.filterField()->setText(QStringLiteral("BRU"));
        QCOMPARE(dialog.listedIds(), QStringList{QStringLiteral("u2")});
        dialog.choose(QStringLiteral("u2"));
        QCOMPARE(*result, (QJsonObject{{QStringLiteral("members"), QJsonArray{"u2"}}}));
    }
};

MORVANE_TEST_MAIN(MessengerViewTest)

#include "messenger_view_test.moc"
