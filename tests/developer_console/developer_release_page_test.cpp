/*
 * Drives the release page and its dialog as a user would, finding widgets by object name, with a
 * backend client signed in as an account listed in platform_developers. initTestCase prepares that
 * client once, and the tests that need the page build a window around it through open(), which
 * cleanup() destroys again. The dialog's checks run on a dialog of their own, without the page.
 * The other tests act on the page, wait until it is no longer loading and then compare its list
 * and cards, and for promotion and the switch also the rows in app_releases.
 */
#include "backend_client/backend_client.h"
#include "pages/platform/developer_release_management_page.h"
#include "pages/platform/release_dialog.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/platform/app_release_admin_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "support/wait_times.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The operators' release page and its dialog against the local backend.
class DeveloperReleasePageTest : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the window goes before the client whose raw pointer
    // its page was given.
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<BackendClient> m_operator;
    std::unique_ptr<QWidget> m_window;
    // Set by open() and usable only until cleanup() resets the window it was created on.
    MessageHost *m_messages = nullptr;

    DeveloperReleaseManagementPage *open()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator;
        auto *page = new DeveloperReleaseManagementPage(nullptr, m_operator.get());
        navigator->setFirstPage(page);
        layout->addWidget(navigator);
        m_messages = new MessageHost(m_window.get());
        MorvaneTheme::dark().applyTo(m_window.get());
        m_window->resize(1000, 800);
        m_window->show();
        // QTRY_VERIFY leaves its function with a bare return on failure, which a function
        // returning a pointer cannot compile; the lambda gives it a void one. After a timeout the
        // test is marked as failed, but open() still returns the page.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs); }();
        return page;
    }

    // Null when no card carries the id, which the waits in promoteAndSwitch() take as "not listed
    // yet".
    QWidget *card(DeveloperReleaseManagementPage *page, const QString &id) const
    {
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("releaseCard")))
            if (card->property("releaseId").toString() == id)
                return card;
        return nullptr;
    }

    // Writes straight through the service, past page and dialog, and returns the stored release
    // with its id. Call it before open(), so that the page's first load already lists the row.
    AppRelease publish(const QString &channel, const QString &version)
    {
        AppReleaseAdminService::Draft draft;
        draft.platform = QStringLiteral("android");
        draft.channel = channel;
        draft.version = version;
        draft.buildNumber = 3;
        return awaitTask(AppReleaseAdminService(*m_operator).createRelease(draft));
    }

