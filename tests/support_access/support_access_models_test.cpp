/*
 * Feeds loosely typed JSON rows and raw text to the support and platform models and checks what
 * the readers make of them: defaults, conversions and refusals. In the table-driven cases a _data
 * slot lists the rows, the slot of the same name runs once per row, and QTEST compares a value
 * with the named column. A fixed clock and a fake preferences store are installed once before the
 * tests, so expiry results do not depend on the day of the run. The last test swaps in a store
 * that throws and puts the shared one back before it checks anything.
 */
#include "backend_client/backend_client.h"
#include "models/platform/developer_platform_diagnostics.h"
#include "models/platform/developer_platform_log.h"
#include "models/platform/developer_support_scope_data.h"
#include "models/support/support_access_request.h"
#include "models/support/support_fields.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "runner/test_entry.h"
#include "services/platform/platform_access_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/parse_json.h"

#include <QTest>
#include <QTimeZone>

#include <stdexcept>

namespace {

// A preferences store that cannot be read at all, as a damaged settings file.
class UnreadablePreferences final : public Preferences
{
public:
    // Reads and writes throw alike, so the outcome does not depend on which accessor the
    // configuration code calls first.
    bool contains(const QString &) const override { throw std::runtime_error("unreadable"); }
    QStringList keys() const override { throw std::runtime_error("unreadable"); }
    std::optional<QString> getString(const QString &) const override { throw std::runtime_error("unreadable"); }
    std::optional<bool> getBool(const QString &) const override { throw std::runtime_error("unreadable"); }
    std::optional<QStringList> getStringList(const QString &) const override { throw std::runtime_error("unreadable"); }
    void setString(const QString &, const QString &) override { throw std::runtime_error("unreadable"); }
    void setBool(const QString &, bool) override { throw std::runtime_error("unreadable"); }
    void setStringList(const QString &, const QStringList &) override { throw std::runtime_error("unreadable"); }
    void remove(const QString &) override { throw std::runtime_error("unreadable"); }
};

} // namespace

// The records the support pages and the operators' service read from loosely typed answers, and
// the two texts both pages write: the time left and a time with its microseconds.
class SupportAccessModelsTest : public QObject
{
    Q_OBJECT

private:
    // The expiry rows below are written around this instant; moving it changes which of them count
    // as active.
    FakeClock m_clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)};
    FakePreferences m_preferences;

