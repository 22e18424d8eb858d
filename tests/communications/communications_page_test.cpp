/*
 * Runs the communications page against a live test backend, with only the chat frame, the
 * preferences and the secure storage replaced by fakes. One set-up creates the backend and a
 * company and signs the owner in on the shared client; the tests then build their own page over
 * that session and look at its widgets, toolbar entries and authorization answer. Results that
 * come from the backend arrive through the event loop, so they are polled or awaited, while things
 * that must not happen get a fixed pause before the check. The last test signs out and in again,
 * which leaves the shared session usable for a test added after it.
 */
#include "fake_chat_page.h"
#include "runner/test_entry.h"

#include "backend_client/backend_client.h"
#include "pages/communications/communications_page.h"
#include "pages/communications/company_messenger.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

QStringList entryLabels(const UnifiedSectionActions *toolbar)
{
    QStringList labels;
    for (const UnifiedSectionActions::Entry &entry : toolbar->entries())
        labels << entry.label;
    return labels;
}

// An entry counts as enabled when its onSelected holds a callable. A label that is not in the
// toolbar gives false as well, so a negative answer does not prove that the entry is there.
bool entryEnabled(const UnifiedSectionActions *toolbar, const QString &label)
{
    for (const UnifiedSectionActions::Entry &entry : toolbar->entries()) {
        if (entry.label == label)
            return static_cast<bool>(entry.onSelected);
    }
    return false;
}

} // namespace

// The communications page on the local backend: what each kind of page offers in its toolbar, the
// grant it gives the chat page, and the dead end after a change of user.
class CommunicationsPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Optional because a company can only be made once the backend exists, which is in
    // initTestCase and not at construction.
    std::optional<TestCompany> m_company;
    FakePreferences m_preferences;
    FakeSecureStorage m_storage;

    // Serves the first sign-in and the return of the same user in the dead-end test, so both use
    // the same account.
    void signInOwner()
    {
        m_backend->signIn(BackendClient::instance(), m_company->owner.user.email, m_company->owner.user.password);
    }

