/*
 * Opens the operators' server page in a real window against the local backend and checks the
 * outcome on the widgets and, for disabling and deleting, in the table as well. initTestCase
 * prepares one company and one operator client that the cases share, while open() builds a window
 * for each case and cleanup() drops it. Servers are inserted by SQL, so a case does not depend on
 * a real server reporting in. The label and version cases need no window, because they call static
 * functions on rows read from JSON.
 */
#include "backend_client/backend_client.h"
#include "pages/platform/developer_server_management_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/list_rows.h"
#include "support/test_backend.h"
#include "support/wait_times.h"
#include "theme/morvane_theme.h"
#include "widgets/text/text.h"

#include <QDialog>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The operators' list of every company's servers: states by heartbeat, disabling and deleting
// against the local backend's rules.
class DeveloperServerPageTest : public QObject
{
    Q_OBJECT

private:
    // Platform is given a plain pointer to this member, so cleanupTestCase sets that pointer back
    // to null before the test object goes.
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    std::unique_ptr<BackendClient> m_operator;
    // Owns the page through the widget tree: the layout makes the page a child of the window, so
    // resetting the window destroys the page too.
    std::unique_ptr<QWidget> m_window;
    // Set by open(), so a case may read it only after calling open() itself.
    MessageHost *m_messages = nullptr;

