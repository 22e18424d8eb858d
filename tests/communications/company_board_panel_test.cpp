#include "fake_chat_page.h"
#include "runner/test_entry.h"

#include "backend_client/backend_client.h"
#include "pages/communications/board_frame.h"
#include "screen/navigator.h"
#include "support/await.h"
#include "widgets/communications/company_board_panel.h"
#include "widgets/controls/notice_ticker.h"

#include <QApplication>
#include <QJsonArray>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The dashboard's board card: shown only with the right, and its one-line board alive only while
// the dashboard is the page on top, for one company and one user.
class CompanyBoardPanelTest : public QObject
{
    Q_OBJECT

private:
    FakeChatPage m_chat;
    QString m_user = QStringLiteral("user-1");
    int m_built = 0;

    CompanyBoardPanel::FrameSource source()
    {
        CompanyBoardPanel::FrameSource frames;
        frames.build = [this](const Company &company, QWidget *parent) -> QWidget * {
            ++m_built;
            return new BoardFrame(company, m_chat.frames(), parent);
        };
        frames.userId = [this] { return m_user; };
        return frames;
    }

private slots:
    void initTestCase()
    {
        // The board line's relay client needs the process-wide client; nothing is asked of it here.
        awaitTask(BackendClient::initialize(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"), AuthOptions{}));
    }

    void noCardWithoutTheRight()
    {
        Navigator navigator;
        auto *dashboard = new QWidget;
        auto *layout = new QVBoxLayout(dashboard);
        auto *panel = new CompanyBoardPanel(Company(QStringLiteral("c1"), QStringLiteral("Alfa"), QStringLiteral("technician")),
                                            false, source());
        layout->addWidget(panel);
        navigator.setFirstPage(dashboard);
        navigator.show();
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->size(), QSize(0, 0));
        QVERIFY(!panel->readButton());
        panel->updateFrame();
        QCOMPARE(m_built, 0);
        QVERIFY(!panel->frame());
    }

    void theLineLivesOnlyOnTop()
    {
        m_built = 0;
        Navigator navigator;
        navigator.resize(800, 600);
        auto *dashboard = new QWidget;
        auto *layout = new QVBoxLayout(dashboard);
        auto *panel = new CompanyBoardPanel(Company(QStringLiteral("c1"), QStringLiteral("Alfa"), QStringLiteral("owner")),
                                            true, source());
        layout->addWidget(panel);
        navigator.setFirstPage(dashboard);
        navigator.show();
        QTRY_VERIFY(panel->frame());
        QCOMPARE(panel->frameKey(), QStringLiteral("c1:user-1"));
        QPointer<QWidget> first = panel->frame();
        QCOMPARE(panel->frame()->parentWidget()->height(), CompanyBoardPanel::kLineHeight);

        // The board's notices as one line.
        m_chat.publish({{QStringLiteral("board"), true}, {QStringLiteral("messages"), QJsonArray()}});
        auto *ticker = panel->findChild<NoticeTicker *>(QStringLiteral("boardTicker"));
        QVERIFY(ticker);
        QCOMPARE(ticker->text(), QStringLiteral("Nessuna comunicazione aziendale"));

        // Another page on top: the line and its chat frame go.
        const QPointer<ChatBridge> bridge = m_chat.bridge;
        navigator.push(new QWidget);
        QTRY_VERIFY(!first);
        QVERIFY(!panel->frame());
        QVERIFY(!bridge);
        QCOMPARE(m_built, 1);

        // Back on top: a new one connects again.
        navigator.pop();
        QTRY_VERIFY(panel->frame());
        QCOMPARE(m_built, 2);
        QPointer<QWidget> second = panel->frame();

        // Nothing changed: the same line stays.
        panel->updateFrame();
        QCOMPARE(panel->frame(), second.data());

        // Another user: a line of their own.
        m_user = QStringLiteral("user-2");
        panel->updateFrame();
        QVERIFY(!second);
        QCOMPARE(panel->frameKey(), QStringLiteral("c1:user-2"));
        QCOMPARE(m_built, 3);
        // Nobody signed in still keys the line.
        m_user.clear();
        panel->updateFrame();
        QVERIFY(panel->frameKey().startsWith(QStringLiteral("c1:")) && panel->frameKey() != QStringLiteral("c1:"));
        QCOMPARE(m_built, 4);
    }
};

MORVANE_TEST_MAIN(CompanyBoardPanelTest)

#include "company_board_panel_test.moc"
