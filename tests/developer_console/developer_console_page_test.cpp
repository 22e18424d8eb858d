#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "pages/platform/console_log_page.h"
#include "pages/platform/console_parts.h"
#include "pages/platform/console_support_page.h"
#include "pages/platform/developer_console_page.h"
#include "pages/platform/developer_release_management_page.h"
#include "pages/platform/developer_server_management_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "services/support/support_access_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/list_rows.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "support/wait_times.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"
#include "theme/morvane_theme.h"
#include "widgets/section/home_action_button.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <memory>

// The operators' console against the local backend: the support requests' gate, request cards,
// the figures and the tabs' own failures.
class DeveloperConsolePageTest : public QObject
{
    Q_OBJECT

private:
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    TestUser m_operatorUser;
    std::unique_ptr<BackendClient> m_operator;
    std::unique_ptr<SessionContext> m_session; // outlives the page that reads its user
    std::unique_ptr<QWidget> m_window;
    MessageHost *m_messages = nullptr;

    DeveloperConsolePage *open(BackendClient &client, bool waitForRequests = true)
    {
        m_window.reset();
        m_session = std::make_unique<SessionContext>(client);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator;
        auto *page = new DeveloperConsolePage(*m_session, nullptr, &client);
        navigator->setFirstPage(page);
        layout->addWidget(navigator);
        m_messages = new MessageHost(m_window.get());
        MorvaneTheme::dark().applyToApplication(); // as the application does: the tab pane follows it
        m_window->resize(1200, 820);
        m_window->show();
        if (waitForRequests)
            [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingRequests(), kBackendWaitMs); }();
        return page;
    }

    QString file(int minutes)
    {
        SupportAccessService service(*m_company.owner.client);
        awaitTask(service.createRequest(m_company.id, QStringLiteral("Verifica allarme"),
                                        {QStringLiteral("diagnostics"), QStringLiteral("customers")}, minutes));
        return m_backend
            ->sql(QStringLiteral("select id::text from public.support_requests where company_id = $1::uuid"
                                 " order by created_at desc limit 1"),
                  {m_company.id})
            .value(0)
            .value(QStringLiteral("id"))
            .toString();
    }

    // Other tests' requests share the list: the card is looked for through the whole of it.
    QWidget *requestCard(DeveloperConsolePage *page, const QString &id) const
    {
        page->tabs()->setCurrentWidget(page->supportTab());
        return scrollToRowWidget(page->requestList(), QStringLiteral("consoleRequest"), "requestId", id);
    }

    // The Home button on `page`'s top bar, once drawn.
    static HomeActionButton *homeButtonOf(QWidget *page)
    {
        for (HomeActionButton *home : page->findChildren<HomeActionButton *>())
            if (home->isVisible())
                return home;
        return nullptr;
    }

    QString metric(DeveloperConsolePage *page, const QString &label) const
    {
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("consoleMetric")))
            if (card->property("metric").toString() == label)
                return card->findChild<Text *>(QStringLiteral("consoleMetricValue"))->text();
        return {};
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // Above any release other tests publish: this console has nothing newer to find.
        QCoreApplication::setApplicationVersion(QStringLiteral("999.0.0+4"));
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            m_operatorUser = m_backend->createUser();
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {m_operatorUser.id});
            m_operator = m_backend->newClient();
            m_backend->signIn(*m_operator, m_operatorUser.email, m_operatorUser.password, TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup() { m_window.reset(); }
    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    void durations_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("45") << 45 << "45 min";
        QTest::newRow("90") << 90 << "1 ora";
        QTest::newRow("150") << 150 << "2 ore";
    }

    void durations()
    {
        QFETCH(int, minutes);
        QFETCH(QString, label);
        QCOMPARE(console_parts::durationLabel(minutes), label);
    }

    void sizesAndColumns()
    {
        QCOMPARE(console_parts::megabytes(52428800), qint64(50));
        QCOMPARE(console_parts::megabytes(1572864), qint64(2)); // 1.5 rounds away from zero
        QCOMPARE(console_parts::columnsFor(900, true), 4);
        QCOMPARE(console_parts::columnsFor(900, false), 3);
        QCOMPARE(console_parts::columnsFor(899, true), 2);
        QCOMPARE(console_parts::columnsFor(559, false), 1);
    }

    // A member is no operator: the console shows only its refusal; once the backend counts the
    // account as an operator, "Riprova" opens the tabs.
    void refusedRequestsHideTheTabs()
    {
        const TestUser user = m_backend->createUser();
        std::unique_ptr<BackendClient> client = m_backend->newClient();
        m_backend->signIn(*client, user.email, user.password, TestDevice::None);
        DeveloperConsolePage *page = open(*client);
        QVERIFY(page->requestsError());
        QVERIFY(!page->tabs()->isVisible());
        // A card added to a shown page is shown by a posted event.
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("consoleError"))->isVisible());
        QCOMPARE(page->findChild<Text *>(QStringLiteral("consoleErrorText"))->text(), *page->requestsError());
        m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"), {user.id});
        page->findChild<QPushButton *>(QStringLiteral("consoleRetry"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingRequests() && page->tabs()->isVisible(), kBackendWaitMs);
        QCOMPARE(page->tabs()->count(), 7);
        QCOMPARE(page->tabs()->tabText(4), QStringLiteral("Server"));
    }

    // A pending request offers "Accetta" with its duration; an "active" one past its expiry is no
    // longer active: the pending icon, a disabled "Accetta", no expiry and no "Apri".
    void requestCards()
    {
        const QString pending = file(120);
        const QString expired = file(30);
        awaitTask(
            m_operator
                ->rpc(QStringLiteral("developer_activate_support_access"), {{QStringLiteral("p_request_id"), expired}})
                .execute());
        m_backend->sql(QStringLiteral("update public.support_requests set expires_at = now() - interval '1 minute'"
                                      " where id = $1::uuid"),
                       {expired});
        DeveloperConsolePage *page = open(*m_operator);
        QWidget *card = requestCard(page, pending);
        QVERIFY(card);
        QVERIFY(card->findChild<Text *>(QStringLiteral("consoleRequestLines"))
                    ->text()
                    .contains(QStringLiteral("Durata concessa: 2 ore")));
        QVERIFY(card->findChild<QPushButton *>(QStringLiteral("consoleRequestAccept"))->isEnabled());

        card = requestCard(page, expired);
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("consoleRequestIcon"))->property("iconName").toString(),
                 QStringLiteral("list_clock"));
        QVERIFY(!card->findChild<QPushButton *>(QStringLiteral("consoleRequestAccept"))->isEnabled());
        QVERIFY(!card->findChild<QPushButton *>(QStringLiteral("consoleRequestOpen")));
        QVERIFY(!card->findChild<Text *>(QStringLiteral("consoleRequestLines"))
                     ->text()
                     .contains(QStringLiteral("Scade: ")));
        QCOMPARE(metric(page, QStringLiteral("Tenant visibili")), metric(page, QStringLiteral("Assistenze attive")));
        QCOMPARE(metric(page, QStringLiteral("Richieste pendenti")), QString::number(page->pendingCount()));

        // Accepting shows the active card with "Apri" and its expiry.
        card = requestCard(page, pending);
        card->findChild<QPushButton *>(QStringLiteral("consoleRequestAccept"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingRequests() && (card = requestCard(page, pending))
                                     && card->findChild<QPushButton *>(QStringLiteral("consoleRequestOpen")),
                                 kBackendWaitMs);
        QVERIFY(
            card->findChild<Text *>(QStringLiteral("consoleRequestLines"))->text().contains(QStringLiteral("Scade: ")));
    }

    // Accepting what can no longer be accepted is said, and the list is read again.
    void failedAcceptIsShown()
    {
        const QString id = file(60);
        awaitTask(
            m_operator->rpc(QStringLiteral("developer_activate_support_access"), {{QStringLiteral("p_request_id"), id}})
                .execute());
        DeveloperConsolePage *page = open(*m_operator);
        awaitTask(page->accept(id), kBackendWaitMs);
        QTRY_VERIFY(m_messages->visibleTexts().value(0).startsWith(QStringLiteral("Accettazione non riuscita: ")));
        QVERIFY(!page->isLoadingRequests());
    }

    // The ⋮ menu in German: one sign-out and every row with a caption (the theme switch says which
    // theme it gives).
    void menuEntries()
    {
        AppLocaleController locale(QStringLiteral("de"));
        AppLocaleScope scope(&locale);
        AppThemeController theme(ThemeMode::Dark); // the theme switch follows it, as under the root view
        AppThemeScope themeScope(&theme);
        DeveloperConsolePage *page = open(*m_operator);
        QList<UnifiedSectionActions::Entry> entries = page->toolbar()->entries();
        const auto signOuts = std::count_if(entries.cbegin(), entries.cend(), [](const auto &entry) {
            return entry.icon == SectionIcon::Logout;
        });
        QCOMPARE(signOuts, 1);
        auto *menu = page->toolbar()->findChild<QMenu *>(QStringLiteral("sectionOverflowMenu"));
        QVERIFY(menu);
        emit menu->aboutToShow();
        QStringList captions;
        for (QAction *action : menu->actions()) {
            QString caption = action->text();
            if (auto *row = qobject_cast<QWidgetAction *>(action)) {
                const Text *shown = row->defaultWidget() ? row->defaultWidget()->findChild<Text *>() : nullptr;
                caption = shown ? shown->text() : QString();
            }
            QVERIFY2(!caption.trimmed().isEmpty(), "a menu row without a caption");
            captions.append(caption);
        }
        // The toolbar's own rows stand in Italian in every language.
        QCOMPARE(captions.count(QStringLiteral("Esci")), 1);
        QVERIFY2(!captions.contains(QStringLiteral("Abmelden")), qPrintable(captions.join(QStringLiteral(", "))));
        QVERIFY2(captions.contains(QStringLiteral("Tema chiaro")) || captions.contains(QStringLiteral("Tema scuro")),
                 qPrintable(captions.join(QStringLiteral(", "))));
        m_window.reset(); // before the scopes its theme switch and texts follow
    }

    // An accepted request changes the figures and the log: both are read again with the list.
    void acceptReadsDiagnosticsAndLogAgain()
    {
        const QString id = file(60);
        DeveloperConsolePage *page = open(*m_operator);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingDiagnostics() && !page->isLoadingLogs(), kBackendWaitMs);
        const quint64 diagnostics = page->state().diagnosticsPart.generation();
        const quint64 logs = page->state().logsPart.generation();
        awaitTask(page->accept(id), kBackendWaitMs);
        QVERIFY(page->state().diagnosticsPart.generation() > diagnostics);
        QVERIFY(page->state().logsPart.generation() > logs);
        QVERIFY(!page->isLoadingDiagnostics() && !page->isLoadingLogs());
    }

    // The Release tab after a check that found nothing newer, the System tab's version and role,
    // and the Dashboard's role row read from the backend.
    void releaseSystemAndRole()
    {
        DeveloperConsolePage *page = open(*m_operator);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isCheckingRelease() && page->updateCheck(), kBackendWaitMs);
        // A tab out of sight is drawn once selected, with what the loads brought meanwhile.
        page->tabs()->setCurrentIndex(3);
        QTRY_COMPARE(page->findChild<Text *>(QStringLiteral("consoleReleaseStatus"))->text(),
                     QStringLiteral("Nessun aggiornamento Developer disponibile."));
        QCOMPARE(page->findChild<Text *>(QStringLiteral("consoleInstalled"))->text(),
                 QStringLiteral("Installata: 999.0.0 (build 4) • windows"));
        page->tabs()->setCurrentIndex(5);
        QStringList details;
        for (Text *value : page->findChildren<Text *>(QStringLiteral("consoleDetailValue")))
            details.append(value->property("detailLabel").toString() + QLatin1Char('=') + value->text());
        QVERIFY(details.contains(QStringLiteral("Account=") + m_operatorUser.email));
        QVERIFY(details.contains(QStringLiteral("Versione=999.0.0")));
        QVERIFY(details.contains(QStringLiteral("Build=4")));
        page->tabs()->setCurrentIndex(0);
        const auto rows = page->findChildren<QWidget *>(QStringLiteral("consoleStatusRow"));
        QCOMPARE(rows.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(
            page->findChildren<QWidget *>(QStringLiteral("consoleStatusRow")).value(1)->property("satisfied").toBool(),
            kBackendWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingLogs(), kBackendWaitMs);
        // The log's rows are built once on screen.
        page->tabs()->setCurrentWidget(page->logTab());
        QVERIFY(page->findChild<Text *>(QStringLiteral("consoleLogCount"))
                    ->text()
                    .endsWith(QStringLiteral(" eventi caricati")));
        for (int tab = 0; tab < page->tabs()->count(); ++tab) {
            page->tabs()->setCurrentIndex(tab);
            QTest::qWait(50);
            saveScreenshot(m_window.get(), QStringLiteral("developer_console_tab%1").arg(tab));
        }
    }

    // The console is the operator's first page: Home, from another tab or from a page opened over
    // it, brings back the tab it opens with.
    void homeReturnsToTheDashboard()
    {
        DeveloperConsolePage *page = open(*m_operator);
        for (const bool above : {false, true}) {
            page->tabs()->setCurrentIndex(3);
            if (above) {
                page->findChild<QPushButton *>(QStringLiteral("consoleManageReleases"))->click();
                QTRY_VERIFY(qobject_cast<DeveloperReleaseManagementPage *>(Navigator::of(page)->currentPage()));
            }
            HomeActionButton *home = nullptr;
            QTRY_VERIFY((home = homeButtonOf(Navigator::of(page)->currentPage())));
            home->click();
            QTRY_COMPARE(Navigator::of(page)->currentPage(), static_cast<QWidget *>(page));
            QCOMPARE(page->tabs()->currentIndex(), 0);
        }
    }

    // The Server tab's icons follow a theme chosen while the console is open: its refresh button
    // and its notice's icon are drawn again in the new theme's ink, not left in the old one.
    void serverTabFollowsTheTheme()
    {
        DeveloperConsolePage *page = open(*m_operator);
        auto *servers = page->findChild<DeveloperServerManagementPage *>();
        QVERIFY(servers);
        page->tabs()->setCurrentIndex(4);
        QTRY_VERIFY_WITH_TIMEOUT(!servers->isLoading()
                                     && servers->findChild<QToolButton *>(QStringLiteral("serversRefresh")),
                                 kBackendWaitMs);
        // The colour of an icon's solid pixels.
        const auto ink = [](const QToolButton *button) {
            const QImage image = button->icon().pixmap(20).toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        return QColor(image.pixel(x, y)).rgb();
            return QRgb(0);
        };
        for (const MorvaneThemeData &theme : {MorvaneTheme::light(), MorvaneTheme::dark()}) {
            theme.applyToApplication();
            const QRgb wanted = QApplication::palette().color(QPalette::ButtonText).rgb();
            QTRY_COMPARE(ink(servers->findChild<QToolButton *>(QStringLiteral("serversRefresh"))), wanted);
        }
    }

    // A release published from "Gestisci release" makes the Release card read the channel again
    // at once, not at the console's next refresh, and so do the Diagnostics tab, which counts the
    // active releases, and the Log tab, which lists the publication.
    void publishingReadsTheReleaseAgain()
    {
        DeveloperConsolePage *page = open(*m_operator);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isCheckingRelease() && page->updateCheck(), kBackendWaitMs);
        const ConsoleState &state = page->state();
        QTRY_VERIFY_WITH_TIMEOUT(!state.diagnosticsPart.isLoading() && state.diagnostics && !state.logsPart.isLoading()
                                     && state.logsPart.generation() > 0,
                                 kBackendWaitMs);
        const qint64 activeBefore = state.diagnostics->activeReleases();
        const quint64 diagnosticsBefore = state.diagnosticsPart.generation();
        const quint64 logsBefore = state.logsPart.generation();
        page->tabs()->setCurrentIndex(3);
        auto *manage = page->findChild<QPushButton *>(QStringLiteral("consoleManageReleases"));
        QVERIFY(manage);
        manage->click();
        auto *releases = qobject_cast<DeveloperReleaseManagementPage *>(Navigator::of(page)->currentPage());
        QVERIFY(releases);
        QTRY_VERIFY_WITH_TIMEOUT(!releases->isLoading(), kBackendWaitMs);
        const quint64 before = page->state().releasePart.generation();
        auto publishing = releases->create();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("releaseDialog"))) && dialog->isVisible());
        // Below the console's own version: the other tests' console still finds nothing newer.
        dialog->findChild<QLineEdit *>(QStringLiteral("releaseVersion"))
            ->setText(QStringLiteral("8.%1.0").arg(QDateTime::currentMSecsSinceEpoch() % 100000));
        dialog->findChild<QPushButton *>(QStringLiteral("save"))->click();
        awaitTask(std::move(publishing), kBackendWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->state().releasePart.generation() > before && !page->isCheckingRelease(),
                                 kBackendWaitMs);
        QVERIFY(page->updateCheck());
        QTRY_VERIFY_WITH_TIMEOUT(state.diagnosticsPart.generation() > diagnosticsBefore
                                     && !state.diagnosticsPart.isLoading() && state.logsPart.generation() > logsBefore
                                     && !state.logsPart.isLoading(),
                                 kBackendWaitMs);
        QVERIFY(state.diagnostics);
        QCOMPARE(state.diagnostics->activeReleases(), activeBefore + 1);
        QVERIFY(std::any_of(state.logs.cbegin(), state.logs.cend(), [](const DeveloperPlatformLog &log) {
            return log.eventType() == QLatin1String("release_published");
        }));
        // Back on the console, the card shows what that read found.
        Navigator::of(page)->goBack();
        QTRY_COMPARE(Navigator::of(page)->currentPage(), static_cast<QWidget *>(page));
        QTRY_VERIFY(page->findChild<Text *>(QStringLiteral("consoleReleaseStatus")));
    }
};

MORVANE_TEST_MAIN(DeveloperConsolePageTest)
#include "developer_console_page_test.moc"