    // The heartbeat is pasted into the statement as an SQL expression so that the database works
    // out now(), while the name and the company are bound as $1 and $2. A caller must therefore
    // pass SQL, not a plain time text. The token hash is taken over a random UUID, which gives
    // each row its own.
    QString addServer(const QString &name, const QString &heartbeat = QStringLiteral("now()"))
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.server_nodes (company_id, name, token_sha256, last_heartbeat_at,"
                                 " version, build_number) values ($1::uuid, $2,"
                                 " encode(sha256(gen_random_uuid()::text::bytea), 'hex'), %1, '2.1.0', '44')"
                                 " returning id::text")
                      .arg(heartbeat),
                  {m_company.id, name})
            .value(0)
            .value(QStringLiteral("id"))
            .toString();
    }

    DeveloperServerManagementPage *open(BackendClient &client)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *page = new DeveloperServerManagementPage(nullptr, &client);
        layout->addWidget(page);
        m_messages = new MessageHost(m_window.get());
        MorvaneTheme::light().applyTo(m_window.get());
        m_window->resize(1100, 800);
        m_window->show();
        // QTRY_VERIFY leaves the enclosing function with a bare return, which does not compile in
        // a function returning a pointer, hence the lambda. On a timeout the failure is recorded
        // but the page is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs); }();
        return page;
    }

    // Other tests' servers share the list: the card is looked for through the whole of it.
    QWidget *card(DeveloperServerManagementPage *page, const QString &id) const
    {
        // Gives null when no row has this id; deleteAsksFirst waits for exactly that.
        return scrollToRowWidget(page->list(), QStringLiteral("serverCard"), "serverId", id);
    }

    // Text that is not a JSON object gives an empty object, so a typing mistake in a case shows up
    // as a row with missing fields and not as a parse error.
    static ServerNode row(const char *json) { return ServerNode::fromMap(QJsonDocument::fromJson(json).object()); }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // An exception from the backend support becomes a failure of initTestCase, after which Qt
        // Test skips the cases instead of running them without a backend.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            const TestUser operatorUser = m_backend->createUser();
            // This row is what turns an ordinary user into an operator; the owner in
            // memberSeesTheRefusal has none.
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {operatorUser.id});
            m_operator = m_backend->newClient();
            m_backend->signIn(*m_operator, operatorUser.email, operatorUser.password, TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Runs after every case and every data row, also after a failed one, so no window stays open
    // into the next.
    void cleanup() { m_window.reset(); }
    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    void state_data()
    {
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<QString>("label");
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        // Gives the time that many seconds before the fixed noon: beat(179) is 11:57:01 and
        // beat(180) is 11:57:00. A negative number lies ahead of noon, so beat(-30) is 12:00:30.
        const auto beat = [&](int secondsAgo) { return now.addSecs(-secondsAgo).toString(Qt::ISODateWithMs); };
        QJsonObject disabled{{QStringLiteral("status"), QStringLiteral("disabled")},
                             {QStringLiteral("last_heartbeat_at"), beat(10)}};
        QTest::newRow("disabled, heartbeat 10 s old") << disabled << "Disabilitato";
        // A disabling time is enough on its own: it wins over the status "active" and over a
        // recent heartbeat.
        QTest::newRow("active with a disabling time")
            << QJsonObject{{QStringLiteral("status"), QStringLiteral("active")},
                           {QStringLiteral("disabled_at"), beat(60)},
                           {QStringLiteral("last_heartbeat_at"), beat(10)}}
            << "Disabilitato";
        // These two rows pin the limit: an age of 179 s is still online, and at exactly 180 s the
        // server is offline.
        QTest::newRow("179 s") << QJsonObject{{QStringLiteral("last_heartbeat_at"), beat(179)}} << "Online";
        QTest::newRow("180 s") << QJsonObject{{QStringLiteral("last_heartbeat_at"), beat(180)}} << "Offline";
        // A clock running ahead gives a negative age, here -30 s, which is below the limit and
        // counts as online.
        QTest::newRow("in the future") << QJsonObject{{QStringLiteral("last_heartbeat_at"), beat(-30)}} << "Online";
        // A missing, an empty and an unreadable heartbeat all read as offline, so a bad value
        // neither throws nor passes for a recent one.
        QTest::newRow("never") << QJsonObject{} << "Offline";
        QTest::newRow("empty") << QJsonObject{{QStringLiteral("last_heartbeat_at"), QString()}} << "Offline";
        QTest::newRow("unreadable") << QJsonObject{{QStringLiteral("last_heartbeat_at"), QStringLiteral("ieri")}}
                                    << "Offline";
    }

    void state()
    {
        QFETCH(QJsonObject, server);
        QFETCH(QString, label);
        // The same instant as in state_data. Passing it in keeps the ages exact to the second,
        // whatever the real time is.
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(DeveloperServerManagementPage::stateLabel(ServerNode::fromMap(server), now), label);
    }

    void versionWithoutVersion()
    {
        // Without a version the build number still shows, after the placeholder text; without a
        // build number the suffix is left out altogether.
        QCOMPARE(DeveloperServerManagementPage::versionText(row(R"({"build_number": 12})")),
                 QStringLiteral("Non disponibile - build 12"));
        QCOMPARE(DeveloperServerManagementPage::versionText(row(R"({"version": "2.1.0"})")), QStringLiteral("2.1.0"));
        // Written empty is not missing.
        QCOMPARE(DeveloperServerManagementPage::versionText(row(R"({"version": "", "build_number": null})")), QString());
    }

    // A member is not an operator: the list is refused and said so, with nothing listed.
    void memberSeesTheRefusal()
    {
        // The client is the company's owner: even the highest role inside a company does not give
        // access to this list.
        DeveloperServerManagementPage *page = open(*m_company.owner.client);
        QVERIFY(page->error());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("serversError")));
        QVERIFY(page->findChildren<QWidget *>(QStringLiteral("serverCard")).isEmpty());
    }

    // Disabling writes the row and reloads; a disabled server's button is off.
    void disableThenTheButtonIsOff()
    {
        const QString id = addServer(QStringLiteral("Sede"));
        DeveloperServerManagementPage *page = open(*m_operator);
        // The heartbeat defaults to now(), so the server starts as online and its disable button
        // is on.
        QWidget *server = card(page, id);
        QVERIFY(server);
        QCOMPARE(server->findChild<Text *>(QStringLiteral("serverState"))->text(), QStringLiteral("Online"));
        auto *disable = server->findChild<QPushButton *>(QStringLiteral("serverDisable"));
        QVERIFY(disable->isEnabled());
        disable->click();
        // The card is looked up afresh on every try, because the reload may replace the widgets
        // and leave the earlier pointer dangling. The lookup stands first so that a missing card
        // ends the condition before it is dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT((server = card(page, id)) && !page->isLoading()
                                     && server->findChild<Text *>(QStringLiteral("serverState"))->text()
                                            == QStringLiteral("Disabilitato"),
                                 kBackendWaitMs);
        QVERIFY(!server->findChild<QPushButton *>(QStringLiteral("serverDisable"))->isEnabled());
        // The label could change on the page alone, so the stored status is checked too.
        QCOMPARE(m_backend->sql(QStringLiteral("select status from public.server_nodes where id = $1::uuid"), {id})
                     .value(0)
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("disabled"));
    }

    // A disabling the backend did not carry out is said, and the list is read again.
    void failedDisableIsShown()
    {
        DeveloperServerManagementPage *page = open(*m_operator);
        // The id belongs to no server, so the update finds no row to change. disable() is called
        // directly, as no card exists to click.
        awaitTask(page->disable(row(R"({"id": "00000000-0000-0000-0000-000000000000"})")), kBackendWaitMs);
        // value(0) gives an empty text while no message is shown, so the condition just stays
        // false until one appears.
        QTRY_VERIFY(m_messages->visibleTexts().value(0).startsWith(QStringLiteral("Disattivazione non riuscita: ")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
    }

    // Dismissed: nothing deleted, nothing read again. Confirmed: gone. A mismatched company fails
    // visibly and hides the list behind the error.
    void deleteAsksFirst()
    {
        const QString id = addServer(QStringLiteral("Filiale"));
        DeveloperServerManagementPage *page = open(*m_operator);
        // Cancel comes first because the same server must survive it to be deleted in the second
        // round.
        for (const char *answer : {"cancelButton", "confirmButton"}) {
            auto *remove = card(page, id)->findChild<QPushButton *>(QStringLiteral("serverDelete"));
            QVERIFY(remove->isEnabled());
            remove->click();
            QDialog *dialog = nullptr;
            // The dialog appears some time after the click, so it is searched for on each try and
            // must be visible before its buttons are used.
            QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("deleteServerDialog")))
                        && dialog->isVisible());
            QVERIFY(dialog->findChild<Text *>(QStringLiteral("confirmText"))
                        ->text()
                        .startsWith(QStringLiteral("Filiale · %1\n\n").arg(m_company.name)));
            dialog->findChild<QPushButton *>(QLatin1String(answer))->click();
            const bool kept = QLatin1String(answer) == QLatin1String("cancelButton");
            if (kept) {
                // Waits until the dialog is destroyed, not merely hidden; otherwise the second
                // round could find the old one.
                QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("deleteServerDialog")));
                QVERIFY(!page->isLoading());
                QVERIFY(card(page, id));
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !card(page, id), kBackendWaitMs);
            }
            QCOMPARE(
                m_backend->sql(QStringLiteral("select id from public.server_nodes where id = $1::uuid"), {id}).size(),
                kept ? 1 : 0);
        }

        const QString other = addServer(QStringLiteral("Magazzino"));
        // The id is real and only the company differs, so the failure comes from the pair not
        // matching.
        QJsonObject mismatched{{QStringLiteral("id"), other},
                               {QStringLiteral("company_id"), QStringLiteral("00000000-0000-0000-0000-000000000000")}};
        // The task stops at the dialog, so it is held here, the dialog is confirmed, and only then
        // is it awaited. Awaiting it first would wait for a click that never comes.
        auto task = page->remove(ServerNode::fromMap(mismatched));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("deleteServerDialog")))
                    && dialog->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        awaitTask(std::move(task), kBackendWaitMs);
        QCOMPARE(page->error(),
                 std::optional<QString>(QStringLiteral("Eliminazione non riuscita. Aggiorna l’elenco e riprova.")));
        QVERIFY(page->findChildren<QWidget *>(QStringLiteral("serverCard")).isEmpty());
    }
};

// The moc file is included below because the Q_OBJECT class is declared in this source file.
MORVANE_TEST_MAIN(DeveloperServerPageTest)
#include "developer_server_page_test.moc"