private slots:
    void initTestCase()
    {
        // The fakes are registered before the client is initialized, and the relay address is in
        // the environment before a page is built. Creating the company comes after the backend,
        // and signing in needs the company's owner.
        QStandardPaths::setTestModeEnabled(true);
        Platform::setPreferences(&m_preferences);
        Platform::setSecureStorage(&m_storage);
        m_backend = std::make_unique<TestBackend>();
        qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        m_company.emplace(m_backend->createCompany());
        signInOwner();
    }

    void cleanupTestCase()
    {
        // The platform holds plain pointers to two members of this object, so they are taken back
        // before the object dies.
        m_company.reset();
        Platform::setPreferences(nullptr);
        Platform::setSecureStorage(nullptr);
    }

    void whatEachPageOffers_data()
    {
        QTest::addColumn<bool>("ticket");
        QTest::addColumn<bool>("board");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("gate"); // empty: none
        QTest::addColumn<bool>("publish");
        QTest::addColumn<bool>("notifications");
        QTest::newRow("chat") << false << false << "Chat" << "chat.view" << true << true;
        QTest::newRow("board") << false << true << "Chat" << "board.view" << false << true;
        QTest::newRow("self-ticket thread") << true << false << "Messaggi del ticket" << "" << false << false;
    }

    void whatEachPageOffers()
    {
        QFETCH(bool, ticket);
        QFETCH(bool, board);
        QFETCH(QString, title);
        QFETCH(QString, gate);
        QFETCH(bool, publish);
        QFETCH(bool, notifications);
        FakeChatPage chat;
        // The page is a ticket thread when it gets an id and a company page when it gets nullopt;
        // the board flag then separates the board from the chat.
        CommunicationsPage page(Company(m_company->id, m_company->name, QStringLiteral("owner")),
                                ticket ? std::optional<QString>(QStringLiteral("4f7d2b8e-1c55-4e1a-9b0e-2f6a7c3d9e10"))
                                       : std::nullopt,
                                board, chat.frames());
        page.resize(1000, 700);
        page.show();
        QCOMPARE(page.findChild<Text *>(QStringLiteral("communicationsTitle"))->text(), title);
        // A page without a gate yields a null QString, which compares equal to the empty text in
        // the row.
        QCOMPARE(page.gate() ? page.gate()->capability() : QString(), gate);
        QCOMPARE(page.messenger() != nullptr, ticket); // behind the gate the body waits for its answer
        // The owner may publish: the answer turns the button on where the page has one.
        if (publish)
            QTRY_VERIFY_WITH_TIMEOUT(page.publishOffered(), 15000);
        else
            QTest::qWait(1500);
        // Read after the wait above, so a late answer is already in the labels. Rows without
        // publishing have no condition to poll for, hence the fixed 1.5 seconds there.
        const QStringList labels = entryLabels(page.toolbar());
        QVERIFY(labels.contains(QStringLiteral("Aggiorna")));
        QCOMPARE(labels.contains(QStringLiteral("Pubblica in bacheca")), publish);
        // Either label will do: the test asks whether the switch is offered, not which state it is
        // in.
        QCOMPARE(labels.contains(QStringLiteral("Attiva notifiche")) || labels.contains(QStringLiteral("Disattiva notifiche")),
                 notifications);
        if (publish) {
            page.raisePublishRequests();
            QCOMPARE(page.publishRequests(), 1);
        }
    }

    void theGrantCarriesThemeAndView_data()
    {
        QTest::addColumn<bool>("board");
        QTest::addColumn<QString>("view");
        QTest::newRow("chat") << false << "chat";
        QTest::newRow("board") << true << "board";
    }

    void theGrantCarriesThemeAndView()
    {
        QFETCH(bool, board);
        QFETCH(QString, view);
        FakeChatPage chat;
        CommunicationsPage page(Company(m_company->id, m_company->name, QStringLiteral("owner")), std::nullopt, board,
                                chat.frames());
        // The coroutine is run to its end here; the page is never shown, so the grant does not
        // depend on a visible window.
        const QJsonObject grant = awaitTask(page.authorize({}), 40000);
        QCOMPARE(grant.value(QStringLiteral("view")).toString(), view);
        // The type is checked and not the value, since toBool() would turn a missing key into
        // false and hide its absence.
        QVERIFY(grant.value(QStringLiteral("dark")).isBool());
        // The token differs from run to run, so it only has to be present.
        QVERIFY(!grant.value(QStringLiteral("loginToken")).toString().isEmpty());
        QCOMPARE(grant.value(QStringLiteral("companyId")).toString(), m_company->id);
    }

    void aChangeOfUserIsADeadEndForGood()
    {
        FakeChatPage chat;
        CommunicationsPage page(Company(m_company->id, m_company->name, QStringLiteral("owner")),
                                QStringLiteral("4f7d2b8e-1c55-4e1a-9b0e-2f6a7c3d9e10"), false, chat.frames());
        page.resize(900, 600);
        page.show();
        QVERIFY(page.messenger());
        // Sets the counter to 1 while the user is still signed in. The same count at the end shows
        // that a reload in the dead end did nothing.
        page.reload();
        QCOMPARE(page.reloadCount(), 1);
        QVERIFY(page.messenger());

        // The page is not told directly: it has to notice the sign-out on the shared client, so
        // the state is polled and not read at once.
        awaitTask(BackendClient::instance().signOut());
        QTRY_VERIFY(page.isSignedOut());
        auto *deadEnd = page.findChild<Text *>(QStringLiteral("signedOutText"));
        QVERIFY(deadEnd && deadEnd->isVisible());
        QCOMPARE(deadEnd->text(), QStringLiteral("Accedi nuovamente a Morvane."));
        QVERIFY(!page.messenger());
        QVERIFY(!entryEnabled(page.toolbar(), QStringLiteral("Aggiorna")));

        // The same user back: still the dead end.
        signInOwner();
        // Runs the event loop so that a page which reacted to the new sign-in would have time to
        // come back and fail the checks below.
        QTest::qWait(300);
        QVERIFY(page.isSignedOut());
        QVERIFY(!page.messenger());
        QVERIFY(page.findChild<Text *>(QStringLiteral("signedOutText"))->isVisible());
        page.reload();
        QCOMPARE(page.reloadCount(), 1);
        QVERIFY(!page.messenger());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included below it;
// without that its meta-object would be missing at link time.
MORVANE_TEST_MAIN(CommunicationsPageTest)

#include "communications_page_test.moc"
