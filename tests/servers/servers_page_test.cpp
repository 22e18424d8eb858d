/*
 * Puts each page in a window, drives it with clicks, and checks widgets by object name, message
 * texts and database rows. show replaces the current window, and card, texts and m_messages then
 * refer to the new one. Pages load and save asynchronously, so results are polled with a deadline
 * instead of being read right after a click. The two data-driven tests need no page and check how
 * server and capability maps are read. Expected texts are Italian unless a test switches the
 * language, and cleanup switches it back.
 */
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "models/servers/architecture_capabilities.h"
#include "pages/servers/architecture_mode_page.h"
#include "pages/servers/company_server_infrastructure_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/tap_card.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// The company server page and the architecture mode page as widgets on the offscreen platform,
// against the local backend, with the clock held still.
class ServersPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Platform holds a raw pointer to it. Because it stands still, a heartbeat set 179 seconds
    // back is still 179 seconds old when the page judges it, however long loading takes.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<AppLocaleController> m_locale;
    // Built on the raw pointer of m_locale and declared after it, so that it is destroyed first.
    std::unique_ptr<AppLocaleScope> m_localeScope;
    FakePreferences m_preferences;
    // Owns the page and the message host as child widgets; resetting it deletes both.
    std::unique_ptr<QWidget> m_window;
    // A child of m_window, so it is valid only from show until that window is replaced or reset.
    MessageHost *m_messages = nullptr;

    // Builds a new window around the page and returns the page. The layout makes the window its
    // parent, so callers must not delete it, and pointers to the previous page or its widgets are
    // invalid afterwards.
    template <typename Page>
    Page *show(Page *page)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->addWidget(page);
        m_messages = new MessageHost(m_window.get());
        m_window->resize(1100, 900);
        m_window->show();
        return page;
    }

    // The page gets the member's own client, while the process-wide one is signed in as the same
    // user for the gate. That sign-in has to be finished before the page is created.
    CompanyServerInfrastructurePage *openServers(const TestCompany &company, const TestMember &member)
    {
        // The gate asks through the process-wide client's session.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        auto *page = show(new CompanyServerInfrastructurePage(Company(company.id, company.name, member.role), member.client.get()));
        // Waits until the rows are loaded and the gate has let the body through. The QTRY macros
        // cannot be used in a function that returns a pointer, so a timeout only warns and the
        // caller's own checks fail next.
        if (!QTest::qWaitFor([page] { return !page->isLoading() && page->gate()->isBodyShown(); }, 15000))
            qWarning("the server page did not show its rows");
        return page;
    }

    // A server row as an installation leaves it; heartbeat as ISO text or none.
    QString addServer(const QString &companyId, const QString &name, const QString &heartbeat, const QString &status = "active")
    {
        // An empty heartbeat becomes null through nullif, and the tunnel is up in each row. The
        // token hash is made from a random UUID, so rows do not share one and no test holds a
        // token for them.
        return m_backend->sql(QStringLiteral(
            "insert into public.server_nodes (company_id, name, machine_name, version, status, last_heartbeat_at, tunnel_up, token_sha256)"
            " values ($1::uuid, $2, 'srv-' || $2, '2.1.0', $4, nullif($3, '')::timestamptz, true,"
            " encode(sha256(gen_random_uuid()::text::bytea), 'hex')) returning id::text as id"),
            {companyId, name, heartbeat, status}).value(0).value("id").toString();
    }

    // Finds any widget of the current window by object name, or null. Look it up again after a
    // reload, because a pointer taken earlier may belong to a widget that has been replaced.
    QWidget *card(const QString &name) const { return m_window->findChild<QWidget *>(name); }

    // The label texts a user could see, at any depth below the parent. isVisibleTo also takes
    // hidden ancestors up to the window into account, so labels in a hidden section are left out.
    QStringList texts(const QWidget *parent) const
    {
        QStringList shown;
        for (const QLabel *label : parent->findChildren<QLabel *>())
            if (label->isVisibleTo(m_window.get()) && !label->text().isEmpty())
                shown << label->text();
        return shown;
    }

    // Waits up to 15 seconds for a visible window of that name and returns null if none appears.
    // Searching the application's top-level widgets finds the dialog whatever parent the page gave
    // it.
    QDialog *dialog(const QString &name) const
    {
        QDialog *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == name && widget->isVisible())
                    found = qobject_cast<QDialog *>(widget);
            return found != nullptr;
        }, 15000);
        return found;
    }

    // For a UTC time the text ends in Z, for example 2026-01-15T08:57:01.000Z. Without a zone the
    // cast to timestamptz would apply the database session's own.
    static QString iso(const QDateTime &at) { return at.toString(Qt::ISODateWithMs); }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_clock = std::make_unique<FakeClock>();
        Platform::setClock(m_clock.get());
        Platform::setPreferences(&m_preferences);
        m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
        m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
        MorvaneTheme::light().applyToApplication();
        // Sets up the process-wide client that openServers signs in later; it needs the running
        // backend's address and key.
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    }

    // The window goes first, so that no page is alive when the locale scope, the preferences and
    // the clock are taken away.
    void cleanupTestCase()
    {
        m_window.reset();
        m_localeScope.reset();
        Platform::setPreferences(nullptr);
        Platform::setClock(nullptr);
    }

    // Runs after each test function and each data row, also after a failed one, so a language set
    // by one test does not reach the next. The window is deleted before the language changes back.
    void cleanup()
    {
        m_window.reset();
        if (m_locale->languageCode() != u"it")
            awaitTask(m_locale->setLocale(QStringLiteral("it")));
    }

    void online_data()
    {
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<bool>("online");
        // Must stay the same instant as the one in online: ages are counted from here and judged
        // there.
        const QDateTime now(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
        const auto beat = [&](qint64 secondsAgo) { return QJsonObject{{"last_heartbeat_at", iso(now.addSecs(-secondsAgo))}}; };
        // The limit of 180 seconds is itself excluded: a beat at 08:57:01 still counts at
        // 09:00:00, one at 08:57:00 does not.
        QTest::newRow("179 s ago") << beat(179) << true;
        QTest::newRow("180 s ago") << beat(180) << false;
        // A negative age lies below the limit, so a server whose clock runs ahead is not shown as
        // offline.
        QTest::newRow("in the future") << beat(-3600) << true;
        // 10:58:30 at +02:00 is 08:58:30 UTC, just under 90 seconds before 09:00. The row checks
        // that six fractional digits and an offset are accepted.
        QTest::newRow("database form with microseconds")
            << QJsonObject{{"last_heartbeat_at", "2026-01-15T10:58:30.123456+02:00"}} << true;
        QTest::newRow("no heartbeat") << QJsonObject{} << false;
        QTest::newRow("unparsable heartbeat") << QJsonObject{{"last_heartbeat_at", "ieri"}} << false;
        // The beat is only 10 seconds old, so nothing but the disabling can make the server
        // offline. Status and disabled_at are each tried without the other, since either one is
        // enough.
        QJsonObject disabledByStatus = beat(10);
        disabledByStatus.insert("status", "disabled");
        QTest::newRow("disabled by status alone") << disabledByStatus << false;
        QJsonObject disabledAt = beat(10);
        disabledAt.insert("disabled_at", iso(now));
        QTest::newRow("disabled_at present") << disabledAt << false;
    }

    // The time is passed in, so neither the held clock nor the backend plays a part in the result.
    void online()
    {
        QFETCH(QJsonObject, server);
        QFETCH(bool, online);
        QCOMPARE(CompanyServer::fromMap(server).isOnline(QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC)), online);
    }

    // An administrator: a new code is shown once with its expiry as sent, copied, and listed after
    // the dialog; a change the backend answers false is reported and the lists reloaded.
    void administratorCreatesCodeAndMeetsStaleRows()
    {
        TestCompany company = m_backend->createCompany();
        // Thirty seconds old by the held clock, well within the limit, so the card must carry the
        // online icon.
        const QString serverId = addServer(company.id, QStringLiteral("Sede"), iso(m_clock->now().addSecs(-30)));
        CompanyServerInfrastructurePage *page = openServers(company, company.admin);
        QVERIFY(card(QStringLiteral("serverCard-") + serverId));
        QVERIFY(card(QStringLiteral("serverCard-") + serverId)->findChild<QLabel *>(QStringLiteral("serverOnlineIcon")));
        QVERIFY(!card(QStringLiteral("pendingCodesHeading")));

        // The code is still being requested when click returns; the helper on the next line waits
        // for the answer to open the dialog.
        m_window->findChild<QPushButton *>(QStringLiteral("addServerButton"))->click();
        QDialog *codeDialog = dialog(QStringLiteral("serverCodeDialog"));
        QVERIFY(codeDialog);
        const QString code = codeDialog->findChild<QLabel *>(QStringLiteral("serverCodeText"))->text();
        // to_jsonb gives the timestamp in its JSON form and the #>> operator takes off the quotes,
        // so the label can be compared character by character without any reformatting.
        const QString expires = m_backend->sql(QStringLiteral("select to_jsonb(expires_at)#>>'{}' as e from public.server_activation_codes"
                                                              " where company_id = $1::uuid"), {company.id}).value(0).value("e").toString();
        QCOMPARE(codeDialog->findChild<QLabel *>(QStringLiteral("serverCodeExpiry"))->text(), QStringLiteral("Scadenza: ") + expires);
        codeDialog->findChild<QPushButton *>(QStringLiteral("copyCodeButton"))->click();
        QCOMPARE(QApplication::clipboard()->text(), code);
        QTest::keyClick(codeDialog, Qt::Key_Escape); // only its buttons close it
        QVERIFY(codeDialog->isVisible());
        codeDialog->findChild<QPushButton *>(QStringLiteral("closeCodeButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->codes().size(), 1, 15000);
        // Polled as well, because the page's list may hold the code before the heading has been
        // built.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isCreating() && card(QStringLiteral("pendingCodesHeading")), 15000);
        QVERIFY(texts(m_window.get()).contains(QStringLiteral("Scadenza: ") + expires));

        // Disabled meanwhile by someone else: the page still offers it; the answer is false.
        m_backend->sql(QStringLiteral("update public.server_nodes set status = 'disabled', disabled_at = now() where id = $1::uuid"),
                       {serverId});
        // The button is still on the card because the page has not reloaded since the row was
        // changed.
        card(QStringLiteral("serverCard-") + serverId)->findChild<QToolButton *>(QStringLiteral("disableServerButton"))->click();
        QDialog *question = dialog(QStringLiteral("serverChangeDialog"));
        QVERIFY(question);
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), QStringLiteral("Disattiva Server"));
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_messages->visibleTexts().contains(QStringLiteral("La voce era già scaduta, utilizzata o disattivata.")),
                                 15000);
        // After the reload the server's card remains but has lost its disable button. The card is
        // looked up on each poll and tested for null before its children are searched, because a
        // reload may remove and rebuild it.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && !page->isLoading() && card(QStringLiteral("serverCard-") + serverId)
                                     && !card(QStringLiteral("serverCard-") + serverId)->findChild<QToolButton *>(QStringLiteral("disableServerButton")),
                                 15000);
    }

    // Revoking the listed code succeeds; an empty answer of the generator shows nothing.
    void administratorRevokesCode()
    {
        TestCompany company = m_backend->createCompany();
        // The row is inserted directly because the code's text is not needed. The expiry uses the
        // database clock, which decides whether the code is still pending; the hash has 64
        // characters, the length of a SHA-256 in hex; and the null name brings up the default one
        // checked below.
        m_backend->sql(QStringLiteral("insert into public.server_activation_codes (company_id, name, code_sha256, expires_at, created_by)"
                                      " values ($1::uuid, null, repeat('a', 64), now() + interval '10 minutes', $2::uuid)"),
                       {company.id, company.owner.user.id});
        CompanyServerInfrastructurePage *page = openServers(company, company.owner);
        QCOMPARE(page->codes().size(), 1);
        QVERIFY(texts(m_window.get()).contains(QStringLiteral("Morvane Server"))); // a code without a name
        QVERIFY(card(QStringLiteral("serversEmptyCard")));
        // Only one code is listed, so the first button of that name belongs to it.
        m_window->findChild<QToolButton *>(QStringLiteral("revokeCodeButton"))->click();
        QDialog *question = dialog(QStringLiteral("serverChangeDialog"));
        QVERIFY(question);
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_messages->visibleTexts().contains(QStringLiteral("Operazione completata.")), 15000);
        // The code leaves the list only with the reload after the change, and the heading goes
        // with the last code.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->codes().isEmpty() && !card(QStringLiteral("pendingCodesHeading")), 15000);
    }

    // Other members see chips, never buttons; "disabled" by status alone reads "Disattivato".
    void memberSeesChipsOnly()
    {
        TestCompany company = m_backend->createCompany();
        // This server and the next are one second apart, on either side of the 180-second limit.
        // That holds only because the clock does not move.
        const QString online = addServer(company.id, QStringLiteral("A"), iso(m_clock->now().addSecs(-179)));
        const QString offline = addServer(company.id, QStringLiteral("B"), iso(m_clock->now().addSecs(-180)));
        // The heartbeat is fresh and disabled_at stays null, so its chip shows that the status
        // outranks the heartbeat.
        const QString disabled = addServer(company.id, QStringLiteral("C"), iso(m_clock->now()), QStringLiteral("disabled"));
        // The permission lets the technician past the gate to read the rows, but it does not turn
        // a member into an administrator.
        m_backend->sql(QStringLiteral("update public.company_member_permissions set feature_permissions ="
                                      " jsonb_build_object('servers.manage', true) where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id});
        CompanyServerInfrastructurePage *page = openServers(company, company.technician);
        QCOMPARE(page->servers().size(), 3);
        const QList<std::pair<QString, QString>> expected{{online, "Online"}, {offline, "Offline"}, {disabled, "Disattivato"}};
        for (const auto &[id, chip] : expected) {
            QWidget *server = card(QStringLiteral("serverCard-") + id);
            QVERIFY(server);
            QCOMPARE(server->findChild<QLabel *>(QStringLiteral("serverChip"))->text(), chip);
            // The cards have no tool buttons at all, not even disabled ones, whereas the add
            // button below stays in place and is only disabled.
            QVERIFY(server->findChildren<QToolButton *>().isEmpty());
        }
        QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("addServerButton"))->isEnabled());
        QVERIFY(card(QStringLiteral("serversAdminNote")));
    }

    // French: the page's own texts in French, its Italian-only ones unchanged.
    void frenchTexts()
    {
        // Set before the page is built, so its texts are French from the start.
        awaitTask(m_locale->setLocale(QStringLiteral("fr")));
        TestCompany company = m_backend->createCompany();
        // An empty name and no heartbeat: the card has to fall back to the default name, which is
        // looked for below.
        const QString serverId = addServer(company.id, QString(), QString());
        openServers(company, company.owner);
        const QStringList shown = texts(m_window.get());
        QVERIFY2(shown.contains(QStringLiteral("Serveurs associés à votre entreprise")), qPrintable(shown.join(" | ")));
        QVERIFY(shown.contains(QStringLiteral("Morvane Server")));
        QWidget *server = card(QStringLiteral("serverCard-") + serverId);
        QCOMPARE(server->findChild<QToolButton *>(QStringLiteral("deleteServerButton"))->toolTip(), QStringLiteral("Elimina Server"));
        QCOMPARE(server->findChild<QToolButton *>(QStringLiteral("disableServerButton"))->toolTip(), QStringLiteral("Désactiver le serveur"));
    }

    void capabilitiesFromMap_data()
    {
        QTest::addColumn<QJsonObject>("map");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("selectable");
        // A missing active_mode reads as cloud and a missing list as no modes, so an empty answer
        // offers nothing to switch to.
        QTest::newRow("empty answer") << QJsonObject{} << "cloud" << QStringList{};
        // Of hybrid, 3, cloud and null, the number and the null are dropped and the two texts keep
        // their order.
        QTest::newRow("texts kept in order, others skipped")
            << QJsonObject{{"active_mode", "hybrid"}, {"selectable_modes", QJsonArray{"hybrid", 3, "cloud", QJsonValue()}}}
            << "hybrid" << QStringList{"hybrid", "cloud"};
        // Reading a map does not judge the mode; turning down an unknown one is left to the
        // backend, which answers 22023 when it is set.
        QTest::newRow("unknown mode kept as text") << QJsonObject{{"active_mode", "mainframe"}} << "mainframe" << QStringList{};
    }

    void capabilitiesFromMap()
    {
        QFETCH(QJsonObject, map);
        QFETCH(QString, active);
        QFETCH(QStringList, selectable);
        const ArchitectureCapabilities capabilities = ArchitectureCapabilities::fromMap(map);
        QCOMPARE(capabilities.activeMode(), active);
        QCOMPARE(capabilities.selectableModes(), selectable);
    }

    // An administrator switches to a mode the backend offers; a dismissed question changes
    // nothing; another member sees the cards and the notice, and no card responds.
    void architectureSwitch()
    {
        TestCompany company = m_backend->createCompany();
        // One server online with its tunnel up, by the database clock.
        m_backend->sql(QStringLiteral(
            "insert into public.server_nodes (company_id, name, last_heartbeat_at, tunnel_up, token_sha256)"
            " values ($1::uuid, 'Sede', now(), true, encode(sha256(gen_random_uuid()::text::bytea), 'hex'))"), {company.id});
        auto *page = show(new ArchitectureModePage(Company(company.id, company.name, company.owner.role), company.owner.client.get()));
        // Loading being over is not enough, because the capabilities are dereferenced further down
        // and have to be present.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->capabilities(), 15000);
        // A card responds when its mode is offered and not already active. With one server online
        // the backend offers cloud and hybrid, and cloud is active, which leaves hybrid.
        QVERIFY(page->isTappable(QStringLiteral("hybrid")));
        QVERIFY(!page->isTappable(QStringLiteral("cloud")));      // the active one
        QVERIFY(!page->isTappable(QStringLiteral("on_premise"))); // never offered
        QVERIFY(card(QStringLiteral("modeCard-cloud"))->findChild<QLabel *>(QStringLiteral("activeChip")));

        // Sends a mouse press and release to the middle of the card, so the card's own event
        // handling is tested along with the switch.
        const auto tap = [this](const QString &mode) {
            QWidget *target = card(QStringLiteral("modeCard-") + mode);
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        };
        tap(QStringLiteral("hybrid"));
        // The dialog may be deleted once it closes. QPointer then turns null instead of dangling,
        // and the wait after reject accepts either outcome.
        QPointer<QDialog> question = dialog(QStringLiteral("architectureConfirm"));
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
                 QStringLiteral("Vuoi impostare Hybrid come modalità attiva per ") + company.name + QStringLiteral("?"));
        question->reject(); // dismissed
        QTRY_VERIFY_WITH_TIMEOUT(!question || !question->isVisible(), 5000);
        QCOMPARE(page->capabilities()->activeMode(), QStringLiteral("cloud"));

        // The second tap also shows that a dismissed question leaves the card usable.
        tap(QStringLiteral("hybrid"));
        question = dialog(QStringLiteral("architectureConfirm"));
        QVERIFY(question);
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_messages->visibleTexts().contains(QStringLiteral("Modalità Hybrid attivata.")), 15000);
        // The message and the new capabilities need not arrive together, so each is waited for
        // separately.
        QTRY_COMPARE_WITH_TIMEOUT(page->capabilities()->activeMode(), QStringLiteral("hybrid"), 15000);
        // The chip moves only when the cards are updated. They are looked up by name on each poll,
        // so no pointer is kept across that change.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSaving() && card(QStringLiteral("modeCard-hybrid"))
                                     && card(QStringLiteral("modeCard-hybrid"))->findChild<QLabel *>(QStringLiteral("activeChip")),
                                 15000);
        // The stored row proves that the switch reached the database and is not just shown by the
        // page.
        QCOMPARE(m_backend->sql(QStringLiteral("select active_mode from public.company_architecture_entitlements where company_id = $1::uuid"),
                                {company.id}).value(0).value("active_mode").toString(), QStringLiteral("hybrid"));

        // This replaces the owner's window, so page and the old message host must not be used from
        // here on.
        auto *member = show(new ArchitectureModePage(Company(company.id, company.name, company.technician.role),
                                                     company.technician.client.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!member->isLoading() && member->capabilities(), 15000);
        QVERIFY(card(QStringLiteral("architectureAdminNotice")));
        // Hybrid is active now and cloud could be chosen, yet even cloud does not respond: for
        // this member the role decides, not the offered modes.
        for (const QString &mode : ArchitectureCapabilities::knownModes())
            QVERIFY(!member->isTappable(mode));
        // The owner made the switch, so the technician's page can know the mode only from the
        // backend.
        QVERIFY(texts(m_window.get()).contains(QStringLiteral("Modalità attiva: Hybrid")));
    }
};

// As this Q_OBJECT class has no header, the moc file included below has to follow its definition.
MORVANE_TEST_MAIN(ServersPageTest)
#include "servers_page_test.moc"