private slots:
    void initTestCase()
    {
        // Platform is handed a pointer to this object's member, so cleanupTestCase() takes it back
        // before the object goes away.
        Platform::setPreferences(&m_preferences);
        // An exception from the backend becomes a failed initTestCase, after which Qt Test skips
        // the test slots instead of running them without a client.
        try {
            m_backend = std::make_unique<TestBackend>();
            const TestUser operatorUser = m_backend->createUser();
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {operatorUser.id});
            m_operator = m_backend->newClient();
            m_backend->signIn(*m_operator, operatorUser.email, operatorUser.password, TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup() { m_window.reset(); }
    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    // Each refused row has one bad field only, which shows that the two errors appear
    // independently of each other.
    void dialogChecksOnPublish_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("versionRefused");
        QTest::addColumn<bool>("buildRefused");
        QTest::newRow("no version") << "   "
                                    << "1" << true << false;
        QTest::newRow("a fraction as build") << "1.0.0"
                                             << "1.5" << false << true;
        QTest::newRow("no build") << "1.0.0"
                                  << "" << false << true;
        QTest::newRow("both fine") << " 1.0.0 "
                                   << "12" << false << false;
    }

    void dialogChecksOnPublish()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(bool, versionRefused);
        QFETCH(bool, buildRefused);
        // Shown with show() rather than exec(), so the click on "save" returns here and the
        // dialog's state can still be read.
        ReleaseDialog dialog;
        dialog.show();
        // Nothing is checked before "Pubblica".
        QVERIFY(!dialog.findChild<Text *>(QStringLiteral("releaseVersionError"))->isVisible());
        dialog.findChild<QLineEdit *>(QStringLiteral("releaseVersion"))->setText(version);
        dialog.findChild<QLineEdit *>(QStringLiteral("releaseBuild"))->setText(build);
        // A blank address goes into every row: it must not keep the dialog open when version and
        // build are fine.
        dialog.findChild<QLineEdit *>(QStringLiteral("releaseDownloadUrl"))->setText(QStringLiteral("  "));
        dialog.findChild<QPushButton *>(QStringLiteral("save"))->click();
        const auto *versionError = dialog.findChild<Text *>(QStringLiteral("releaseVersionError"));
        const auto *buildError = dialog.findChild<Text *>(QStringLiteral("releaseBuildError"));
        QCOMPARE(versionError->isVisible(), versionRefused);
        QCOMPARE(buildError->isVisible(), buildRefused);
        if (versionRefused)
            QCOMPARE(versionError->text(), QStringLiteral("Versione obbligatoria"));
        if (buildRefused)
            QCOMPARE(buildError->text(), QStringLiteral("Numero build non valido"));
        // One refused field is enough to keep the dialog open: build "1.5" with version "1.0.0"
        // leaves it visible.
        QCOMPARE(dialog.isVisible(), versionRefused || buildRefused);
        if (!versionRefused && !buildRefused) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // The draft carries cleaned values: " 1.0.0 " comes back as "1.0.0" and the text "12"
            // as the number 12.
            const std::optional<AppReleaseAdminService::Draft> draft = dialog.validated();
            QCOMPARE(draft->version, QStringLiteral("1.0.0"));
            QCOMPARE(draft->buildNumber, qint64(12));
            QCOMPARE(draft->downloadUrl, QStringLiteral("  ")); // as typed; the service stores it as null
        }
    }

    // Published through the dialog, the new release is listed with its switch on.
    void publishThroughTheDialog()
    {
        DeveloperReleaseManagementPage *page = open();
        // The task stays pending while the dialog is open, so it is kept here and awaited only
        // after the click on "save"; awaiting it at once would leave nobody to press the button.
        auto task = page->create();
        QDialog *dialog = nullptr;
        // The search is part of the condition, so each retry looks for the dialog again until it
        // is there and visible.
        QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("releaseDialog"))) && dialog->isVisible());
        // Tells this run's release from earlier ones: a clock of 1700000012345 ms gives 7.12345.0.
        const QString version = QStringLiteral("7.%1.0").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
        dialog->findChild<QLineEdit *>(QStringLiteral("releaseVersion"))->setText(version);
        dialog->findChild<QPushButton *>(QStringLiteral("save"))->click();
        awaitTask(std::move(task), kBackendWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kBackendWaitMs);
        const auto found = std::find_if(page->releases().cbegin(), page->releases().cend(),
                                        [&](const AppRelease &release) { return release.version() == version; });
        QVERIFY(found != page->releases().cend());
        // Only the version was typed, so channel and platform are the values the dialog starts
        // with.
        QCOMPARE(found->channel(), QStringLiteral("developer"));
        QCOMPARE(found->platform(), QStringLiteral("windows"));
        QVERIFY(card(page, found->id())->findChild<SwitchToggle *>(QStringLiteral("releaseActive"))->isChecked());
    }

    // Developer and beta cards offer the next channel, stable ones nothing; promoting says where
    // it went, and the switch writes the row.
    void promoteAndSwitch()
    {
        // The backend outlives one run: a version of this run's own.
        const QString version = QStringLiteral("6.%1.0").arg(QDateTime::currentMSecsSinceEpoch() % 1000000);
        const AppRelease developer = publish(QStringLiteral("developer"), version);
        // A fixed version will do here, since this card is found by its id alone.
        const AppRelease stable = publish(QStringLiteral("stable"), QStringLiteral("6.0.0"));
        DeveloperReleaseManagementPage *page = open();
        QVERIFY(!card(page, stable.id())->findChild<QPushButton *>(QStringLiteral("releasePromote")));
        auto *promote = card(page, developer.id())->findChild<QPushButton *>(QStringLiteral("releasePromote"));
        QCOMPARE(promote->text(), QStringLiteral("Promuovi a Beta"));
        promote->click();
        // The message also marks the end of the promotion, so the query below can count the beta
        // row without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages->visibleTexts(),
                                  QStringList{QStringLiteral("Release promossa nel canale beta.")}, kBackendWaitMs);
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*) as n from public.app_releases where platform = 'android'"
                                          " and version = $1 and channel = 'beta'"),
                           {version})
                     .value(0)
                     .value(QStringLiteral("n"))
                     .toInt(),
                 1);

        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && card(page, developer.id()), kBackendWaitMs);
        card(page, developer.id())->findChild<SwitchToggle *>(QStringLiteral("releaseActive"))->click();
        // A lambda, so that each retry below runs a fresh query.
        const auto stored = [&] {
            return m_backend
                ->sql(QStringLiteral("select active from public.app_releases where id = $1::uuid"), {developer.id()})
                .value(0)
                .value(QStringLiteral("active"))
                .toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!stored(), kBackendWaitMs);
        // The list read again shows the stored switch.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && card(page, developer.id())
                                     && std::any_of(page->releases().cbegin(), page->releases().cend(),
                                                    [&](const AppRelease &release) {
                                                        // Waiting for isLoading() to turn false is not
                                                        // enough: before the new read begins, the old list
                                                        // would pass with the release still active.
                                                        return release.id() == developer.id() && !release.isActive();
                                                    }),
                                 kBackendWaitMs);
        QVERIFY(!card(page, developer.id())->findChild<SwitchToggle *>(QStringLiteral("releaseActive"))->isChecked());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated moc code included after it, or its
// meta-object is missing at link time.
MORVANE_TEST_MAIN(DeveloperReleasePageTest)
#include "developer_release_page_test.moc"