private slots:
    void initTestCase()
    {
        // Platform receives the addresses of members, which last as long as the test object, so
        // the later slots share one clock and one store.
        Platform::setClock(&m_clock);
        Platform::setPreferences(&m_preferences);
    }

    void requestFromMap_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason"); // "<none>": absent
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("hasExpiry");
        QTest::addColumn<bool>("active");
        // The marker lets a plain text column tell an absent reason from an empty one.
        const QString none = QStringLiteral("<none>");
        // With nothing given, the request is pending, belongs to "Azienda" and asks for 120
        // minutes; the rows below fall back to the same values.
        QTest::newRow("empty map") << "{}" << "" << "Azienda" << "pending" << none << QStringList() << 120 << false
                                   << false;
        // The expiry lies one second after the fixed clock, just enough to be active. The duration
        // arrives as the text "60" and is still read as 60.
        QTest::newRow("active before expiry")
            << R"({"id":"a1","company_name":"Rossi","status":"active","reason":"Import","scopes":["customers","documents"],
                  "requested_duration_minutes":"60","expires_at":"2026-03-01T12:00:01+00:00"})"
            << "a1" << "Rossi" << "active" << "Import" << QStringList{"customers", "documents"} << 60 << true << true;
        // The expiry equals the clock to the microsecond: access lasts up to that instant and does
        // not include it.
        QTest::newRow("active at expiry is over")
            << R"({"status":"active","expires_at":"2026-03-01T12:00:00.000000+00:00"})" << "" << "Azienda" << "active"
            << none << QStringList() << 120 << true << false;
        // "soon" does not parse, so the expiry is absent, and an active status without an expiry
        // does not count as active.
        QTest::newRow("active without expiry")
            << R"({"status":"active","expires_at":"soon"})" << "" << "Azienda" << "active" << none << QStringList()
            << 120 << false << false;
        // The numeric id turns into the text "42", but a bare string is not taken as a list of one
        // scope, and 90.5 is no whole number, so the duration falls back to 120. A JSON null
        // reason reads as absent.
        QTest::newRow("numbers and odd types")
            << R"({"id":42,"scopes":"customers","requested_duration_minutes":90.5,"reason":null})" << "42" << "Azienda"
            << "pending" << none << QStringList() << 120 << false << false;
        // The expiry is twelve hours ahead, yet the status must be active too. Inside the list the
        // number 1 is kept as the text "1".
        QTest::newRow("pending with future expiry is not active")
            << R"({"status":"pending","expires_at":"2026-03-02T00:00:00Z","scopes":[1,"systems"]})" << "" << "Azienda"
            << "pending" << none << QStringList{"1", "systems"} << 120 << true << false;
    }

    void requestFromMap()
    {
        QFETCH(QString, row);
        // The temporary byte array lives until the end of this full expression, so the pointer
        // stays valid while parseObject reads it.
        const SupportAccessRequest request = SupportAccessRequest::fromMap(parseObject(row.toUtf8().constData()));
        QTEST(request.id(), "id");
        QTEST(request.companyName(), "company");
        QTEST(request.status(), "status");
        QFETCH(QString, reason);
        QCOMPARE(request.reason().value_or(QStringLiteral("<none>")), reason);
        QTEST(request.scopes(), "scopes");
        QTEST(request.requestedDurationMinutes(), "minutes");
        QTEST(request.expiresAt().has_value(), "hasExpiry");
        QTEST(request.isActive(), "active");
    }

    // The hours field appears only from 3600 seconds on, and its width grows when two digits are
    // not enough: 360000 s / 3600 = 100 hours.
    void remainingLabel_data()
    {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("a second under an hour") << qint64(3599) * 1000000 << "59:59";
        QTest::newRow("exactly an hour") << qint64(3600) * 1000000 << "01:00:00";
        // 309 s is 5 min 9 s; the 999999 microseconds on top are cut off, not rounded up to 05:10.
        QTest::newRow("fractions drop") << qint64(309) * 1000000 + 999999 << "05:09";
        QTest::newRow("zero") << qint64(0) << "00:00";
        // Time already past is held at zero, so no minus sign is shown.
        QTest::newRow("negative") << qint64(-5) * 1000000 << "00:00";
        QTest::newRow("hundred hours keep their digits") << qint64(360000) * 1000000 << "100:00:00";
    }

    void remainingLabel()
    {
        QFETCH(qint64, microseconds);
        QTEST(support_fields::remainingLabel(microseconds), "label");
    }

    // Three fraction digits are written when they hold the whole value, six when they do not.
    // 120000 microseconds is exactly 120 ms and gives .120, while 999900 is 999 ms and 900
    // microseconds and gives .999900.
    void localTimeText_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shownUtc"); // in UTC, for a test machine in any zone
        QTest::newRow("microseconds kept") << "2026-03-01T14:05:09.123456+00:00" << "2026-03-01 14:05:09.123456";
        QTest::newRow("zero microseconds dropped") << "2026-03-01T14:05:09.120000+00:00" << "2026-03-01 14:05:09.120";
        QTest::newRow("no fraction") << "2026-03-01T14:05:09Z" << "2026-03-01 14:05:09.000";
        QTest::newRow("one past the millisecond") << "2026-03-01T14:05:09.9999+00:00" << "2026-03-01 14:05:09.999900";
        // Text that is no date gives an empty string rather than the input echoed back.
        QTest::newRow("unparsable") << "yesterday" << "";
    }

    void localTimeText()
    {
        QFETCH(QString, iso);
        QFETCH(QString, shownUtc);
        // The text is written in local time, so the process zone is set to UTC for this one call
        // to make the expected column hold on machines in other zones.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "UTC");
        const QString shown = support_fields::localTimeText(iso);
        // A null value means TZ was not set, which differs from set but empty, so it is unset
        // again instead of being written back. This happens before the comparison because a
        // failing QCOMPARE returns at once and would leave UTC in force for later tests.
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        QCOMPARE(shown, shownUtc);
    }

    // Counts accept a number or its text but no fraction, which gives 0. The flag is stricter:
    // only a JSON true sets it, so neither "true" nor 1 reports exposed data.
    void platformDiagnosticsReadingRules_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("publicTables");
        QTest::addColumn<bool>("exposed");
        QTest::addColumn<QString>("database");
        QTest::newRow("text integer") << R"({"public_tables":"12","tenant_data_exposed":true,"database":"operational"})"
                                      << qint64(12) << true << "operational";
        QTest::newRow("number") << R"({"public_tables":12})" << qint64(12) << false << "unknown";
        QTest::newRow("fraction is not an integer") << R"({"public_tables":12.5})" << qint64(0) << false << "unknown";
        QTest::newRow("text true is not a flag") << R"({"tenant_data_exposed":"true"})" << qint64(0) << false
                                                 << "unknown";
        QTest::newRow("number 1 is not a flag") << R"({"tenant_data_exposed":1})" << qint64(0) << false << "unknown";
    }

    void platformDiagnosticsReadingRules()
    {
        QFETCH(QString, answer);
        const DeveloperPlatformDiagnostics diagnostics =
            DeveloperPlatformDiagnostics::fromMap(parseObject(answer.toUtf8().constData()));
        QTEST(diagnostics.publicTables(), "publicTables");
        QTEST(diagnostics.tenantDataExposed(), "exposed");
        QTEST(diagnostics.database(), "database");
        // No row gives a storage status or a server time, so these two check the fallbacks for
        // missing keys on each row.
        QCOMPARE(diagnostics.storageStatus(), QStringLiteral("unknown"));
        QVERIFY(!diagnostics.serverTime());
    }

    void logAndScopeDefaults()
    {
        const DeveloperPlatformLog empty = DeveloperPlatformLog::fromMap({});
        QCOMPARE(empty.eventType(), QStringLiteral("event"));
        QCOMPARE(empty.severity(), QStringLiteral("info"));
        QCOMPARE(empty.source(), QStringLiteral("platform"));
        QCOMPARE(empty.message(), QString());
        // A missing or unreadable creation time becomes the epoch, so the record still has a valid
        // date. The instant and the local time spec are checked separately.
        QCOMPARE(empty.createdAt().toUTC(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(empty.createdAt().timeSpec(), Qt::LocalTime);
        QCOMPARE(DeveloperPlatformLog::fromMap(parseObject(R"({"created_at":"never"})")).createdAt().toUTC(),
                 QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

        // The 7 and the null are not objects and are skipped without leaving gaps: two rows
        // remain, and the one with id "2" moves from index 3 to index 1.
        const DeveloperSupportScopeData data = DeveloperSupportScopeData::fromMap(
            parseObject(R"({"rows":[{"id":"1"},7,null,{"id":"2"}],"scope":"customers"})"));
        QCOMPARE(data.rows().size(), 2);
        QCOMPARE(data.rows().at(1).value(QStringLiteral("id")).toString(), QStringLiteral("2"));
        // An object where the list belongs is not taken as a single row.
        QVERIFY(DeveloperSupportScopeData::fromMap(parseObject(R"({"rows":{"id":"1"}})")).rows().isEmpty());
    }

    // The session is still described when the stored configuration cannot be read.
    void clientDiagnosticsWithUnreadableConfiguration()
    {
        UnreadablePreferences unreadable;
        Platform::setPreferences(&unreadable);
        auto client = std::make_unique<BackendClient>(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("k"));
        PlatformAccessService service(*client, BackendConfigurationService());
        const DeveloperClientDiagnostics diagnostics = awaitTask(service.loadClientDiagnostics());
        // Restored before the checks, because a failing QVERIFY returns early and Platform would
        // keep the address of a local that is gone.
        Platform::setPreferences(&m_preferences);
        // The client was never signed in, so no session is reported. The configuration fields fall
        // back to an empty host and a fixed label, and the task still completes instead of passing
        // the exception on.
        QVERIFY(!diagnostics.sessionPresent);
        QVERIFY(!diagnostics.configurationAvailable);
        QCOMPARE(diagnostics.backendHost, QString());
        QCOMPARE(diagnostics.backendLabel, QStringLiteral("Configurazione non disponibile"));
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it; without it the slots and the meta-object would have no definition.
MORVANE_TEST_GUILESS_MAIN(SupportAccessModelsTest)
#include "support_access_models_test.moc"
