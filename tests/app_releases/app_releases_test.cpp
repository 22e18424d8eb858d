/*
 * Runs the release and company-server rules against a local backend, with some checks of the
 * client's own parsing and version comparison. One operator client and two companies are set up
 * once and shared by all the tests, so rows written by one test stay visible to the next. The
 * tests keep apart by using different platforms and channels or by looking rows up by id. Writes
 * go through the services or signed-in clients under test, and the outcome is then often read back
 * with direct SQL, which also sees rows that a member's client is not shown.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/platform/app_release.h"
#include "models/platform/running_version.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/platform/app_release_admin_service.h"
#include "services/platform/app_update_service.h"
#include "services/update/windows_update_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "update/update_test_support.h"
#include "utils/app_exception.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

// Releases as operators publish them and the console's update check reads them, and the
// operators' hold on company servers, against the local backend's rules.
class AppReleasesTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration: the operator's client goes first,
    // then the companies with their clients, then the backend, and these preferences last. Keep
    // that order when adding a member that talks to the backend.
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    TestCompany m_other;
    // Stays signed in for the whole run, so a test must not sign it out or the ones after it lose
    // their operator.
    std::unique_ptr<BackendClient> m_operator;

    // Fills the four fields that every release in these tests needs. The others keep their
    // defaults, and a test that cares about an address, a hash or a minimum version sets it on the
    // returned draft.
    static AppReleaseAdminService::Draft draft(QString platform, QString channel, QString version, qint64 build)
    {
        AppReleaseAdminService::Draft draft;
        draft.platform = std::move(platform);
        draft.channel = std::move(channel);
        draft.version = std::move(version);
        draft.buildNumber = build;
        return draft;
    }

    // The query must name its result column n. A missing row or another column name reads as 0,
    // because both value() calls fall back to an empty value.
    int count(const QString &query, const QStringList &params = {})
    {
        return m_backend->sql(query, params).value(0).value(QStringLiteral("n")).toInt();
    }

    // Inserts the server by SQL, so no signed-in client needs the right to create one. The token
    // hash comes from a random UUID, which gives each server its own, and the heartbeat is set to
    // the present. Returns the new id as text, ready to be used as a parameter or compared with
    // JSON.
    QString addServer(const QString &companyId, const QString &name)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.server_nodes (company_id, name, token_sha256, last_heartbeat_at)"
                                 " values ($1::uuid, $2, encode(sha256(gen_random_uuid()::text::bytea), 'hex'), now())"
                                 " returning id::text"),
                  {companyId, name})
            .value(0)
            .value(QStringLiteral("id"))
            .toString();
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // An exception must not leave a slot that Qt Test calls. Caught here it becomes a failure
        // with the backend's message, and Qt Test then skips the test functions instead of running
        // them without a backend.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            m_other = m_backend->createCompany();
            const TestUser operatorUser = m_backend->createUser();
            // This row is what makes the user an operator. The account is created apart from both
            // companies, so what it may do to their servers does not come from a membership.
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {operatorUser.id});
            m_operator = m_backend->newClient();
            m_backend->signIn(*m_operator, operatorUser.email, operatorUser.password, TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Takes the fake out of the process-wide Platform while it still exists; the pointer would
    // otherwise outlive the test object.
    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    void compareVersionAndBuild_data()
    {
        // The sign column holds the expected order of a against b: 1 when a is newer, 0 when they
        // are equal, -1 when a is older.
        QTest::addColumn<QString>("a");
        QTest::addColumn<qint64>("buildA");
        QTest::addColumn<QString>("b");
        QTest::addColumn<qint64>("buildB");
        QTest::addColumn<int>("sign");
        // Pieces compare as numbers: 10 is above 9, although as text "1.10.0" would sort before
        // "1.9.9".
        QTest::newRow("1.10.0 above 1.9.9") << "1.10.0" << qint64(0) << "1.9.9" << qint64(0) << 1;
        // Both sides come down to 1.2.3, so a release candidate ranks equal to the final version
        // and only the build number could separate them.
        QTest::newRow("a suffix after - is left out") << "1.2.3-rc1" << qint64(0) << "1.2.3" << qint64(0) << 0;
        QTest::newRow("a build after + is left out") << "1.2.3+77" << qint64(0) << "1.2.3" << qint64(0) << 0;
        QTest::newRow("missing pieces count 0") << "1.2" << qint64(5) << "1.2.0" << qint64(5) << 0;
        // "a2" is not read as 2: the whole piece becomes 0, which makes the version 0.0.
        QTest::newRow("a piece with a letter counts 0") << "a2.0" << qint64(0) << "0.0" << qint64(0) << 0;
        QTest::newRow("equal versions: the build decides") << "1.2.0" << qint64(7) << "1.2.0" << qint64(5) << 1;
        // Build 40 is far above build 1, yet 1.2.9 stays older than 1.3.0, because builds are
        // looked at only when the versions are equal.
        QTest::newRow("the version before the build") << "1.2.9" << qint64(40) << "1.3.0" << qint64(1) << -1;
    }

    void compareVersionAndBuild()
    {
        QFETCH(QString, a);
        QFETCH(qint64, buildA);
        QFETCH(QString, b);
        QFETCH(qint64, buildB);
        QFETCH(int, sign);
        const int result = AppUpdateService::compareVersionAndBuild(a, buildA, b, buildB);
        // Reduces the result to -1, 0 or 1, so the comparison may return any positive or negative
        // number. A result of 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), sign);
        // Swapping the arguments must flip the sign, and equal pairs must stay 0. This covers the
        // opposite direction without doubling the data rows.
        const int reverse = AppUpdateService::compareVersionAndBuild(b, buildB, a, buildA);
        QCOMPARE((reverse > 0) - (reverse < 0), -sign);
    }

    void fromMap_data()
    {
        // In a row with readable false the remaining columns are only fillers, since fromMap()
        // returns before it compares them.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("mandatory");
        // The fraction is dropped, not rounded: 7.9 gives 7, not 8.
        QTest::newRow("a fraction is cut")
            << QByteArray(R"({"build_number": 7.9})") << true << qint64(7) << "stable" << true << false;
        // Text is refused even when it holds digits, whereas a missing number, or the null in the
        // last row, counts as 0.
        QTest::newRow("a number as text is unreadable")
            << QByteArray(R"({"build_number": "7"})") << false << qint64(0) << "" << false << false;
        QTest::newRow("nothing given") << QByteArray("{}") << true << qint64(0) << "stable" << true << false;
        // The text "false" leaves the release active and the text "true" does not make it
        // mandatory. Only real JSON booleans move either flag away from its default, which is
        // active and not mandatory.
        QTest::newRow("only the boolean false switches off")
            << QByteArray(R"({"channel": "beta", "active": "false", "mandatory": "true"})") << true << qint64(0)
            << "beta" << true << false;
        QTest::newRow("flags as stored") << QByteArray(R"({"active": false, "mandatory": true, "build_number": null})")
                                         << true << qint64(0) << "stable" << false << true;
    }

    void fromMap()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, readable);
        QFETCH(qint64, build);
        QFETCH(QString, channel);
        QFETCH(bool, active);
        QFETCH(bool, mandatory);
        const QJsonObject map = QJsonDocument::fromJson(row).object();
        // An unreadable row must throw instead of giving a release with default values, so there
        // is nothing left to compare after it.
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(FormatException, AppRelease::fromMap(map));
            return;
        }
        const AppRelease release = AppRelease::fromMap(map);
        QCOMPARE(release.buildNumber(), build);
        QCOMPARE(release.channel(), channel);
        QCOMPARE(release.isActive(), active);
        QCOMPARE(release.isMandatory(), mandatory);
        // None of the data rows carries a version, so each readable one must come out as 0.0.0.
        QCOMPARE(release.version(),
                 map.contains(QLatin1String("version")) ? release.version() : QStringLiteral("0.0.0"));
    }

    void runningVersion_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("build");
        QTest::newRow("version and build") << "1.4.0+12"
                                           << "1.4.0" << qint64(12);
        QTest::newRow("no build") << "1.4.0"
                                  << "1.4.0" << qint64(0);
        // A bad build costs only the build: the part before the plus sign is kept and the build
        // falls back to 0, as if it were not given.
        QTest::newRow("a build that is not a number") << "1.4.0+abc"
                                                      << "1.4.0" << qint64(0);
    }

    void runningVersion()
    {
        QFETCH(QString, full);
        QFETCH(QString, version);
        QFETCH(qint64, build);
        const RunningVersion running = RunningVersion::parse(full);
        QCOMPARE(running.version, version);
        QCOMPARE(running.build, build);
    }

    // Blank optional texts are stored as null, the version trimmed, the row published now.
    void createStoresTrimmedValues()
    {
        AppReleaseAdminService service(*m_operator);
        AppReleaseAdminService::Draft typed =
            draft(QStringLiteral("web"), QStringLiteral("developer"), QStringLiteral("  3.1.0 "), 4);
        // Only blanks: this must end up as no address at all, not as an empty string. The notes
        // below have real text between their blanks and keep it.
        typed.downloadUrl = QStringLiteral("   ");
        typed.releaseNotes = QStringLiteral("  Correzioni  ");
        const AppRelease created = awaitTask(service.createRelease(typed));
        QCOMPARE(created.version(), QStringLiteral("3.1.0"));
        QCOMPARE(created.downloadUrl(), std::nullopt);
        QCOMPARE(created.releaseNotes(), std::optional<QString>(QStringLiteral("Correzioni")));
        QVERIFY(created.isActive());
        // Checked before the next line, which dereferences the optional.
        QVERIFY(created.publishedAt());
        // The time is compared with this process's clock, so up to two minutes of difference in
        // either direction is accepted.
        QVERIFY(qAbs(created.publishedAt()->secsTo(QDateTime::currentDateTimeUtc())) < 120);
        // Publishing must also leave exactly one line in the platform log. Matching on the release
        // id keeps the releases published by other tests out of the count.
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.platform_logs where event_type ="
                                      " 'release_published' and metadata ->> 'release_id' = $1"),
                       {created.id()}),
                 1);
        // The list holds at most 50 releases, and the one just created must be among them whatever
        // other tests have published before.
        const QList<AppRelease> listed = awaitTask(service.listReleases());
        QVERIFY(listed.size() <= 50);
        QVERIFY(
            std::any_of(listed.cbegin(), listed.cend(), [&](const AppRelease &r) { return r.id() == created.id(); }));
    }

    // A promotion copies the row into the next channel; the source stays, and twice gives two rows.
    void promoteCopiesTheRow()
    {
        AppReleaseAdminService service(*m_operator);
        AppReleaseAdminService::Draft beta =
            draft(QStringLiteral("android"), QStringLiteral("beta"), QStringLiteral("5.0.0"), 9);
        // A SHA-256 in hex has 64 digits; the refusals test shows that 63 are turned away. The
        // hash, the minimum version and the mandatory flag are set here so that the copy can be
        // checked beyond the four basic fields.
        beta.sha256 = QString(64, QLatin1Char('a'));
        beta.minimumVersion = QStringLiteral("4.0.0");
        beta.mandatory = true;
        const AppRelease source = awaitTask(service.createRelease(beta));
        const AppRelease first = awaitTask(service.promoteRelease(source, QStringLiteral("stable")));
        // The second promotion is accepted as well and adds a row of its own; it neither fails nor
        // reuses the first copy.
        awaitTask(service.promoteRelease(source, QStringLiteral("stable")));
        QVERIFY(first.id() != source.id());
        QCOMPARE(first.channel(), QStringLiteral("stable"));
        QCOMPARE(first.sha256(), source.sha256());
        QCOMPARE(first.minimumVersion(), source.minimumVersion());
        QVERIFY(first.isMandatory());
        // Counts by values instead of by id, so it finds both copies. It relies on no other test
        // publishing Android 5.0.0 build 9 as stable.
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.app_releases where platform = 'android'"
                                      " and version = '5.0.0' and build_number = 9 and channel = 'stable'")),
                 2);
        // The beta row must keep its channel and stay active: promoting is a copy, not a move.
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.app_releases where id = $1::uuid"
                                      " and channel = 'beta' and active"),
                       {source.id()}),
                 1);
    }

    // The running 1.2.0 build 5 against developer rows read newest first: 1.2.0 build 7,
    // 1.3.0 build 1, 1.2.9 build 40. Inactive rows and other channels never count.
    void updateCheckPicksTheNewest()
    {
        // Only this test writes Windows developer rows: start from none active.
        m_backend->sql(QStringLiteral("update public.app_releases set active = false"
                                      " where platform = 'windows' and channel = 'developer'"));
        AppReleaseAdminService admin(*m_operator);
        // Created in this order, the three rows separate the right choice from two simpler ones.
        // The row created last, 1.2.0 build 7, is already newer than the running build 5, so
        // taking the first match would stop there, and taking the highest build would give 1.2.9
        // with its 40. Comparing versions first gives 1.3.0.
        for (const auto &[version, build] :
             {std::pair{QStringLiteral("1.2.9"), qint64(40)}, std::pair{QStringLiteral("1.3.0"), qint64(1)},
              std::pair{QStringLiteral("1.2.0"), qint64(7)}})
            awaitTask(
                admin.createRelease(draft(QStringLiteral("windows"), QStringLiteral("developer"), version, build)));
        // This beta and the inactive 8.0.0 below both rank above 1.3.0, so either of them would
        // win the check if it were counted.
        awaitTask(
            admin.createRelease(draft(QStringLiteral("windows"), QStringLiteral("beta"), QStringLiteral("9.0.0"), 1)));
        const AppRelease inactive = awaitTask(admin.createRelease(
            draft(QStringLiteral("windows"), QStringLiteral("developer"), QStringLiteral("8.0.0"), 1)));
        awaitTask(admin.setActive(inactive.id(), false));

        const QString before = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0+5"));
        // Puts the application version back on every way out, also when a QCOMPARE below returns
        // early. The version is process-wide and would otherwise leak into later tests.
        const auto restore = qScopeGuard([&] { QCoreApplication::setApplicationVersion(before); });
        AppUpdateService updates(*m_operator);
        const AppUpdateCheck found = awaitTask(updates.check());
        QVERIFY(found.updateAvailable);
        QCOMPARE(found.release->version(), QStringLiteral("1.3.0"));
        QCOMPARE(found.release->buildNumber(), qint64(1));
        QCOMPARE(AppUpdateService::running().version, QStringLiteral("1.2.0"));
        QCOMPARE(AppUpdateService::running().build, qint64(5));

        // The same service object is asked again, so the running version has to be read at each
        // check and not kept from construction. 1.3 counts as 1.3.0, and with build 1 it equals
        // the newest release; equal is not newer, so no release is offered.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.3+1"));
        const AppUpdateCheck none = awaitTask(updates.check());
        QVERIFY(!none.updateAvailable);
        QVERIFY(!none.release);
    }

    void refusals_data()
    {
        // The action column is a key into the map in refusals(), and both must be spelled alike.
        // The code column is the database error expected: in PostgreSQL 42501 means insufficient
        // privilege and 23514 a violated check constraint.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("code");
        QTest::newRow("a member publishes a release") << "member inserts"
                                                      << "42501";
        QTest::newRow("a member deletes releases") << "member deletes"
                                                   << "42501";
        QTest::newRow("an operator deletes a release") << "operator deletes"
                                                       << "42501";
        // The row's right version makes no difference here: a published version stays as it is,
        // and a correction has to be published as a new release.
        QTest::newRow("an operator rewrites a version") << "operator changes version"
                                                        << "42501";
        QTest::newRow("an installer over plain http elsewhere") << "http address"
                                                                << "23514";
        QTest::newRow("a SHA-256 of 63 digits") << "short sha"
                                                << "23514";
        QTest::newRow("a version the update check refuses") << "bad version"
                                                            << "23514";
        QTest::newRow("a member lists every server") << "member lists servers"
                                                     << "42501";
        QTest::newRow("a member deletes a server") << "member deletes server"
                                                   << "42501";
        QTest::newRow("an operator renames a server") << "operator renames"
                                                      << "42501";
        QTest::newRow("an operator turns a server back on") << "operator enables"
                                                            << "42501";
        // The server exists and so does the company named, but they do not belong together. The
        // delete function answers with its own code, not with a privilege error.
        QTest::newRow("an operator names another company") << "mismatched company"
                                                           << "PT404";
    }

    void refusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, code);
        BackendClient &owner = *m_company.owner.client;
        // Inserts into the table directly instead of through AppReleaseAdminService, so it is the
        // backend that has to refuse. Platform and channel are fixed, and the version defaults to
        // 1.0.0 unless the caller gives one, which leaves a single bad value in each case. The row
        // is taken by value, so the additions stay local.
        const auto publish = [](BackendClient &client, QJsonObject row) {
            row.insert(QStringLiteral("platform"), QStringLiteral("web"));
            row.insert(QStringLiteral("channel"), QStringLiteral("developer"));
            if (!row.contains(QLatin1String("version")))
                row.insert(QStringLiteral("version"), QStringLiteral("1.0.0"));
            const auto query = client.from(QStringLiteral("app_releases")).insert(row);
            awaitTask(query.execute());
        };
        // Gives the delete and update cases an existing row to aim at, published by the operator,
        // so they do not run against an id that matches nothing.
        const auto someRelease = [this] {
            return awaitTask(AppReleaseAdminService(*m_operator)
                                 .createRelease(draft(QStringLiteral("web"), QStringLiteral("developer"),
                                                      QStringLiteral("1.0.0"), 1)))
                .id();
        };
        const auto rpc = [](BackendClient &client, const QString &name, const QJsonObject &params) {
            awaitTask(client.rpc(name, params).execute());
        };
        // The map is built anew for each data row, but only the chosen action runs, so servers and
        // releases are created just for that case. Capturing by reference is fine because the
        // actions are called before this function returns.
        const std::map<QString, std::function<void()>> actions{
            {QStringLiteral("member inserts"), [&] { publish(owner, {}); }},
            {QStringLiteral("member deletes"),
             [&] {
                 const QString id = someRelease();
                 const auto query = owner.from(QStringLiteral("app_releases")).remove().eq(QStringLiteral("id"), id);
                 awaitTask(query.execute());
             }},
            {QStringLiteral("operator deletes"),
             [&] {
                 // The operator has just published this release and still may not delete it.
                 // Withdrawing one is done by setActive(), as updateCheckPicksTheNewest() does.
                 const QString id = someRelease();
                 const auto query =
                     m_operator->from(QStringLiteral("app_releases")).remove().eq(QStringLiteral("id"), id);
                 awaitTask(query.execute());
             }},
            {QStringLiteral("operator changes version"),
             [&] {
                 const QString id = someRelease();
                 const auto query = m_operator->from(QStringLiteral("app_releases"))
                                        .update(QJsonObject{{QStringLiteral("version"), QStringLiteral("9.9.9")}})
                                        .eq(QStringLiteral("id"), id);
                 awaitTask(query.execute());
             }},
            {QStringLiteral("http address"),
             [&] {
                 publish(*m_operator, {{QStringLiteral("download_url"), QStringLiteral("http://example.com/a.exe")}});
             }},
            {QStringLiteral("short sha"),
             [&] {
                 // One digit short of a SHA-256, with all the digits valid in themselves, so only
                 // the length can be the reason for the refusal.
                 publish(*m_operator, {{QStringLiteral("sha256"), QString(63, QLatin1Char('a'))}});
             }},
            {QStringLiteral("bad version"),
             [&] {
                 publish(*m_operator, {{QStringLiteral("version"), QStringLiteral("1.0; rm -rf")}});
             }},
            {QStringLiteral("member lists servers"), [&] { rpc(owner, QStringLiteral("developer_server_nodes"), {}); }},
            {QStringLiteral("member deletes server"),
             [&] {
                 // The server belongs to the caller's own company. Owning the company is not
                 // enough, since this function is for operators.
                 const QString id = addServer(m_company.id, QStringLiteral("Rack"));
                 rpc(owner, QStringLiteral("developer_delete_server"),
                     {{QStringLiteral("p_company_id"), m_company.id}, {QStringLiteral("p_server_id"), id}});
             }},
            {QStringLiteral("operator renames"),
             [&] {
                 const QString id = addServer(m_company.id, QStringLiteral("Rack"));
                 const auto query = m_operator->from(QStringLiteral("server_nodes"))
                                        .update(QJsonObject{{QStringLiteral("name"), QStringLiteral("Altro")}})
                                        .eq(QStringLiteral("id"), id);
                 awaitTask(query.execute());
             }},
            {QStringLiteral("operator enables"),
             [&] {
                 const QString id = addServer(m_company.id, QStringLiteral("Rack"));
                 // Writes the same status and disabled_at columns that
                 // operatorDisablesAndDeletesServers() fills when it disables a server. The
                 // operator's hold goes one way: setting them back must be refused.
                 const auto query =
                     m_operator->from(QStringLiteral("server_nodes"))
                         .update(QJsonObject{{QStringLiteral("status"), QStringLiteral("active")},
                                             {QStringLiteral("disabled_at"), QJsonValue(QJsonValue::Null)}})
                         .eq(QStringLiteral("id"), id);
                 awaitTask(query.execute());
             }},
            {QStringLiteral("mismatched company"),
             [&] {
                 // The server is put in one company and the call names the other, so the function
                 // has to check the pair and not just the server's id.
                 const QString id = addServer(m_company.id, QStringLiteral("Rack"));
                 rpc(*m_operator, QStringLiteral("developer_delete_server"),
                     {{QStringLiteral("p_company_id"), m_other.id}, {QStringLiteral("p_server_id"), id}});
             }},
        };
        // Reaching QFAIL means that the action went through. An action missing from the map makes
        // at() throw std::out_of_range, which this catch does not take for a refusal.
        try {
            actions.at(action)();
            QFAIL("the backend allowed it");
        } catch (const BackendException &error) {
            QCOMPARE(error.code(), code);
        }
    }

    // Members see no release and change none: the backend hides the rows, and the service says so.
    void membersNeitherSeeNorSwitchReleases()
    {
        const AppRelease release = awaitTask(
            AppReleaseAdminService(*m_operator)
                .createRelease(draft(QStringLiteral("web"), QStringLiteral("beta"), QStringLiteral("2.0.0"), 3)));
        // This is the company's owner, so even the highest role used in this test gets no view of
        // the releases.
        AppReleaseAdminService asMember(*m_company.owner.client);
        QVERIFY(awaitTask(asMember.listReleases()).isEmpty());
        // A hidden row is not updated and the backend reports no error for it, so the service has
        // to raise its own StateException. Without that the caller would take the switch for done.
        QVERIFY_THROWS_EXCEPTION(StateException, awaitTask(asMember.setActive(release.id(), false)));
        // Read by SQL, because the member's own client could not tell an unchanged row from a
        // hidden one.
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.app_releases where id = $1::uuid and active"),
                       {release.id()}),
                 1);
    }

    // The relay's channel manifest offers the newest active release of that platform and channel
    // with an installer and its SHA-256, and the update check takes it end to end. Only this test
    // writes iOS rows.
    void channelManifestReachesTheUpdateCheck()
    {
        QUrl manifest = m_backend->relayUrl();
        manifest.setPath(QStringLiteral("/updates/channel/ios/stable.json"));
        // Fetches the manifest and returns only its HTTP status. It is called before and after
        // publishing, so each call makes a new request with its own network manager.
        const auto status = [&manifest] {
            QNetworkAccessManager network;
            QNetworkReply *reply = network.get(QNetworkRequest(manifest));
            // The macro leaves its function with a plain return when it fails, which a lambda
            // returning int cannot contain, hence the inner one. After a timeout the test is
            // marked as failed, but the code goes on and reads 0 if no status has arrived.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000); }();
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            delete reply;
            return code;
        };
        QCOMPARE(status(), 404); // nothing published yet

        const QByteArray installer("installer bytes");
        const QUrl url = publishRelease(QStringLiteral("-Setup.exe"), installer);
        AppReleaseAdminService admin(*m_operator);
        // The hash is stored in upper case on purpose. The last check expects it as sha256Hex()
        // writes it, so the case must be evened out on the way from the release row to the offer.
        const auto withInstaller = [&](QString channel, QString version, qint64 build) {
            AppReleaseAdminService::Draft typed =
                draft(QStringLiteral("ios"), std::move(channel), std::move(version), build);
            typed.downloadUrl = url.toString();
            typed.sha256 = sha256Hex(installer).toUpper();
            return typed;
        };
        // Only these two rows qualify. The beta 9.0.0, the inactive 8.0.0 and the 7.0.0 without an
        // installer all rank above 2.0.5, so an offer of 2.0.5 shows that each of the three was
        // left out for its own reason.
        awaitTask(admin.createRelease(withInstaller(QStringLiteral("stable"), QStringLiteral("2.0.5"), 3)));
        awaitTask(admin.createRelease(withInstaller(QStringLiteral("stable"), QStringLiteral("2.0.5"), 1)));
        awaitTask(admin.createRelease(withInstaller(QStringLiteral("beta"), QStringLiteral("9.0.0"), 1)));
        const AppRelease off =
            awaitTask(admin.createRelease(withInstaller(QStringLiteral("stable"), QStringLiteral("8.0.0"), 1)));
        awaitTask(admin.setActive(off.id(), false));
        // No installer: never offered.
        awaitTask(
            admin.createRelease(draft(QStringLiteral("ios"), QStringLiteral("stable"), QStringLiteral("7.0.0"), 1)));
        QCOMPARE(status(), 200);

        // Declared before the machine and the service so that the folder is removed only after
        // both are gone.
        QTemporaryDir root;
        UpdateMachine machine(root.path());
        // The manifest address is the link between the two halves: what the operator published
        // above is now read by the client's own update check through the relay.
        WindowsUpdateService service(machine.environment(manifest.toString()));
        const std::optional<WindowsUpdateInfo> offered = awaitTask(service.checkForUpdate());
        QVERIFY(offered);
        QCOMPARE(offered->version(), QStringLiteral("2.0.5"));
        QCOMPARE(offered->url(), url);
        QCOMPARE(offered->sha256(), sha256Hex(installer));
    }

    // An operator lists every company's servers without their token, disables one by updating its
    // row and deletes one; each change is in the platform log and in that company's activity log.
    void operatorDisablesAndDeletesServers()
    {
        // The two servers sit in different companies, so the list, the update and the delete all
        // have to work across company borders.
        const QString disabled = addServer(m_company.id, QStringLiteral("Sede"));
        const QString deleted = addServer(m_other.id, QStringLiteral("Filiale"));
        const QJsonArray listed =
            awaitTask(m_operator->rpc(QStringLiteral("developer_server_nodes"), {}).execute()).toArray();
        // Stays empty when the server is not in the list. The company name is therefore checked
        // first: an empty object has no token either and would pass the second check on its own.
        QJsonObject mine;
        for (const QJsonValue &row : listed)
            if (row.toObject().value(QLatin1String("id")).toString() == disabled)
                mine = row.toObject();
        QCOMPARE(mine.value(QLatin1String("company_name")).toString(), m_company.name);
        QVERIFY(!mine.contains(QLatin1String("token_sha256")));

        // The client supplies the times itself, and one value serves both columns, so disabled_at
        // and updated_at agree. It is UTC with milliseconds.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const auto update = m_operator->from(QStringLiteral("server_nodes"))
                                .update(QJsonObject{{QStringLiteral("status"), QStringLiteral("disabled")},
                                                    {QStringLiteral("disabled_at"), now},
                                                    {QStringLiteral("updated_at"), now}})
                                .eq(QStringLiteral("id"), disabled);
        awaitTask(update.execute());
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.server_nodes where id = $1::uuid"
                                      " and status = 'disabled' and disabled_at is not null"),
                       {disabled}),
                 1);
        // Deleting goes through a function that takes the company along with the server, whereas
        // disabling above is a plain update of the row.
        awaitTask(m_operator
                      ->rpc(QStringLiteral("developer_delete_server"),
                            {{QStringLiteral("p_company_id"), m_other.id}, {QStringLiteral("p_server_id"), deleted}})
                      .execute());
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.server_nodes where id = $1::uuid"), {deleted}),
                 0);
        // The two logs spell the same event differently, with an underscore in the platform log
        // and a dot in the activity log. Each change must appear exactly once in both, and the
        // entries of the deleted server must still be there after its row is gone.
        for (const auto &[event, audit, company, server] :
             {std::tuple{QStringLiteral("server_disabled"), QStringLiteral("server.disabled"), m_company.id, disabled},
              std::tuple{QStringLiteral("server_deleted"), QStringLiteral("server.deleted"), m_other.id, deleted}}) {
            QCOMPARE(count(QStringLiteral("select count(*) as n from public.platform_logs where event_type = $1"
                                          " and metadata ->> 'server_id' = $2"),
                           {event, server}),
                     1);
            QCOMPARE(count(QStringLiteral("select count(*) as n from public.audit_events where event_type = $1"
                                          " and company_id = $2::uuid and entity_id = $3"),
                           {audit, company, server}),
                     1);
        }
    }
};

// The class with Q_OBJECT is declared in a source file, so the generated moc code has to be
// included after it, or the test will not link.
MORVANE_TEST_GUILESS_MAIN(AppReleasesTest)
#include "app_releases_test.moc"
